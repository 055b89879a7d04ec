// JSON text read back: the journal's lines, as json_text.h and the journal's writer make them.
#ifndef VANTORA_APP_JSON_VALUE_H
#define VANTORA_APP_JSON_VALUE_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantora {

struct JsonMember;

// One JSON value. Numbers are whole (the journal writes no other): a fraction or an exponent does
// not read.
struct JsonValue {
  enum class Kind { kNull, kBoolean, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::int64_t number = 0;
  std::string text;  // a string's bytes, escapes undone
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;  // in the order written

  bool is(Kind k) const { return kind == k; }
  // The first member named key, or nullptr (also when this is no object).
  const JsonValue* find(std::string_view key) const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

// Reads text, which must hold one value and nothing else but white space. Strings undo what
// append_json_string does: "\uDCHH" (HH from 80 to ff), a lone surrogate, gives the byte HH, a
// proper surrogate pair gives its character in UTF-8; any other lone surrogate does not read.
// Bytes that are not escaped are taken as they are. Values nest at most kJsonDepth deep.
bool parse_json(std::string_view text, JsonValue& value);

inline constexpr int kJsonDepth = 32;

}  // namespace vantora

#endif  // VANTORA_APP_JSON_VALUE_H
