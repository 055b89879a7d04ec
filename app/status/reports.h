// The four reports of vantora-status, each written from the gathered figures alone.
#ifndef VANTORA_APP_STATUS_REPORTS_H
#define VANTORA_APP_STATUS_REPORTS_H

#include <string>

#include "filesystem.h"
#include "status/figures.h"

namespace vantora::status {

// The table for a person at a terminal; no line wider than 80 columns.
std::string text_report(const DirectoryFigures& figures);

// One JSON document for scripts.
std::string json_report(const DirectoryFigures& figures);

// The metrics exposition format ("# HELP", "# TYPE", one sample per station and figure).
std::string metrics_report(const DirectoryFigures& figures);

// One self-contained HTML page: the status table and the plots, inline SVG; a section at a time,
// so that the page is never held whole.
ContentPieces html_report(const DirectoryFigures& figures);

// "OK", "WARNING" or "CRITICAL", for an exit status.
std::string status_word(int status);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_REPORTS_H
