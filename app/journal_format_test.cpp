/*
 * Tests the journal helpers on fixed values: the lag between two dates, the check at the end of a
 * line, and the names and times of journals. The tests touch no files and share no state, so their
 * order does not matter.
 */
#include "journal_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "crc32c.h"

namespace vantora {
namespace {

TEST(JournalFormat, TheDonorLagReadsBothDateFormsAndNothingElse) {
  struct Case {
    const char* donor;
    const char* observation;
    std::optional<long long> minutes;
  };
  // The pairs around the end of February differ by the leap day alone: 2 hours are 120 minutes in
  // 2019, and 24 hours more make 1560 in 2020.
  const Case cases[] = {
      {"2019-01-13 11:55", "2019-01-13 12:00", 5},
      {"\"2019-01-13 09:20:00\"", "\"2019-01-13 13:00:59\"", 220},
      {"2019-02-28 23:00", "2019-03-01 01:00", 120},
      {"2020-02-28 23:00", "2020-03-01 01:00", 1560},  // a leap day between
      {"201901131155", "201901131200", 5},
      {"20190113115530", "201901131200", 5},
      {"2019-01-13 12:05", "2019-01-13 12:00", -5},  // a donor reading newer: never chosen
      {"2019-01-13 11:55", "nil", std::nullopt},
      {"2019-13-13 11:55", "2019-01-13 12:00", std::nullopt},
      {"2019-01-13T11:55", "2019-01-13 12:00", std::nullopt},
      {"2019011311", "2019-01-13 12:00", std::nullopt},
      {"2019-02-29 11:55", "2019-03-01 12:00", std::nullopt},  // no such day
      {"2020-02-29 11:55", "2020-03-01 11:55", 1440},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(minutes_between(c.donor, c.observation), c.minutes)
        << c.donor << " " << c.observation;
}

TEST(JournalFormat, EachLineCarriesACheckOfItsBytes) {
  // The usual check value of CRC-32C. The next line shows that a sum can be continued from that of
  // the bytes before.
  EXPECT_EQ(crc32c("123456789"), 0xe3069283u);
  EXPECT_EQ(crc32c("56789", crc32c("1234")), 0xe3069283u);
  const std::string header = journal_header_line("CTO", "202701");
  ASSERT_EQ(header.back(), '\n');
  const std::string line = header.substr(0, header.size() - 1);
  EXPECT_TRUE(journal_line_sound(line));
  std::string changed = line;
  // One bit of the first key changes, o to n, so the line keeps its length and form and only the
  // sum can tell.
  changed[3] ^= 1;
  EXPECT_FALSE(journal_line_sound(changed));
  EXPECT_FALSE(journal_line_sound(line.substr(0, line.size() - 1)));
  EXPECT_FALSE(journal_line_sound(""));
}

TEST(JournalFormat, NamesAndTimes) {
  EXPECT_EQ(journal_file_name("CTO", "202701"), "Vantora-CTO-202701.journal");
  std::string code;
  std::string month;
  EXPECT_TRUE(is_journal_file_name("Vantora-A-B-202712.journal", &code, &month));
  EXPECT_EQ(code, "A-B");
  EXPECT_EQ(month, "202712");
  // In order: month 13, no code, text after the suffix, another suffix, no prefix.
  for (const char* name :
       {"Vantora-CTO-202713.journal", "Vantora--202701.journal", "Vantora-CTO-202701.journal.xz",
        "Vantora-CTO.ini", "CTO-202701.journal"})
    EXPECT_FALSE(is_journal_file_name(name)) << name;
  EXPECT_EQ(journal_time_text(1798988700), "2027-01-03T15:05:00Z");
  EXPECT_EQ(journal_month(1798988700), "202701");
  EXPECT_EQ(journal_time_text(951782400), "2000-02-29T00:00:00Z");
}

}  // namespace
}  // namespace vantora
