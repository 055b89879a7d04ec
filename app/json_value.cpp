/*
 * Turns JSON text into a tree of JsonValue in one pass, by recursive descent. parse_json sets a
 * Reader on the text and whole() asks it for a single value; read() tells the kind by the first
 * byte and leaves the rest to object(), array(), string(), number() or word(), and the first two
 * call read() again, one level deeper. They share at_, the place of the next byte. A failure goes
 * straight up to the caller, and the value then holds whatever was filled in before it.
 */
#include "json_value.h"

#include <limits>

namespace vantora {

namespace {

// Keeps a view of the text, which must outlive it. After a failure at_ may stand anywhere; only
// take() and word() leave it where it was.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool whole(JsonValue& value) {
    if (!read(value, 0))
      return false;
    skip_space();
    // Anything left over refuses the text: in "{} x" at_ stops at 3 of 4.
    return at_ == text_.size();
  }

 private:
  // Just the four white space characters JSON has; isspace would also let vertical tabs and form
  // feeds through.
  void skip_space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  bool take(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  bool word(std::string_view w) {
    // substr gives fewer bytes near the end of the text, so "tru" simply differs from "true".
    if (text_.substr(at_, w.size()) != w)
      return false;
    at_ += w.size();
    return true;
  }

  bool read(JsonValue& value, int depth) {
    // Bounds the recursion, and so the stack, whatever the text holds. depth is the number of
    // arrays and objects around this value.
    if (depth >= kJsonDepth)
      return false;
    skip_space();
    if (at_ >= text_.size())
      return false;
    // Clears what an earlier reading left in value; the cases for false and null rely on these
    // defaults.
    value = JsonValue{};
    switch (text_[at_]) {
      case '{':
        value.kind = JsonValue::Kind::kObject;
        return object(value, depth);
      case '[':
        value.kind = JsonValue::Kind::kArray;
        return array(value, depth);
      case '"':
        value.kind = JsonValue::Kind::kString;
        return string(value.text);
      case 't':
        value.kind = JsonValue::Kind::kBoolean;
        value.boolean = true;
        return word("true");
      case 'f':
        value.kind = JsonValue::Kind::kBoolean;
        return word("false");
      case 'n':
        return word("null");
      // Any other byte lands here too; number() refuses it when it finds no digit.
      default:
        value.kind = JsonValue::Kind::kNumber;
        return number(value.number);
    }
  }

  // Expects at_ on the opening brace. Members with the same key are all kept, and find() gives the
  // first.
  bool object(JsonValue& value, int depth) {
    ++at_;
    skip_space();
    if (take('}'))
      return true;
    for (;;) {
      // A key must follow each comma, so "}" right after one is refused.
      skip_space();
      std::string key;
      if (!string(key))
        return false;
      skip_space();
      if (!take(':'))
        return false;
      // Added first and then filled in place, so a nested value is not copied. The reference
      // holds, since the inner read adds nothing to this vector.
      value.members.push_back({std::move(key), JsonValue{}});
      if (!read(value.members.back().value, depth + 1))
        return false;
      skip_space();
      if (take('}'))
        return true;
      if (!take(','))
        return false;
    }
  }

  bool array(JsonValue& value, int depth) {
    ++at_;
    skip_space();
    if (take(']'))
      return true;
    for (;;) {
      value.items.emplace_back();
      // After a comma a "]" is read as a value and refused, so "[1,]" fails.
      if (!read(value.items.back(), depth + 1))
        return false;
      skip_space();
      if (take(']'))
        return true;
      if (!take(','))
        return false;
    }
  }

  bool number(std::int64_t& value) {
    const bool negative = take('-');
    const std::size_t first = at_;
    // The most a magnitude may reach: one more for a negative number.
    const std::uint64_t most =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
      const auto digit = static_cast<std::uint64_t>(text_[at_] - '0');
      // Tested before multiplying, so magnitude cannot overflow. With 922337203685477580 read and
      // an 8 to come, the bound is 922337203685477579 for a positive number, which refuses it, and
      // 922337203685477580 for a negative one, which lets it in.
      if (magnitude > (most - digit) / 10)
        return false;
      magnitude = magnitude * 10 + digit;
      ++at_;
    }
    // JSON has no leading zeros; this reader no fractions or exponents.
    if (at_ == first || (text_[first] == '0' && at_ - first > 1))
      return false;
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E'))
      return false;
    // Negated while unsigned: the lowest number's magnitude has no positive int64_t to negate.
    value =
        negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
  }

  // Exactly four digits, in either case: "00e9" gives 0xe9.
  bool hex4(unsigned& value) {
    if (at_ + 4 > text_.size())
      return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }

  // Callers pass no surrogates and at most 0x10ffff, the highest a pair can give. Example: 0xe9
  // becomes c3 a9.
  static void append_utf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xc0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xe0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (code & 0x3f));
    }
  }

  // After "\u": one character, a surrogate pair, or a lone "\uDCHH" that stands for a byte.
  bool unicode(std::string& out) {
    unsigned code = 0;
    if (!hex4(code))
      return false;
    if (code >= 0xd800 && code <= 0xdbff && text_.substr(at_, 2) == "\\u") {
      const std::size_t back = at_;
      at_ += 2;
      unsigned low = 0;
      if (!hex4(low))
        return false;
      if (low >= 0xdc00 && low <= 0xdfff) {
        // Each half gives ten bits: d83d and de00 make 0x10000 + 0xf400 + 0x200 = 0x1f600.
        append_utf8(out, 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00));
        return true;
      }
      at_ = back;
    }
    if (code >= 0xdc80 && code <= 0xdcff) {
      out += static_cast<char>(code & 0xff);
      return true;
    }
    if (code >= 0xd800 && code <= 0xdfff)
      return false;
    append_utf8(out, code);
    return true;
  }

  // Appends to out without clearing it; both callers pass an empty string.
  bool string(std::string& out) {
    if (!take('"'))
      return false;
    for (;;) {
      // Runs of plain bytes, most of every string, go in at once.
      const std::size_t from = at_;
      while (at_ < text_.size() && text_[at_] != '"' && text_[at_] != '\\' &&
             static_cast<unsigned char>(text_[at_]) >= 0x20)
        ++at_;
      out.append(text_.substr(from, at_ - from));
      // The text ended before the closing quote, or a control byte stands unescaped.
      if (at_ >= text_.size() || static_cast<unsigned char>(text_[at_]) < 0x20)
        return false;
      // Steps past the quote or the backslash, the only bytes left here.
      if (text_[at_++] == '"')
        return true;
      if (at_ >= text_.size())
        return false;
      const char c = text_[at_++];
      switch (c) {
        case '"':
        case '\\':
        case '/':
          out += c;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u':
          if (!unicode(out))
            return false;
          break;
        default:
          return false;
      }
    }
  }

  std::string_view text_;
  // Never beyond text_.size(), where substr would throw.
  std::size_t at_ = 0;
};

}  // namespace

// The pointer leads into members and holds only while they are unchanged.
const JsonValue* JsonValue::find(std::string_view key) const {
  for (const auto& [name, value] : members) {
    if (name == key)
      return &value;
  }
  return nullptr;
}

// value keeps its own copies, so text is needed only during the call.
bool parse_json(std::string_view text, JsonValue& value) {
  return Reader(text).whole(value);
}

}  // namespace vantora
