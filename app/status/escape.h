// Names are data, not markup: every name and text taken from the directory is escaped where it
// is written. A name is bytes; each form below keeps every byte representable.
#ifndef VANTORA_APP_STATUS_ESCAPE_H
#define VANTORA_APP_STATUS_ESCAPE_H

#include <cstddef>
#include <string>
#include <string_view>

#include "json_text.h"
#include "text_controls.h"

namespace vantora::status {

// For the terminal: the bytes of each control (text_controls.h: C0, DEL, C1) and bytes that are
// not UTF-8 as "\xHH", the backslash as "\\". Example: "A\x1b[2J" gives "A\x1b[2J" with the
// escape shown as four characters; "\xc2\x9b" (CSI) gives "\xc2\x9b" as eight.
std::string terminal_text(std::string_view text);

// A JSON string, quotes included (json_text.h): the journal writes names the same way.
using vantora::json_string;

// A label value of the metrics exposition format, without its quotes. The value a scraper reads
// is the name with each byte that is not UTF-8 as the four characters "\xHH" (lower-case hex) and
// each backslash doubled, so that distinct names stay distinct values and a value reads back as
// its name; the value is then written escaped as the format requires: '\' as "\\", '"' as "\"",
// the line feed as "\n". Example: "B\xff" reads "B\xff" and is written "B\\xff"; "q\" reads
// "q\\" and is written "q\\\\".
std::string metric_label(std::string_view text);

// Text for HTML, in an element or an attribute: '&', '<', '>', '"', '\'' as references, and the
// controls and bytes that are not UTF-8 shown as "\xHH", as on the terminal.
std::string html_text(std::string_view text);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_ESCAPE_H
