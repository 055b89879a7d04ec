// The four reports of vantora-status, each written from the gathered figures alone.
#ifndef VANTORA_APP_STATUS_REPORTS_H
#define VANTORA_APP_STATUS_REPORTS_H

#include <string>

#include "filesystem.h"
#include "status/figures.h"

namespace vantora::status {

// The plugin's first line (plugin_line), then the table for a person at a terminal; no line
// of the table wider than 80 columns.
std::string text_report(const DirectoryFigures& figures);

// The reports below are made a piece at a time, in chunks of at most a few tens of kilobytes
// (pieces.h), so that none is ever held whole, whatever the number of stations.

// One JSON document for scripts: a piece per station and per problem.
ContentPieces json_report(const DirectoryFigures& figures);

// The metrics exposition format ("# HELP", "# TYPE", one sample per station and figure): a piece
// per sample.
ContentPieces metrics_report(const DirectoryFigures& figures);

// One self-contained HTML page: the status table and the plots, inline SVG; a piece per row of
// the table, per problem and per section.
ContentPieces html_report(const DirectoryFigures& figures);

// The monitoring plugin's first line: "VANTORA STATE - the worst stations and why | perfdata",
// the perfdata per station as perf_data in the plugin guidelines.
std::string plugin_line(const DirectoryFigures& figures);

// "OK", "WARNING", "CRITICAL" or "UNKNOWN", for an exit status.
std::string status_word(int status);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_REPORTS_H
