/*
 * Checks that reading an instruction string group by group and scanning it at once give the same
 * groups and the same message for malformed text. scan_all calls scan_next_group until it returns
 * false and gathers the groups, the error flag and the printed output in a Scan. The table test
 * compares that with the expected row, then runs scan_instructions on the same text. Two further
 * tests cover very long arguments and a cursor beyond 65535.
 */
#include "instructions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace vantora {
namespace {

using test_support::CaptureStdout;

struct Group {
  std::string datum, instruction, argument;
  bool operator==(const Group&) const = default;
};

struct Scan {
  std::vector<Group> groups;
  bool error = false;
  std::string trace;
};

// Scans the whole text the way the processing loop does.
Scan scan_all(const std::string& text) {
  Scan scan;
  CaptureStdout capture;
  std::size_t x = 1;
  Group g;
  // The call that returns false adds no group, so those read before a malformed one stay in the
  // result.
  while (scan_next_group(text, x, g.datum, g.instruction, g.argument, scan.error))
    scan.groups.push_back(g);
  scan.trace = capture.text();
  return scan;
}

// Lets gtest show a mismatching group as {Te,G,150} instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Group& g) {
  return os << '{' << g.datum << ',' << g.instruction << ',' << g.argument << '}';
}

// The newline is part of the printed line; error_line comes without it, so the table test appends
// one before comparing.
const std::string kMessage1 = "Don't understand instruction string-1\n";
const std::string kMessage2 = "Don't understand instruction string-2\n";
const std::string kMessage3 = "Don't understand instruction string-3\n";

TEST(InstructionScanner, StringsAndTheirGroupsAndMessages) {
  struct Row {
    std::string text;
    std::vector<Group> groups;
    std::string message;  // empty when the string is well formed
  };
  // Exactly one character separates groups, which decides several malformed rows: in "TeM##RHU"
  // the second # begins the label "#R", and in "TeS-5" the minus is the separator and "5" begins a
  // label. The row with an embedded NUL gives its length, since a plain literal would end at "Te".
  const std::vector<Row> rows = {
      {"TeM#RHU", {{"Te", "M", ""}, {"RH", "U", ""}}, ""},
      {"TeG150#WnU", {{"Te", "G", "150"}, {"Wn", "U", ""}}, ""},
      {"TeM;RHU", {{"Te", "M", ""}, {"RH", "U", ""}}, ""},
      {"TeM RHU", {{"Te", "M", ""}, {"RH", "U", ""}}, ""},
      {"TeMxRHU", {{"Te", "M", ""}, {"RH", "U", ""}}, ""},
      {"TeM#", {{"Te", "M", ""}}, ""},
      {"TeM", {{"Te", "M", ""}}, ""},
      {"TeU15#RHU", {{"Te", "U", "15"}, {"RH", "U", ""}}, ""},
      {"TeE0150", {{"Te", "E", "0150"}}, ""},
      // Every digit belongs to the argument, 9 and 0 included.
      {"TeG19#RHS90#WnE0123456789",
       {{"Te", "G", "19"}, {"RH", "S", "90"}, {"Wn", "E", "0123456789"}},
       ""},
      {"TeS", {{"Te", "S", ""}}, ""},
      {"TeM#TeU", {{"Te", "M", ""}, {"Te", "U", ""}}, ""},
      {"TeM#BPU#RHH#DPL#HxE1#WCG2#WnS3#WBA#WGP#PrM#SuU#VsH",
       {{"Te", "M", ""},
        {"BP", "U", ""},
        {"RH", "H", ""},
        {"DP", "L", ""},
        {"Hx", "E", "1"},
        {"WC", "G", "2"},
        {"Wn", "S", "3"},
        {"WB", "A", ""},
        {"WG", "P", ""},
        {"Pr", "M", ""},
        {"Su", "U", ""},
        {"Vs", "H", ""}},
       ""},
      // The digits run straight into the next group when no separator follows them.
      {"TeG15RHU", {{"Te", "G", "15"}}, kMessage2},
      {"", {}, kMessage1},
      {"TeMRHU", {{"Te", "M", ""}}, kMessage2},
      {"TeM##RHU", {{"Te", "M", ""}}, kMessage2},
      {"Te", {}, kMessage3},
      {"T", {}, kMessage2},
      {"teM", {}, kMessage2},
      {"TEM", {}, kMessage2},
      {"|TeM", {}, kMessage2},
      {"e|M", {}, kMessage2},
      {"Tem", {}, kMessage3},
      {"TeX", {}, kMessage3},
      {"TeS-5", {{"Te", "S", ""}}, kMessage2},
      {"TeM#RHX#DPU", {{"Te", "M", ""}}, kMessage3},
      {"TeM#RH", {{"Te", "M", ""}}, kMessage3},
      {"TeM#R", {{"Te", "M", ""}}, kMessage2},
      {std::string("Te\0M", 4), {}, kMessage3},
  };
  for (const Row& row : rows) {
    const Scan scan = scan_all(row.text);
    EXPECT_EQ(scan.groups, row.groups) << '"' << row.text << '"';
    EXPECT_EQ(scan.error, !row.message.empty()) << '"' << row.text << '"';
    EXPECT_EQ(scan.trace, row.message) << '"' << row.text << '"';
    // Scanned at once, the text yields the same groups and keeps the same line, unprinted.
    CaptureStdout capture;
    const ScannedInstructions whole = scan_instructions(row.text);
    EXPECT_EQ(capture.text(), "") << '"' << row.text << '"';
    std::vector<Group> groups;
    for (const InstructionGroup& g : whole.groups)
      groups.push_back({g.DATUM, g.INSTRUCTION, g.ARGUMENT});
    EXPECT_EQ(groups, row.groups) << '"' << row.text << '"';
    EXPECT_EQ(whole.error_line.empty() ? "" : std::string(whole.error_line) + "\n", row.message)
        << '"' << row.text << '"';
  }
}

TEST(InstructionScanner, AnArgumentKeepsItsFirst255DigitsAndTheScanGoesOnAfterAllOfThem) {
  for (const std::size_t digits : {254u, 255u, 256u, 303u}) {
    // Ending in 150 makes the cut visible: 254 and 255 digits are kept whole, while 256 lose the
    // final 0. The group TeG9 is found only if the cursor has also passed the dropped digits.
    const std::string argument = std::string(digits - 3, '0') + "150";
    const Scan scan = scan_all("RHE" + argument + "#TeG9");
    ASSERT_EQ(scan.groups.size(), 2u) << digits;
    EXPECT_EQ(scan.groups[0].argument, argument.substr(0, 255)) << digits;
    EXPECT_EQ(scan.groups[1], (Group{"Te", "G", "9"})) << digits;
    EXPECT_EQ(scan.trace, "");
  }
}

TEST(InstructionScanner, ReachesTheEndOfAStringLongerThanSixteenBitPositions) {
  std::string text;
  // The loop stops at 70004 characters, 17501 groups of four; a 16-bit cursor would wrap before
  // reaching the end.
  while (text.size() <= 70000)
    text += "TeP#";
  const Scan scan = scan_all(text);
  EXPECT_FALSE(scan.error);
  EXPECT_EQ(scan.groups.size(), text.size() / 4);
}

}  // namespace
}  // namespace vantora
