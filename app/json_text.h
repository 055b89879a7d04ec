// Text written as JSON: the journal's lines and vantora-status's report name the same bytes the
// same way.
#ifndef VANTORA_APP_JSON_TEXT_H
#define VANTORA_APP_JSON_TEXT_H

#include <string>
#include <string_view>

namespace vantora {

// A JSON string, quotes included: '"' and '\' escaped, control bytes as "\u00HH", and each byte
// that is not UTF-8 as the lone surrogate "\uDCHH" (the convention by which a file name that is
// not UTF-8 reads back as its bytes). Example: "a\xff" gives "\"a\\udcff\"".
std::string json_string(std::string_view text);
// The same, appended to out.
void append_json_string(std::string& out, std::string_view text);

}  // namespace vantora

#endif  // VANTORA_APP_JSON_TEXT_H
