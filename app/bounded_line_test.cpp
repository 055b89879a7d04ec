/*
 * Checks that a reduced line gives every reader the same result as the whole line, by running the
 * real record parser and token splitter on both and comparing what they return. Lines come from a
 * generator that favours separators, quotes, blanks and long runs, and from a table of chosen
 * edges. The last test feeds BoundedLine in random pieces on both sides of its limit.
 */
#include "bounded_line.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "record.h"
#include "tovstring.h"

namespace vantora {
namespace {

// What the readers of a line make of it: the record with and without the date field, the
// undated line's tendency column tested against "nil", and the line as a count of readings
// (digits only, and the number they spell, any number above 1000 counting alike).
struct Readings {
  RREC dated;
  RREC undated;
  bool tendency_nil = false;
  bool digits_only = false;
  int capped_count = 0;

  bool operator==(const Readings&) const = default;
};

Readings readings_of(const std::string& line) {
  Readings r;
  INITRREC(r.dated);
  PARSEINTORREC(r.dated, line, true);
  INITRREC(r.undated);
  PARSEINTORREC(r.undated, line, false);
  // Walks an undated line to its fourth column: the condition up to its closing quote and comma,
  // then two plain columns, then the tendency. Each call relies on the one before having taken its
  // token off the front of rest.
  std::string rest = line;
  tovstring::STOKEN("\",", rest);
  tovstring::STOKEN(',', rest);
  tovstring::STOKEN(',', rest);
  r.tendency_nil = tovstring::STOKEN(',', rest) == "nil";
  r.digits_only = !line.empty() && line.find_first_not_of("0123456789") == std::string::npos;
  if (r.digits_only) {
    const std::size_t first = line.find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "" : line.substr(first);
    // More than four significant digits go straight to 1001, so stoi never sees a number too long
    // for an int. "0012" gives 12, "1001" and "98765" both give 1001, and a line of zeros leaves
    // significant empty, where the added "0" makes stoi return 0.
    r.capped_count = significant.size() > 4 ? 1001 : std::min(1001, std::stoi("0" + significant));
  }
  return r;
}

std::string shown(const std::string& line) {
  return line.size() <= 120
             ? line
             : line.substr(0, 120) + "... (" + std::to_string(line.size()) + " bytes)";
}

// Random text made of the bytes that steer the readers, in short pieces and long runs.
class LineMaker {
 public:
  explicit LineMaker(unsigned seed) : random_(seed) {}

  std::string soup(std::size_t pieces) {
    static const std::string kBytes = ",\"  \t0123456789nilxyz";
    std::string line;
    for (std::size_t i = 0; i < pieces; ++i) {
      const char c = kBytes[random_() % kBytes.size()];
      // About one piece in four is a run of up to 1499 equal bytes, long enough to pass the
      // 255-byte field cut and the 256-blank limit; the others are 1 to 3 bytes, which keeps
      // separators and quotes close together.
      const std::size_t length = random_() % 4 == 0 ? random_() % 1500 : 1 + random_() % 3;
      line.append(length, c);
    }
    return line;
  }

  // A well-formed line with one field replaced by something long.
  std::string observation_with_long_field(bool dated) {
    std::vector<std::string> fields{"201901131200", "\"Clear\"", "-50", "1012", "R",  "-80",
                                    "75",           "15",        "NW",  "52",   "45", "nil",
                                    "-120",         "nil",       "2",   "nil",  "m"};
    if (!dated)
      fields.erase(fields.begin());
    // The replacement may itself hold commas and quotes, so the fields after it can shift to other
    // columns.
    fields[random_() % fields.size()] = soup(1 + random_() % 12);
    std::string line = fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i)
      line += "," + fields[i];
    return line;
  }

  std::size_t below(std::size_t n) { return random_() % n; }

 private:
  std::mt19937 random_;
};

TEST(ReducedLine, IsReadExactlyAsTheWholeLine) {
  // The fixed seed makes each run produce the same lines, so a failure can be repeated.
  LineMaker maker(20190113);
  for (int i = 0; i < 20000; ++i) {
    std::string line;
    switch (i % 3) {
      case 0:
        line = maker.soup(1 + maker.below(60));
        break;
      case 1:
        line = maker.observation_with_long_field(true);
        break;
      default:
        line = maker.observation_with_long_field(false);
        break;
    }
    const std::string reduced = reduced_line(line);
    ASSERT_TRUE(readings_of(reduced) == readings_of(line))
        << "line:    " << shown(line) << "\nreduced: " << shown(reduced);
  }
}

TEST(ReducedLine, TableOfEdges) {
  // A thousand bytes is well past both the field cut and the blank-run limit, so these runs must
  // be shortened.
  const std::string blanks(1000, ' ');
  const std::string xs(1000, 'x');
  const std::string lines[] = {
      "",
      "0",
      std::string(5000, '0') + "5",
      std::string(5000, '0') + "1000" + std::string(3000, '0'),
      std::string(3000, '7') + " ",
      "\"" + xs + "\"," + xs + "\",nil,R",
      blanks + "nil" + blanks + "," + blanks + "\"" + blanks + "\",",
      "d," + xs + "\"" + xs + "\"\",1,2,nil" + blanks + "," + xs + ",5",
      "d,\"a\"," + std::string(5000, ',') + "\",",
      "d,\"c\",1,2," + blanks + "nil" + blanks + ",4,5,6,7,8,9,10,11,12,13,14," + blanks + xs,
  };
  for (const std::string& line : lines) {
    const std::string reduced = reduced_line(line);
    EXPECT_TRUE(readings_of(reduced) == readings_of(line))
        << "line:    " << shown(line) << "\nreduced: " << shown(reduced);
    EXPECT_LE(reduced.size(), 40000u);
  }
}

TEST(BoundedLine, KeepsShortLinesWholeAndLongOnesBoundedInAnyPieces) {
  LineMaker maker(7);
  for (int i = 0; i < 40; ++i) {
    std::string line = maker.observation_with_long_field(i % 2 == 0);
    while (line.size() < 3 * BoundedLine::kWholeLineLimit)
      line += maker.soup(200);
    // The first limit cuts the text at exactly kWholeLineLimit, the longest line still held whole;
    // the second takes the full text, at least three times as long, which must be reduced.
    for (const std::size_t limit : {BoundedLine::kWholeLineLimit, line.size()}) {
      const std::string text = line.substr(0, limit);
      BoundedLine held;
      for (std::size_t at = 0; at < text.size();) {
        // A piece can be up to 70000 bytes, more than the limit, so the switch to reducing may
        // come on the first append or after several.
        const std::size_t piece = 1 + maker.below(70000);
        held.append(std::string_view(text).substr(at, piece));
        at += piece;
      }
      const std::string got = held.take();
      if (text.size() <= BoundedLine::kWholeLineLimit) {
        EXPECT_EQ(got, text);
      } else {
        // The result must not depend on where the pieces were split, so it is compared with the
        // line reduced in one go.
        EXPECT_EQ(got, reduced_line(text));
        EXPECT_LE(got.size(), 40000u);
        EXPECT_TRUE(readings_of(got) == readings_of(text)) << shown(text);
      }
    }
  }
}

}  // namespace
}  // namespace vantora
