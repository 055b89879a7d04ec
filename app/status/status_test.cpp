// The routines of vantora-status that carry a rule of their own: the four escapes, the fields a
// pending line sets, the date of a record as a time, and the bounded keeping of the newest
// observations.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "status/escape.h"
#include "status/plot_points.h"
#include "status/problems.h"

namespace vantora::status {

namespace {

struct EscapeRow {
  std::string text;
  std::string terminal;
  std::string json;
  std::string metric;
  std::string html;
};

TEST(StatusEscape, EachReportsFormOfHostileText) {
  const std::vector<EscapeRow> rows = {
      {"CTO", "CTO", "\"CTO\"", "CTO", "CTO"},
      {"", "", "\"\"", "", ""},
      {"<script>&'", "<script>&'", "\"<script>&'\"", "<script>&'", "&lt;script&gt;&amp;&#39;"},
      {"q\"\\\n", "q\"\\\\\\x0a", "\"q\\\"\\\\\\u000a\"", "q\\\"\\\\\\\\\\n", "q&quot;\\\\x0a"},
      {"A\x1b[2J\x7f", "A\\x1b[2J\\x7f", "\"A\\u001b[2J\x7f\"", "A\x1b[2J\x7f", "A\\x1b[2J\\x7f"},
      // CSI, U+009B, in UTF-8: a control to the terminal and the page, a character to JSON and
      // the metrics.
      {"A\xc2\x9b"
       "2J",
       "A\\xc2\\x9b2J",
       "\"A\xc2\x9b"
       "2J\"",
       "A\xc2\x9b"
       "2J",
       "A\\xc2\\x9b2J"},
      // Bytes that are not UTF-8: a lone continuation byte, a cut sequence, an overlong form, a
      // surrogate; and a valid sequence of each length, which stays as it is.
      {"\x80", "\\x80", "\"\\udc80\"", "\\\\x80", "\\x80"},
      {"a\xc3", "a\\xc3", "\"a\\udcc3\"", "a\\\\xc3", "a\\xc3"},
      {"\xc0\xaf", "\\xc0\\xaf", "\"\\udcc0\\udcaf\"", "\\\\xc0\\\\xaf", "\\xc0\\xaf"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80", "\"\\udced\\udca0\\udc80\"", "\\\\xed\\\\xa0\\\\x80",
       "\\xed\\xa0\\x80"},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\xa7", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\xa7",
       "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\xa7\"", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\xa7",
       "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8c\xa7"},
  };
  for (const EscapeRow& row : rows) {
    EXPECT_EQ(terminal_text(row.text), row.terminal) << row.text;
    EXPECT_EQ(json_string(row.text), row.json) << row.text;
    EXPECT_EQ(metric_label(row.text), row.metric) << row.text;
    EXPECT_EQ(html_text(row.text), row.html) << row.text;
  }
}

// Against the definition of UTF-8: a sequence is valid exactly when it decodes to a scalar value
// (not a surrogate, at most U+10FFFF) in its shortest form.
TEST(StatusEscape, Utf8SequencesAgreeWithTheirDefinition) {
  const auto decodes = [](const std::string& s) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const std::size_t n = b(0) < 0x80       ? 1
                          : b(0) >> 5 == 6  ? 2
                          : b(0) >> 4 == 14 ? 3
                          : b(0) >> 3 == 30 ? 4
                                            : 0;
    if (n == 0 || s.size() < n)
      return std::size_t{0};
    unsigned long cp = n == 1 ? b(0) : b(0) & (0x7f >> n);
    for (std::size_t i = 1; i < n; ++i) {
      if (b(i) >> 6 != 2)
        return std::size_t{0};
      cp = cp << 6 | (b(i) & 0x3f);
    }
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    return cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) ? std::size_t{0} : n;
  };
  std::mt19937 random(18);
  for (unsigned lead = 0; lead < 256; ++lead) {
    for (int trial = 0; trial < 400; ++trial) {
      std::string s(1, static_cast<char>(lead));
      for (int i = 0; i < 3; ++i)
        s += static_cast<char>(0x70 + random() % 0x60);  // around the continuation range
      EXPECT_EQ(utf8_sequence(s, 0), decodes(s)) << lead << " " << trial;
    }
  }
}

TEST(StatusPendingFields, TheFieldsALineSetsByTheJobsRule) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> rows = {
      {"\"\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil", {}},
      {"\"\",nil,nil,nil,nil,nil,15,nil,nil,nil,nil,nil,nil,2,nil,mm", {"Vs", "Pr", "PU"}},
      {"\"Snow\",5,nil,Rising,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil",
       {"condition", "Te", "tendency"}},
      // An empty column is a manual value; "nil " in the last column is one too.
      {"\"\",,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil ", {"Te", "PU"}},
  };
  for (const auto& [line, fields] : rows)
    EXPECT_EQ(fields_set_by(line), fields) << line;
}

TEST(StatusPlotPoints, DatesAsTimes) {
  const std::vector<std::pair<std::string, std::int64_t>> readable = {
      {"2019-07-14 10:00", 1563098400},
      {"201907141000", 1563098400},
      {"2019-07-14 10:00:30", 1563098430},
      {"1970-01-01 00:00", 0},
  };
  for (const auto& [RDT, wall] : readable) {
    std::int64_t got = -1;
    EXPECT_TRUE(wall_seconds(RDT, got)) << RDT;
    EXPECT_EQ(got, wall) << RDT;
  }
  for (const std::string RDT : {"", "2019-07-14", "2019-02-30 10:00", "2019-07-14 24:00", "x"}) {
    std::int64_t got = 0;
    EXPECT_FALSE(wall_seconds(RDT, got)) << RDT;
  }
  const PlotPoint p = point_of_line(
      "2019-07-14 10:00,\"Sunny\",236,101.3,U,nil,64,nil,220,9,nil,nil,nil,nil,0,nil,mm");
  EXPECT_TRUE(p.timed);
  EXPECT_DOUBLE_EQ(p.value[0], 23.6);
  EXPECT_FALSE(p.has[1]);  // the dew point is nil: a gap
  EXPECT_DOUBLE_EQ(p.value[2], 64);
  EXPECT_FALSE(p.has[3]);  // "101.3" is no whole number: a gap
}

TEST(StatusPlotPoints, KeepsTheNewestInAnyOrderOfArrival) {
  std::vector<int> hours(500);
  for (int i = 0; i < 500; ++i)
    hours[i] = i;
  std::shuffle(hours.begin(), hours.end(), std::mt19937(7));
  NewestPoints newest(20);
  for (const int h : hours) {
    PlotPoint p;
    p.RDT = "2019-" + std::to_string(1000 + h);  // sorts as the number
    newest.offer(std::move(p));
  }
  const std::vector<PlotPoint> kept = newest.take_oldest_first();
  ASSERT_EQ(kept.size(), 20u);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(kept[i].RDT, "2019-" + std::to_string(1480 + i));
}

}  // namespace

}  // namespace vantora::status
