// The instruction scanner on arbitrary strings, compared group by group and message by message
// with a plain reading of the grammar: a two-character label from the table, one letter, a run
// of digits, one separator of any kind.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "instructions.h"

namespace {

struct Group {
  std::string label, letter, argument;
  bool operator==(const Group&) const = default;
};

struct Scan {
  std::vector<Group> groups;
  std::string message;  // the line printed for a malformed string, empty otherwise
};

bool known_label(const std::string& label) {
  static const char* const kLabels[] = {"Te", "BP", "RH", "DP", "Hx", "WC",
                                        "Wn", "WB", "WG", "Pr", "Su", "Vs"};
  for (const char* known : kLabels) {
    if (label == known)
      return true;
  }
  return false;
}

Scan reference_scan(const std::string& text) {
  Scan scan;
  if (text.empty()) {
    scan.message = "Don't understand instruction string-1\n";
    return scan;
  }
  auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
  std::size_t x = 0;
  while (x < text.size()) {
    Group g{{at(x), at(x + 1)}, {at(x + 2)}, ""};
    x += 3;
    if (!known_label(g.label)) {
      scan.message = "Don't understand instruction string-2\n";
      return scan;
    }
    if (std::string("MUHLPEGSA").find(g.letter[0]) == std::string::npos || g.letter[0] == '\0') {
      scan.message = "Don't understand instruction string-3\n";
      return scan;
    }
    while (at(x) >= '0' && at(x) <= '9')
      g.argument += text[x++];
    // The argument is a short string of at most 255 characters.
    g.argument.resize(std::min<std::size_t>(g.argument.size(), 255));
    scan.groups.push_back(g);
    ++x;
  }
  return scan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static std::ostringstream trace;
  static std::streambuf* const stdout_buffer = std::cout.rdbuf(trace.rdbuf());
  (void)stdout_buffer;
  trace.str("");

  const std::string text(reinterpret_cast<const char*>(data), size);
  const Scan want = reference_scan(text);

  std::vector<Group> groups;
  std::size_t x = 1;
  bool error = false;
  Group g;
  while (vantora::scan_next_group(text, x, g.label, g.letter, g.argument, error)) {
    groups.push_back(g);
    FUZZ_CHECK(groups.size() <= want.groups.size());
  }
  std::cout.flush();
  FUZZ_CHECK(groups == want.groups);
  FUZZ_CHECK(error == !want.message.empty());
  FUZZ_CHECK(trace.str() == want.message);
  return 0;
}
