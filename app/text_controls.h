// The characters a terminal acts on instead of showing them, which no name from the directory may
// bring to one unescaped, and the UTF-8 sequences by which a text is read into characters.
//
// A control is a C0 control (a byte below 0x20), DEL (0x7f) or a C1 control (U+0080 to U+009F;
// U+009B is CSI, which starts a command as ESC [ does). A terminal that reads UTF-8 acts on a C1
// control in its encoding, 0xc2 0x80 to 0xc2 0x9f; one set to an 8-bit character set acts on the
// single bytes 0x80 to 0x9f. Both are controls here: the two-byte sequence, and a byte 0x80-0x9f
// that is not part of a valid UTF-8 sequence. A byte 0x80-0x9f within the sequence of another
// character is part of that character ("\xe2\x82\xac" is the euro sign), and no control.
#ifndef VANTORA_APP_TEXT_CONTROLS_H
#define VANTORA_APP_TEXT_CONTROLS_H

#include <cstddef>
#include <string>
#include <string_view>

namespace vantora {

// Appends prefix, then byte as two lower-case hex digits: "\\x" and 0x1b give "\\x1b".
void append_hex_byte(std::string& out, const char* prefix, unsigned char byte);

// The length of the valid UTF-8 sequence at text[at] (1 for ASCII), or 0 when none starts there.
std::size_t utf8_sequence(std::string_view text, std::size_t at);

// Whether the character at text[at] is a control, where length is utf8_sequence(text, at): a
// valid sequence of that length, or, for 0, the byte text[at] alone. text[at] is taken to start a
// character, as it does when a text is read from its start a sequence (or a byte) at a time.
bool is_control_character(std::string_view text, std::size_t at, std::size_t length);

// Whether a control is among the characters of text, read from its start.
bool holds_control(std::string_view text);

}  // namespace vantora

#endif  // VANTORA_APP_TEXT_CONTROLS_H
