#include "record.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include "test_support.h"

namespace vantora {
namespace {

// A record from its fields in line order: date, condition, temperature, pressure, tendency, dew
// point, humidity, visibility, WB, wind, WG, humidex, wind chill, AQ, Pr, Su, PU.
RREC in_line_order(const std::array<std::string, 17>& f) {
  // The order is spelled out here without kLineOrder, so a swap in that table makes these tests
  // fail instead of shifting the expected and the actual record alike.
  RREC r;
  r.RDT = f[0];
  r.RCO = f[1];
  r.RTE = f[2];
  r.RBP = f[3];
  r.RBPTR = f[4];
  r.RDP = f[5];
  r.RRH = f[6];
  r.RVS = f[7];
  r.RWB = f[8];
  r.RWN = f[9];
  r.RWG = f[10];
  r.RHX = f[11];
  r.RWC = f[12];
  r.RAQ = f[13];
  r.RPR = f[14];
  r.RSUN = f[15];
  r.RPU = f[16];
  return r;
}

::testing::AssertionResult same_record(const RREC& actual, const RREC& expected) {
  // Equality goes field by field; the joined lines serve only the message. A comma inside a field
  // can make two different records print the same line.
  if (actual == expected)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "got   " << PARSEFROMRREC(actual) << "\nwanted " << PARSEFROMRREC(expected)
         << "\n(RBPTR '" << actual.RBPTR << "' vs '" << expected.RBPTR << "')";
}

TEST(InitRrec, EmptyExceptTendencyAndPu) {
  // Each field starts non-empty, so one that INITRREC left alone would show up in the joined line:
  // four commas stand before the tendency at position 4 and twelve after it.
  RREC r = in_line_order(
      {"d", "c", "1", "2", "F", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"});
  INITRREC(r);
  EXPECT_EQ(PARSEFROMRREC(r), ",,,,U,,,,,,,,,,,,m");
  EXPECT_EQ(r.RBPTR, "U");
  EXPECT_EQ(r.RPU, "m");
}

struct ReadCase {
  std::string name;
  std::string line;
  std::array<std::string, 17> fields;
};

TEST(ParseIntoRrec, ReadsDatedLines) {
  const std::string t300(300, '7');
  const std::string c254 = "\"" + std::string(253, 'c');  // token of 254: the quote fits
  const std::string c255 = "\"" + std::string(254, 'c');  // token of 255: the quote is cut
  // Only spaces are trimmed, so the tab before 6 stays. The condition ends at a quote followed by
  // a comma: "plain,1,2" has no such pair, so the token runs to the line's end and still gets a
  // quote appended, and by the same path an empty line gives a condition of one lone quote. The
  // blank after Fog goes because the closing quote is cut off before trimming. The line with a NUL
  // is built with its length, 9, since a bare literal would end at that byte.
  const ReadCase cases[] = {
      {"typical",
       "2019-01-13 12:00,\"Light Snow\",-52,101.3,R,-80,78,15,10,20,30,nil,-100,3,0.2,5,m",
       {"2019-01-13 12:00", "\"Light Snow\"", "-52", "101.3", "R", "-80", "78", "15", "10", "20",
        "30", "nil", "-100", "3", "0.2", "5", "m"}},
      {"commas inside the condition",
       "D,\"Snow, Blowing Snow, Fog\",1,2,F,3,4,5,6,7,8,9,10,11,12,13,mm",
       {"D", "\"Snow, Blowing Snow, Fog\"", "1", "2", "F", "3", "4", "5", "6", "7", "8", "9", "10",
        "11", "12", "13", "mm"}},
      {"blanks around fields go, inner ones and the last field stay",
       " D 1 , \"Snow  Fog \", 5 ,\t6, R ,,,,,,,,,,,, m, x ,",
       {"D 1", "\"Snow  Fog\"", "5", "\t6", "R", "", "", "", "", "", "", "", "", "", "", "",
        " m, x ,"}},
      {"tendency keeps its first character",
       "D,\"\",1,2,Rising,3,4,5,6,7,8,9,10,11,12,13,m",
       {"D", "\"\"", "1", "2", "R", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13",
        "m"}},
      {"empty tendency stays empty",
       "D,\"\",1,2,,3,4,5,6,7,8,9,10,11,12,13,m",
       {"D", "\"\"", "1", "2", "", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "m"}},
      {"blank tendency stays empty",
       "D,\"\",1,2,  ,3,4,5,6,7,8,9,10,11,12,13,m",
       {"D", "\"\"", "1", "2", "", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "m"}},
      {"too few fields leave the rest empty",
       "D,\"x\",1",
       {"D", "\"x\"", "1", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
      {"an unquoted condition takes the rest",
       "D,plain,1,2",
       {"D", "plain,1,2\"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
      {"empty line", "", {"", "\"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
      {"fields past 255 bytes are cut",
       "D,\"\"," + t300 + ",,,,,,,,,,,,,," + t300,
       {"D", "\"\"", t300.substr(0, 255), "", "", "", "", "", "", "", "", "", "", "", "", "",
        t300.substr(0, 255)}},
      {"condition token of 254 keeps its closing quote",
       "D," + c254 + "\",1",
       {"D", c254 + "\"", "1", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
      {"condition token of 255 loses its closing quote",
       "D," + c255 + "\",1",
       {"D", c255, "1", "", "", "", "", "", "", "", "", "", "", "", "", "", ""}},
      {"NUL bytes are ordinary text",
       std::string("D,\"a\0b\",1", 9),
       {"D", std::string("\"a\0b\"", 5), "1", "", "", "", "", "", "", "", "", "", "", "", "", "",
        ""}},
  };
  // One record read into line after line, first holding long fields of its own: a dated line
  // sets every field, so nothing of the line before stays.
  RREC reused = in_line_order({t300, t300, t300, t300, "F", t300, t300, t300, t300, t300, t300,
                               t300, t300, t300, t300, t300, t300});
  for (const ReadCase& c : cases) {
    RREC r;
    // Starting from tendency "U" and PU "m" shows that reading replaces these defaults with empty
    // text where the line has none.
    INITRREC(r);
    PARSEINTORREC(r, c.line, true);
    EXPECT_TRUE(same_record(r, in_line_order(c.fields))) << c.name;
    PARSEINTORREC(reused, c.line, true);
    EXPECT_TRUE(same_record(reused, in_line_order(c.fields)))
        << c.name << ", read into a record used before";
  }
}

TEST(ParseIntoRrec, UndatedLineKeepsTheDateAndAssignsEverythingElse) {
  RREC r = in_line_order({"2019-01-13", "\"old\"", "1", "2", "F", "3", "4", "5", "6", "7", "8", "9",
                          "10", "11", "12", "13", "old pu"});
  // Without a date column the first token is the condition, so "nil" lands in RTE and 5 in RBP;
  // the fields past the line's end, "old pu" among them, become empty.
  PARSEINTORREC(r, "\"Snow\",nil,5", false);
  EXPECT_TRUE(same_record(r, in_line_order({"2019-01-13", "\"Snow\"", "nil", "5", "", "", "", "",
                                            "", "", "", "", "", "", "", "", ""})));
}

TEST(ParseFromRrec, JoinsInLineOrder) {
  // Seventeen distinct values, so exchanging any two fields changes the line.
  const RREC r = in_line_order({"D", "\"c\"", "te", "bp", "t", "dp", "rh", "vs", "wb", "wn", "wg",
                                "hx", "wc", "aq", "pr", "su", "pu"});
  EXPECT_EQ(PARSEFROMRREC(r), "D,\"c\",te,bp,t,dp,rh,vs,wb,wn,wg,hx,wc,aq,pr,su,pu");
}

TEST(ParseFromRrec, WritesALongRecordWhole) {
  std::array<std::string, 17> fields;
  for (std::size_t i = 0; i < fields.size(); ++i)
    fields[i] = std::string(100, static_cast<char>('a' + i));
  // The record must also survive being read back: the condition needs its closing quote before the
  // comma, and the tendency may hold only one character.
  fields[1] = "\"" + std::string(98, 'b') + "\"";
  fields[4] = "e";
  std::string expected;
  for (const std::string& field : fields)
    expected += (expected.empty() ? "" : ",") + field;
  const std::string line = PARSEFROMRREC(in_line_order(fields));
  // Sixteen fields of 100 bytes, the one-byte tendency and sixteen commas make 1617.
  EXPECT_EQ(line.size(), 16u * 100 + 1 + 16);
  EXPECT_EQ(line, expected);
  // and reads back into the same record
  RREC back;
  PARSEINTORREC(back, line, true);
  EXPECT_TRUE(same_record(back, in_line_order(fields)));
}

TEST(LineFormat, WrittenLinesReadBackUnchanged) {
  const char* const lines[] = {
      "2019-01-13 12:00,\"Light Snow, Fog\",-52,101.3,R,-80,78,15,10,20,30,nil,-100,3,0.2,5,m",
      ",\"\",,,U,,,,,,,,,,,,m",
      "D,\"c\",nil,nil,F,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,m, with, commas ",
      "D,\"c\",1,2,,3,4,5,6,7,8,9,10,11,12,13,",
  };
  for (const char* line : lines) {
    RREC r;
    PARSEINTORREC(r, line, true);
    EXPECT_EQ(PARSEFROMRREC(r), line);
    std::string_view date;
    EXPECT_TRUE(is_written_form(line, date)) << line;
    EXPECT_EQ(date, r.RDT) << line;
  }
}

// The store writes a loaded line back as it stands only when it is the written form of its
// record; every other line must be recognised, or the store would keep text the format drops.
TEST(LineFormat, WrittenFormIsRecognisedExactly) {
  const std::string plain = "D,\"c\",1,2,F,3,4,5,6,7,8,9,10,11,12,13,m";
  const std::string field(255, 'x');
  const struct {
    std::string line;
    bool written;
  } cases[] = {
      {plain, true},
      {"D,\"c\",1,2,F,3,4,5,6,7,8,9,10,11,12,13,  m, and more ", true},  // the last field as is
      {"D,\"" + std::string(253, 'c') + "\",1,2,F,3,4,5,6,7,8,9,10,11,12,13,m", true},
      {"D,\"" + std::string(254, 'c') + "\",1,2,F,3,4,5,6,7,8,9,10,11,12,13,m", false},
      {"D,\"c\"," + field + ",2,F,3,4,5,6,7,8,9,10,11,12,13,m", true},  // longer than 255 in all
      {"D,\"c\",x" + field + ",2,F,3,4,5,6,7,8,9,10,11,12,13,m", false},
      {"D,\"c\",1,2,F,3,4,5,6,7,8,9,10,11,12,13," + field, true},
      {"D,\"c\",1,2,F,3,4,5,6,7,8,9,10,11,12,13,x" + field, false},
      {" D,\"c\",1,2,F,3,4,5,6,7,8,9,10,11,12,13,m", false},
      {"D,\"c \",1,2,F,3,4,5,6,7,8,9,10,11,12,13,m", false},
      {"D, \"c\",1,2,F,3,4,5,6,7,8,9,10,11,12,13,m", false},
      {"D,\"c\",1 ,2,F,3,4,5,6,7,8,9,10,11,12,13,m", false},
      {"D,\"c\",1,2,Fa,3,4,5,6,7,8,9,10,11,12,13,m", false},
      {"D,\"c\",1,2,,3,4,5,6,7,8,9,10,11,12,13,m", true},
      {"D,\"c\",1,2,F,3,4,5,6,7,8,9,10,11,12,13", false},  // a field short
      {"D,\"c,1,2,F,3,4,5,6,7,8,9,10,11,12,13,m", false},  // no closing pair
      {"D", false},
      {"", false},
  };
  for (const auto& c : cases) {
    std::string_view date;
    EXPECT_EQ(is_written_form(c.line, date), c.written) << c.line;
    RREC r;
    PARSEINTORREC(r, c.line, true);
    EXPECT_EQ(PARSEFROMRREC(r) == c.line, c.written) << c.line;
  }
  // A condition cut at 255 bytes, without its quote, can read back as the same bytes; it is no
  // written form all the same.
  const std::string cut = "D," + std::string(255, '.') + std::string(15, ',');
  RREC r;
  PARSEINTORREC(r, cut, true);
  EXPECT_EQ(PARSEFROMRREC(r), cut);
  std::string_view date;
  EXPECT_FALSE(is_written_form(cut, date));
}

}  // namespace
}  // namespace vantora
