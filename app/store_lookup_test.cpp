// The donor table's look-up and merge against the plain slot-by-slot scan from the newest reading,
// on random tables in order, out of order and with repeated dates, for every date that matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "globals.h"
#include "store.h"
#include "test_support.h"

namespace vantora {
namespace {

using test_support::CaptureStdout;
using test_support::ScopedChdir;
using test_support::ScratchDir;

// Dates over a small alphabet, up to three bytes long, so that equal dates, empty dates, dates
// that are prefixes of one another and bytes above 127 all come up often.
const std::string kAlphabet = {'0', '1', '9', '\xC3'};

std::vector<std::string> every_short_date() {
  std::vector<std::string> dates = {""};
  for (std::size_t from = 0; dates.size() < 1 + 4 + 16 + 64; ++from)
    for (const char c : kAlphabet)
      dates.push_back(dates[from] + c);
  return dates;
}

std::string store_line(const std::string& date, int tag) {
  return date + ",\"Clear\"," + std::to_string(tag) + ",1013,U,nil,50,25,0,10,0,nil,nil,0,0,0,m";
}

// The look-up as a scan of DATES (slot 1 first): the slot and the trace it prints.
uint16_t scanned_slot(const std::vector<std::string>& dates, const std::string& DATE,
                      std::string& trace) {
  trace.clear();
  if (dates.empty())
    return 0;
  trace += "RC > 0\n";
  for (std::size_t R = 1; R <= dates.size(); ++R) {
    if (DATE >= dates[R - 1]) {
      trace += "We have a winner at position " + std::to_string(R) + "\n";
      return static_cast<uint16_t>(R);
    }
  }
  trace += "Well, no winner\n";
  return 0;
}

// The merge as a scan of DATES from slot 1: replace an equal date, insert before the first older
// one, append, or drop when the table is full.
void scanned_merge(std::vector<std::string>& dates, const std::string& date) {
  std::size_t P = 0;
  for (; P < dates.size(); ++P) {
    if (dates[P] == date)
      return;
    if (date > dates[P])
      break;
  }
  if (P >= kMaxReadings)
    return;
  dates.insert(dates.begin() + static_cast<std::ptrdiff_t>(P), date);
  if (dates.size() > kMaxReadings)
    dates.pop_back();
}

std::vector<std::string> table_dates() {
  std::vector<std::string> dates;
  for (uint16_t slot = 1; slot <= READINGSCOUNT(); ++slot)
    dates.push_back(reading_in_slot(slot).RDT);
  return dates;
}

// Every date of the alphabet up to three bytes, and every stored date with a byte more or less.
std::vector<std::string> wanted_dates(const std::vector<std::string>& stored) {
  std::vector<std::string> wanted = every_short_date();
  for (const std::string& date : stored) {
    wanted.push_back(date + '0');
    wanted.push_back(date + '\xFF');
    if (!date.empty())
      wanted.push_back(date.substr(0, date.size() - 1));
  }
  return wanted;
}

void expect_look_ups_as_scanned(const std::string& what) {
  const std::vector<std::string> dates = table_dates();
  for (const std::string& DATE : wanted_dates(dates)) {
    std::string expected_trace;
    const uint16_t expected = scanned_slot(dates, DATE, expected_trace);
    CaptureStdout out;
    const uint16_t found = FINDREADING(DATE);
    ASSERT_EQ(found, expected) << what << ", date \"" << DATE << "\"";
    ASSERT_EQ(out.text(), expected_trace) << what << ", date \"" << DATE << "\"";
  }
}

enum class Order { kNewestFirst, kShuffled, kNewestFirstButOne };

// COUNT random dates (repeats allowed) in the given order.
std::vector<std::string> random_dates(std::mt19937& random, std::size_t count, Order order,
                                      std::size_t longest) {
  std::vector<std::string> dates;
  std::uniform_int_distribution<std::size_t> length(0, longest);
  std::uniform_int_distribution<std::size_t> letter(0, kAlphabet.size() - 1);
  for (std::size_t i = 0; i < count; ++i) {
    std::string date;
    for (std::size_t n = length(random); n > 0; --n)
      date += kAlphabet[letter(random)];
    dates.push_back(date);
  }
  if (order != Order::kShuffled)
    std::sort(dates.begin(), dates.end(), std::greater<>());
  if (order == Order::kNewestFirstButOne && dates.size() >= 2) {
    std::uniform_int_distribution<std::size_t> slot(0, dates.size() - 1);
    std::swap(dates[slot(random)], dates[slot(random)]);
  }
  return dates;
}

void load_store(const ScratchDir& dir, const std::vector<std::string>& dates) {
  std::string content = std::to_string(dates.size()) + "\n";
  for (std::size_t i = 0; i < dates.size(); ++i)
    content += store_line(dates[i], static_cast<int>(i)) + "\n";
  dir.write("Vantora-YOW.ini", content);
  reset_globals();
  clear_readings();
  DONORLOCCODE = "YOW";
  ASSERT_FALSE(READINI().failed());
  ASSERT_EQ(table_dates(), dates);
}

TEST(StoreLookUp, FindsWhatTheScanFindsOnLoadedTablesInAnyOrder) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  std::mt19937 random(20190113);
  for (const Order order : {Order::kNewestFirst, Order::kShuffled, Order::kNewestFirstButOne}) {
    for (int round = 0; round < 60; ++round) {
      // Sizes from empty to a few dozen, where every date is repeated, absent or a prefix.
      const std::size_t count = static_cast<std::size_t>(round % 30);
      const std::string what =
          "order " + std::to_string(static_cast<int>(order)) + ", round " + std::to_string(round);
      load_store(dir, random_dates(random, count, order, round % 2 == 0 ? 3 : 2));
      expect_look_ups_as_scanned(what);
    }
  }
  reset_globals();
  clear_readings();
}

// Merges into loaded tables in every order, each merge checked against the scanned merge and
// followed by every look-up, until the table is full and readings fall out or are dropped.
TEST(StoreLookUp, MergesAndFindsWhatTheScanDoesAsTheTableChanges) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  std::mt19937 random(1546300800);
  for (const Order order : {Order::kNewestFirst, Order::kShuffled, Order::kNewestFirstButOne}) {
    for (int round = 0; round < 6; ++round) {
      load_store(dir, random_dates(random, static_cast<std::size_t>(round * 3), order, 3));
      std::vector<std::string> expected = table_dates();
      for (const std::string& date : random_dates(random, 40, Order::kShuffled, 3)) {
        scanned_merge(expected, date);
        RREC reading;
        INITRREC(reading);
        PARSEINTORREC(reading, store_line(date, 0), true);
        INSERTINFOORDERED(reading);
        ASSERT_EQ(table_dates(), expected) << "after merging \"" << date << "\"";
        expect_look_ups_as_scanned("after merging \"" + date + "\"");
      }
    }
  }
  reset_globals();
  clear_readings();
}

