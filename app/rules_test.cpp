/*
 * Runs tables of cases through whole_number and both forms of PROCESSDATUM, and checks the text
 * left in the source fields, the single form's return value and the printed lines. A row carries
 * its inputs with its expected results, and one loop per table runs the rows with EXPECT checks,
 * which do not stop the loop, so one bad row does not hide those after it. The preference is no
 * parameter but the global FAVOURORIGINAL, so the two PROCESSDATUM loops set it before the call
 * and their fixture calls reset_globals after each test.
 */
#include "rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "globals.h"
#include "test_support.h"

namespace vantora {
namespace {

using test_support::CaptureStdout;

// The limit is on the value, not on the length of the text: 2147483647 passes even behind a long
// run of zeros, while 2147483648, one higher, fails.
TEST(WholeNumber, ReadsOnlySignedDigitsWithin32Bits) {
  struct Row {
    std::string text;
    bool ok;
    // Compared only when ok is true; the rows that must fail hold 0 as a filler.
    int32_t value;
  };
  const std::vector<Row> rows = {
      {"0", true, 0},
      {"215", true, 215},
      {"-3", true, -3},
      {"+7", true, 7},
      {"0007", true, 7},
      {"-0", true, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"00000000000000000002147483647", true, 2147483647},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {"", false, 0},
      {"+", false, 0},
      {"-", false, 0},
      {"nil", false, 0},
      {"NIL", false, 0},
      {"21.5", false, 0},
      {" 5", false, 0},
      {"5 ", false, 0},
      {"1e3", false, 0},
      {"+-5", false, 0},
      {"-+5", false, 0},
      {"++5", false, 0},
      {"--5", false, 0},
      {"5-", false, 0},
      {"\t5", false, 0},
      {"-00000000000000000002147483648", true, INT32_MIN},
      {"+2147483648", false, 0},
      {"0x10", false, 0},
  };
  for (const Row& row : rows) {
    // No row expects 12345, so a failing call that still wrote to value would show. For "21.5" the
    // parse reads 21 and stops at the dot, and value must remain 12345.
    int32_t value = 12345;
    // The quotes around the text make blanks visible in a failure message, as in " 5" and "5 ".
    EXPECT_EQ(whole_number(row.text, value), row.ok) << '"' << row.text << '"';
    EXPECT_EQ(value, row.ok ? row.value : 12345) << '"' << row.text << '"';
  }
}

class RulesTest : public ::testing::Test {
 protected:
  // GoogleTest calls this after each test body, also when checks in it failed. Without it the
  // preference of a table's last row would stay set; the single-form table ends with false.
  void TearDown() override { reset_globals(); }
};

// Rows are filled by position, and five strings stand side by side, so the compiler accepts two of
// them swapped. Keep the order of the fields when adding a row.
struct SingleRow {
  bool favour_original;
  std::string letter;
  // Only E, G and S read it. The other letters leave it empty, except for one U row whose "15"
  // shows that it is ignored.
  std::string argument;
  std::string src;
  std::string donor;
  std::string expected_src;
  // This is not the same as "the source changed": H with "nil" and "70" changes the source but
  // returns false, while M with "nil" on both sides returns true and leaves the same text.
  bool expected_result;
  // Left out, it means that the call must print nothing, not that the trace goes unchecked.
  std::string expected_trace = "";
};

// The rows that favour the donor show that the preference step comes before the letter. For G with
// argument 5, source 5 and donor 6, the source first becomes "6", and 6 > 5 then wins, though the
// row's own 5 would not.
TEST_F(RulesTest, SingleFormLetterByLetter) {
  // Printed as soon as the letter is A, before the values are read, so it is the whole trace of a
  // row where a value is missing.
  const std::string avg = "A for Average\n";
  // The A rows pin both the rounding and the text: 7 and -8 sum to -1, whose half truncates to 0,
  // and "+0007" is printed as it stands before the mean (7 + 3) / 2 replaces it with "5".
  const std::vector<SingleRow> rows = {
      // M fills only a source that is exactly "nil"; it never reads values.
      {true, "M", "", "nil", "nil", "nil", true},
      {true, "M", "", "nil", "70", "70", true},
      {true, "M", "", "50", "70", "50", false},
      {true, "M", "", "", "70", "", false},
      {true, "M", "", "NIL", "70", "NIL", false},
      {true, "M", "", "nil", "abc", "abc", true},
      // U copies whatever the donor holds.
      {true, "U", "", "50", "nil", "nil", true},
      {true, "U", "", "50", "abc", "abc", true},
      {true, "U", "15", "50", "", "", true},
      // H: a missing donor wins nothing; a missing source is filled without a win.
      {true, "H", "", "nil", "nil", "nil", false},
      {true, "H", "", "50", "nil", "50", false},
      {true, "H", "", "nil", "70", "70", false},
      {true, "H", "", "50", "70", "70", true},
      {true, "H", "", "70", "70", "70", false},
      {true, "H", "", "80", "70", "80", false},
      {true, "H", "", "9", "10", "10", true},  // numbers, not texts, are compared
      {true, "H", "", "-5", "-3", "-3", true},
      {true, "H", "", "-2147483648", "-2147483647", "-2147483647", true},
      {true, "H", "", "+50", "0049", "+50", false},
      // H and L treat text that is not a whole number exactly like "nil".
      {true, "H", "", "nil", "abc", "nil", false},
      {true, "H", "", "", "70", "70", false},
      {true, "H", "", "21.5", "70", "70", false},
      {true, "H", "", "2147483648", "5", "5", false},
      {true, "H", "", "50", "21.5", "50", false},
      {true, "H", "", "50", "", "50", false},
      {true, "L", "", "nil", "70", "70", false},
      {true, "L", "", "50", "70", "50", false},
      {true, "L", "", "70", "50", "50", true},
      {true, "L", "", "50", "50", "50", false},
      {true, "L", "", "50", "nil", "50", false},
      {true, "L", "", "nil", "nil", "nil", false},
      {true, "L", "", "10", "9", "9", true},
      {true, "L", "", "NIL", "9", "9", false},
      // E, G and S compare the source with the argument; the donor need only be present.
      {true, "E", "150", "150", "70", "70", true},
      {true, "E", "150", "151", "70", "151", false},
      {true, "E", "0150", "+150", "70", "70", true},
      {true, "E", "150", "nil", "70", "nil", false},
      {true, "E", "150", "150", "nil", "150", false},
      {true, "E", "150", "150", "7.0", "150", false},
      {true, "E", "", "150", "70", "150", false},
      {true, "E", "99999999999", "150", "70", "150", false},
      {true, "E", "0", "", "70", "", false},
      {true, "G", "150", "150", "70", "150", false},
      {true, "G", "150", "151", "70", "70", true},
      {true, "G", "150", "149", "70", "149", false},
      {true, "G", "", "151", "70", "151", false},
      {true, "G", "150", "nil", "70", "nil", false},
      {true, "S", "150", "149", "70", "70", true},
      {true, "S", "150", "150", "70", "150", false},
      {true, "S", "0", "-5", "70", "70", true},
      {true, "S", "150", "149", "nil", "149", false},
      {true, "S", "2147483648", "149", "70", "149", false},
      // A averages two present values, truncating toward zero.
      {true, "A", "", "5", "6", "5", true,
       avg + "SrcData = 5; DonorData = 6\nAveraging...\nSrcData = 5\n"},
      {true, "A", "", "3", "4", "3", true,
       avg + "SrcData = 3; DonorData = 4\nAveraging...\nSrcData = 3\n"},
      {true, "A", "", "-3", "-4", "-3", true,
       avg + "SrcData = -3; DonorData = -4\nAveraging...\nSrcData = -3\n"},
      {true, "A", "", "7", "-8", "0", true,
       avg + "SrcData = 7; DonorData = -8\nAveraging...\nSrcData = 0\n"},
      {true, "A", "", "+0007", "3", "5", true,
       avg + "SrcData = +0007; DonorData = 3\nAveraging...\nSrcData = 5\n"},
      {true, "A", "", "2147483647", "2147483647", "2147483647", true,
       avg + "SrcData = 2147483647; DonorData = 2147483647\nAveraging...\nSrcData = 2147483647\n"},
      {true, "A", "", "-2147483648", "-2147483647", "-2147483647", true,
       avg + "SrcData = -2147483648; DonorData = -2147483647\nAveraging...\nSrcData = "
             "-2147483647\n"},
      {true, "A", "", "nil", "6", "nil", false, avg},
      {true, "A", "", "5", "nil", "5", false, avg},
      {true, "A", "", "5", "", "5", false, avg},
      {true, "A", "", "5.5", "6", "5.5", false, avg},
      // P does nothing beyond the preference step.
      {true, "P", "", "5", "6", "5", false},
      {true, "P", "", "nil", "6", "nil", false},
      // Favouring the donor: the source takes the donor's text first, "nil" included.
      {false, "P", "", "5", "6", "6", false},
      {false, "P", "", "5", "nil", "nil", false},
      {false, "U", "", "5", "6", "6", true},
      {false, "M", "", "5", "nil", "nil", true},
      {false, "M", "", "5", "6", "6", false},
      {false, "H", "", "5", "6", "6", false},
      {false, "L", "", "7", "6", "6", false},
      {false, "E", "6", "5", "6", "6", true},
      {false, "E", "", "5", "6", "6", false},
      {false, "G", "5", "5", "6", "6", true},
      {false, "S", "5", "5", "6", "6", false},
      {false, "A", "", "5", "+6", "6", true,
       avg + "SrcData = +6; DonorData = +6\nAveraging...\nSrcData = 6\n"},
      {false, "A", "", "5", "nil", "nil", false, avg},
  };
  for (const SingleRow& row : rows) {
    FAVOURORIGINAL = row.favour_original;
    // The call rewrites its source in place, so it gets a copy; the row keeps the input for the
    // message below.
    std::string src = row.src;
    bool result = false;
    std::string trace;
    {
      // A new capture for each row keeps the trace to this call's lines. The block ends its life
      // before the checks, because GoogleTest prints failures to standard output too.
      CaptureStdout capture;
      result = PROCESSDATUM(src, row.donor, row.letter, row.argument);
      trace = capture.text();
    }
    // The leading "O" or "A" tells the preference, original or donor; the instruction letter
    // follows it, so "A A" is an average under the donor's preference.
    const std::string where = (row.favour_original ? "O " : "A ") + row.letter + row.argument +
                              " src=\"" + row.src + "\" donor=\"" + row.donor + "\"";
    EXPECT_EQ(src, row.expected_src) << where;
    EXPECT_EQ(result, row.expected_result) << where;
    EXPECT_EQ(trace, row.expected_trace) << where;
  }
}

// Has no expected result because the pair form returns nothing; a rule's outcome shows only in the
// two fields and the trace.
struct PairRow {
  bool favour_original;
  std::string letter;
  std::string argument;
  std::string src1, src2, donor1, donor2;
  std::string expected1, expected2;
  // Holds only what follows the "ProcessDatum()" line, which the loop adds itself from the letter.
  // Empty means that this line is the whole trace.
  std::string expected_trace_after_header = "";
};

// In the A row that favours the donor, the "F" comes from the preference step, which copies both
// fields; the average of 1013 with itself then rewrites only the first.
TEST_F(RulesTest, PairFormTestsFirstFieldsAndCopiesBoth) {
  // The second fields mostly differ between source and donor, to show which side won. In the H row
  // with 1012 on both sides, only the "R" still in place proves that a tie copies nothing.
  const std::vector<PairRow> rows = {
      {true, "M", "", "nil", "R", "1012", "F", "1012", "F"},
      {true, "M", "", "1010", "R", "1012", "F", "1010", "R"},
      {true, "U", "", "1010", "R", "nil", "U", "nil", "U"},
      // Filling a missing source copies the companion too.
      {true, "H", "", "nil", "R", "1012", "F", "1012", "F"},
      {true, "L", "", "", "R", "1012", "F", "1012", "F"},
      {true, "H", "", "1010", "R", "1012", "F", "1012", "F"},
      {true, "H", "", "1012", "R", "1012", "F", "1012", "R"},
      {true, "L", "", "1010", "R", "1012", "F", "1010", "R"},
      {true, "L", "", "1010", "R", "nil", "F", "1010", "R"},
      // The second fields are never tested, whatever they hold.
      {true, "H", "", "nil", "abc", "5", "nil", "5", "nil"},
      {true, "E", "1010", "1010", "nil", "1012", "", "1012", ""},
      {true, "G", "1010", "1010", "R", "1012", "F", "1010", "R"},
      {true, "S", "1011", "1010", "R", "1012", "F", "1012", "F"},
      {true, "S", "", "1010", "R", "1012", "F", "1010", "R"},
      {true, "P", "", "1010", "R", "1012", "F", "1010", "R"},
      // An average rewrites the first field only and prints no "SrcData = " lines.
      {true, "A", "", "1010", "R", "1013", "F", "1011", "R", "A for Average\nAveraging...\n"},
      {true, "A", "", "nil", "R", "1013", "F", "nil", "R", "A for Average\n"},
      {true, "A", "", "1010", "R", "nil", "F", "1010", "R", "A for Average\n"},
      {false, "P", "", "1010", "R", "1012", "F", "1012", "F"},
      {false, "M", "", "1010", "R", "nil", "F", "nil", "F"},
      {false, "A", "", "1010", "R", "1013", "F", "1013", "F", "A for Average\nAveraging...\n"},
      {true, "U", "", "5", "m", "nil", "cm, extra", "nil", "cm, extra"},
  };
  for (const PairRow& row : rows) {
    FAVOURORIGINAL = row.favour_original;
    std::string src1 = row.src1;
    std::string src2 = row.src2;
    std::string trace;
    {
      CaptureStdout capture;
      // Six arguments select the pair form; the single form takes four.
      PROCESSDATUM(src1, src2, row.donor1, row.donor2, row.letter, row.argument);
      trace = capture.text();
    }
    const std::string where = (row.favour_original ? "O " : "A ") + row.letter + row.argument +
                              " src=" + row.src1 + "," + row.src2 + " donor=" + row.donor1 + "," +
                              row.donor2;
    EXPECT_EQ(src1, row.expected1) << where;
    EXPECT_EQ(src2, row.expected2) << where;
    // Comparing the whole text also pins the order: the header comes before anything the letter
    // prints, and P prints the header too.
    EXPECT_EQ(trace, "ProcessDatum(); Instruction = " + row.letter + "\n" +
                         row.expected_trace_after_header)
        << where;
  }
}

}  // namespace
}  // namespace vantora
