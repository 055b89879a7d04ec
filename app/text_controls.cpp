/*
 * Reads text as UTF-8, one character at a time, to find those a terminal would obey. The length
 * utf8_sequence measures, 0 included, picks the test is_control_character applies, and
 * holds_control walks a whole text with the two.
 */
#include "text_controls.h"

#include <algorithm>

namespace vantora {

void append_hex_byte(std::string& out, const char* prefix, unsigned char byte) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  out += prefix;
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 15];
}

// at must be below text.size(): the lead byte is read before any bounds check.
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80)
    return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;  // the range of the second byte
  // 0xc0 and 0xc1 are left out, as they could only start overlong forms of ASCII.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0)
      low = 0xa0;  // no overlong forms
    if (lead == 0xed)
      high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0)
      low = 0x90;
    if (lead == 0xf4)
      high = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // The size test comes first, so a sequence cut short ("\xe2\x82": 0 + 3 > 2) gives 0 without a
  // read past the end.
  if (at + length > text.size() || byte(at + 1) < low || byte(at + 1) > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf)
      return 0;
  }
  return length;
}

bool is_control_character(std::string_view text, std::size_t at, std::size_t length) {
  const auto byte = static_cast<unsigned char>(text[at]);
  switch (length) {
    case 0:
      return byte >= 0x80 && byte <= 0x9f;  // a C1 control to an 8-bit terminal
    case 1:
      return byte < 0x20 || byte == 0x7f;
    case 2:
      // No lower bound is needed: a valid second byte is at least 0x80.
      return byte == 0xc2 && static_cast<unsigned char>(text[at + 1]) <= 0x9f;
    default:
      return false;
  }
}

bool holds_control(std::string_view text) {
  // Most names are ASCII without a control byte: one pass over the bytes tells.
  const bool any_byte = std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f || (byte >= 0x80 && byte <= 0x9f);
  });
  // A hit proves nothing yet: the 0x82 inside a euro sign counts too, so the walk below decides.
  if (!any_byte)
    return false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = utf8_sequence(text, at);
    if (is_control_character(text, at, length))
      return true;
    // Length 0 still advances one byte, or the loop would never end.
    at += length == 0 ? 1 : length;
  }
  return false;
}

}  // namespace vantora
