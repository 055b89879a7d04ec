#include "status/escape.h"

namespace vantora::status {

namespace {

// Each byte of piece as "\xHH".
void append_hex_bytes(std::string& out, std::string_view piece) {
  for (const char c : piece)
    append_hex_byte(out, "\\x", static_cast<unsigned char>(c));
}

// Hands each piece of text to take: a valid UTF-8 sequence with its length, or a single byte
// that is not UTF-8 with length 0.
template <typename Take>
void for_each_sequence(std::string_view text, Take take) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence(text, at);
    take(text.substr(at, length == 0 ? 1 : length), length);
    at += length == 0 ? 1 : length;
  }
}

// The terminal's and the page's form, before the page's references.
std::string shown_bytes(std::string_view text, bool html) {
  std::string out;
  for_each_sequence(text, [&](std::string_view piece, std::size_t length) {
    const auto byte = static_cast<unsigned char>(piece[0]);
    if (length == 0 || is_control_character(piece, 0, length))
      append_hex_bytes(out, piece);
    else if (!html && byte == '\\')
      out += "\\\\";
    else if (html && byte == '&')
      out += "&amp;";
    else if (html && byte == '<')
      out += "&lt;";
    else if (html && byte == '>')
      out += "&gt;";
    else if (html && byte == '"')
      out += "&quot;";
    else if (html && byte == '\'')
      out += "&#39;";
    else
      out += piece;
  });
  return out;
}

}  // namespace

// Backslashes are doubled, so a typed \x41 shows as \\x41 and differs from an escaped byte.
std::string terminal_text(std::string_view text) {
  return shown_bytes(text, false);
}

std::string html_text(std::string_view text) {
  return shown_bytes(text, true);
}

std::string metric_label(std::string_view text) {
  // A byte that is not UTF-8 is "\xHH" in the value and a backslash "\\", so that no two names
  // share a value; each of the value's backslashes is then written twice, as the format wants.
  std::string out;
  for_each_sequence(text, [&](std::string_view piece, std::size_t length) {
    if (length == 0)
      append_hex_byte(out, "\\\\x", static_cast<unsigned char>(piece[0]));
    else if (piece[0] == '\\')
      out += "\\\\\\\\";
    else if (piece[0] == '"')
      out += "\\\"";
    else if (piece[0] == '\n')
      out += "\\n";
    else
      out += piece;
  });
  return out;
}

}  // namespace vantora::status
