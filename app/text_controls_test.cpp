// The controls a name may carry to a terminal, and the trace's form of a name that holds one.
#include "text_controls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace.h"

namespace vantora {
namespace {

// Every single byte and every two-byte sequence against the definition: C0, DEL and the C1
// range are controls; as a pair, only U+0080-U+009F in its UTF-8 form is one.
TEST(TextControls, EachByteAndPairAgainstTheDefinition) {
  for (unsigned b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    const bool c0 = b < 0x20 || b == 0x7f;
    const bool c1 = b >= 0x80 && b <= 0x9f;  // alone, never UTF-8
    EXPECT_EQ(is_control_character(one, 0, utf8_sequence(one, 0)), c0 || c1) << b;
    EXPECT_EQ(holds_control(one), c0 || c1) << b;
    for (unsigned second = 0x80; second < 0xc0; ++second) {
      const std::string two = {static_cast<char>(b), static_cast<char>(second)};
      const bool encoded_c1 = b == 0xc2 && second <= 0x9f;
      // A pair that is no sequence holds a lone byte 0x80-0x9f, which a byte-wide terminal takes
      // for a control.
      const bool lone = utf8_sequence(two, 0) != 2 && (c0 || c1 || second <= 0x9f);
      EXPECT_EQ(holds_control(two), encoded_c1 || lone) << b << " " << second;
    }
  }
}

TEST(TextControls, TheTraceShowsEachControlEscapedAndEveryOtherNameAsItIs) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"CTO-Observations1.tx", "CTO-Observations1.tx"},
      {"CTO-Observations\nX.tx", "CTO-Observations\\nX.tx"},
      {"a\tb\rc", "a\\tb\\rc"},
      {"A\x1b[2J\x7f", "A\\x1b[2J\\x7f"},
      // A backslash is escaped only beside a control, so that the escaped form reads back.
      {"a\\b", "a\\b"},
      {"a\\b\n", "a\\\\b\\n"},
      // CSI as UTF-8 and as the byte alone; NEL; a byte of a sequence cut short.
      {"A\xc2\x9b"
       "2J",
       "A\\xc2\\x9b2J"},
      {"A\x9b"
       "2J",
       "A\\x9b2J"},
      {"\xc2\x85", "\\xc2\\x85"},
      {"\xe2\x82x", "\xe2\\x82x"},
      {"\xff\x9b", "\xff\\x9b"},
      // Characters whose sequences hold bytes 0x80-0x9f are no controls: the euro sign, U+00DB,
      // a no-break space; nor is a byte that is not UTF-8 outside the C1 range.
      {"\xe2\x82\xac\\\xc3\x9b\xc2\xa0", "\xe2\x82\xac\\\xc3\x9b\xc2\xa0"},
      {"B\xff\xfe", "B\xff\xfe"},
  };
  for (const auto& [name, shown] : rows)
    EXPECT_EQ(shown_name(name), shown) << name;
}

}  // namespace
}  // namespace vantora
