#include "json_text.h"

#include "text_controls.h"

namespace vantora {

namespace {

// Whether the byte goes into a JSON string as it is: printable ASCII but the quote and the
// backslash, and DEL. By far the most of every line.
constexpr bool plain(unsigned char byte) {
  return byte >= 0x20 && byte < 0x80 && byte != '"' && byte != '\\';
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    while (end < text.size() && plain(static_cast<unsigned char>(text[end])))
      ++end;
    out.append(text.data() + at, end - at);
    if (end == text.size())
      break;
    at = end;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
      ++at;
      continue;
    }
    const std::size_t length = utf8_sequence(text, at);
    if (length == 0)
      append_hex_byte(out, "\\udc", byte);
    else if (length == 1)
      append_hex_byte(out, "\\u00", byte);
    else
      out.append(text.substr(at, length));
    at += length == 0 ? 1 : length;
  }
  out += '"';
}

std::string json_string(std::string_view text) {
  std::string out;
  append_json_string(out, text);
  return out;
}

}  // namespace vantora