// Five digits with leading zeros.
std::string padded(int number) {
  std::string digits = std::to_string(number);
  return std::string(5 - digits.size(), '0') + digits;
}

// Full tables: a newer reading pushes the oldest out, which may be the one reading out of order.
TEST(StoreLookUp, FullTablesInAndOutOfOrderAgreeWithTheScan) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  std::mt19937 random(2026);
  std::vector<std::string> in_order;
  for (int i = kMaxReadings; i >= 1; --i)
    in_order.push_back(padded(i * 2));
  std::vector<std::string> last_misplaced = in_order;
  last_misplaced.back() = "99999";
  std::vector<std::string> shuffled = in_order;
  std::shuffle(shuffled.begin(), shuffled.end(), random);
  for (const auto& dates : {in_order, last_misplaced, shuffled}) {
    load_store(dir, dates);
    std::vector<std::string> expected = dates;
    for (const std::string date : {"02001", "02001", "00001", "01001", "00003", "99999", "03000"}) {
      scanned_merge(expected, date);
      RREC reading;
      INITRREC(reading);
      PARSEINTORREC(reading, store_line(date, 1), true);
      INSERTINFOORDERED(reading);
      ASSERT_EQ(table_dates(), expected) << "after merging \"" << date << "\"";
      for (const std::string wanted : {"", "00000", "00001", "00002", "01000", "01001", "02000",
                                       "02001", "02002", "99999", "\xFF"}) {
        std::string expected_trace;
        const uint16_t slot = scanned_slot(expected, wanted, expected_trace);
        CaptureStdout out;
        ASSERT_EQ(FINDREADING(wanted), slot) << "\"" << wanted << "\" after \"" << date << "\"";
        ASSERT_EQ(out.text(), expected_trace);
      }
    }
  }
  reset_globals();
  clear_readings();
}

}  // namespace
}  // namespace vantora
