/*
 * Turns the gathered figures into short English phrases: several problem messages, the words and
 * script keys of a claim's fate, and ages, lags and local times. The message builders pass file
 * names through shown_name and leave durations to age_text or lag_text, so the form of a duration
 * is set in one place. fields_set_by stands apart: it runs GETPENDING on two probe records to
 * learn which fields a pending line covers. No state is kept between calls, yet local times follow
 * the process's time zone.
 */
#include "status/problems.h"

#include <algorithm>
#include <ctime>

#include "pending.h"
#include "record.h"
#include "trace.h"

namespace vantora::status {

namespace {

// The names of the fields in line order (record.h), as the instruction language calls them.
constexpr std::array<const char*, kLineOrder.size()> kFieldNames = {
    "date", "condition", "Te", "BP", "tendency", "DP", "RH", "Vs", "WB",
    "Wn",   "WG",        "Hx", "WC", "AQ",       "Pr", "Su", "PU"};

// Pads only 0 to 9, which suits the caller's minutes % 60: 125 minutes become 2 h and 5, shown as
// "2 h 05 min".
std::string two_digits(std::int64_t n) {
  return (n < 10 ? "0" : "") + std::to_string(n);
}

}  // namespace

std::string stale_message(const StationFigures& figures, std::size_t count, int minutes,
                          std::int64_t now) {
  return std::to_string(count) + (count == 1 ? " waiting file" : " waiting files") +
         " older than " + std::to_string(minutes) + " minutes; the oldest, " +
         shown_name(figures.longest_waiting.name) + ", is " +
         age_text(now - figures.longest_waiting.modified) + " old";
}

std::string silent_message(const StationFigures& figures, int minutes, std::int64_t now) {
  // The silence counts from observed in both cases; dated only decides whether the message quotes
  // the observation's own date or the file's change time.
  const Moment& newest = figures.newest_observation;
  return "Silent for " + age_text(now - newest.observed) + ", more than " +
         std::to_string(minutes) + " minutes: the newest observation, " + shown_name(newest.name) +
         (newest.dated ? ", is dated " + shown_name(newest.RDT)
                       : ", is undated; its file changed at " + local_time_text(newest.modified));
}

std::string lock_held_message(const DirectoryFigures& figures) {
  return "A run has held the lock for " + age_text(figures.now - figures.lock_held_since) +
         ", more than " + std::to_string(figures.lock_held_minutes) + " minutes: process " +
         std::to_string(figures.lock_holder) + ", started at " +
         local_time_text(figures.lock_held_since);
}

std::string stranded_message(const ClaimFigure& claim) {
  if (claim.fate == ClaimFate::kStaysUnused)
    return "Stranded claim " + shown_name(claim.name) +
           ": its observation is gone and a newer pending file is there; it stays unused";
  return "Stranded claim " + shown_name(claim.name) +
         ": its observation is gone; the next run makes it the pending file again";
}

std::string journal_damaged_message(const std::string& name,
                                    const std::vector<std::size_t>& lines) {
  constexpr std::size_t kNamed = 10;
  std::string text =
      "Journal damaged: " + shown_name(name) + (lines.size() == 1 ? ", line " : ", lines ");
  // With 2 lines all are named and the last joins with " and ": "5 and 9". With 12 only ten are
  // named, so the tenth still takes a comma and the text ends in " and 2 more".
  const std::size_t named = std::min(lines.size(), kNamed);
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0)
      text += i + 1 == named && named == lines.size() ? " and " : ", ";
    text += std::to_string(lines[i]);
  }
  if (lines.size() > named)
    text += " and " + std::to_string(lines.size() - named) + " more";
  return text;
}

std::string journal_unknown_message(const std::string& name) {
  return "Journal of an unknown format or version: " + shown_name(name) +
         "; its records are not read";
}

std::string donor_lag_message(const JournalFigures& journal, int minutes) {
  return "The newest handled observation, " + shown_name(journal.output) +
         ", used a donor reading " + lag_text(journal.donor_lag_minutes) +
         " older than itself, more than " + std::to_string(minutes) + " minutes (donor " +
         shown_name(journal.donor) + ")";
}

std::string fate_words(ClaimFate fate) {
  switch (fate) {
    case ClaimFate::kStays:
      return "in flight: its observation still waits";
    case ClaimFate::kRemoved:
      return "spent: its observation is written; the next run removes it";
    case ClaimFate::kBecomesPending:
      return "stranded: the next run makes it the pending file again";
    case ClaimFate::kStaysUnused:
      return "stranded: a newer pending file is there; it stays unused";
  }
  // Reached only by a value outside the enumerators; with no default case, compilers can warn when
  // a new fate lacks its words.
  return "";
}

std::string fate_key(ClaimFate fate) {
  switch (fate) {
    case ClaimFate::kStays:
      return "in_flight";
    case ClaimFate::kRemoved:
      return "spent";
    case ClaimFate::kBecomesPending:
      return "stranded";
    case ClaimFate::kStaysUnused:
      return "stranded_unused";
  }
  return "";
}

std::string age_text(std::int64_t seconds) {
  // A time ahead of the clock counts as no age at all. The divisions below truncate, so 3599 s is
  // "59 min", and from one day on the minutes are dropped.
  if (seconds < 0)
    seconds = 0;
  if (seconds < 60)
    return std::to_string(seconds) + " s";
  const std::int64_t minutes = seconds / 60;
  if (minutes < 60)
    return std::to_string(minutes) + " min";
  const std::int64_t hours = minutes / 60;
  if (hours < 24)
    return std::to_string(hours) + " h " + two_digits(minutes % 60) + " min";
  return std::to_string(hours / 24) + " d " + std::to_string(hours % 24) + " h";
}

std::string lag_text(std::int64_t minutes) {
  // Values under 60 go out as they are, since age_text would turn a negative lag into "0 s"; 95
  // minutes pass on as 5700 s and read "1 h 35 min".
  return minutes < 60 ? std::to_string(minutes) + " min" : age_text(minutes * 60);
}

std::string local_time_text(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  // localtime_r fails when the year does not fit its field; the plain count of seconds is then
  // shown.
  if (::localtime_r(&t, &local) == nullptr)
    return std::to_string(seconds);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
  return text;
}

std::vector<std::string> fields_set_by(const std::string& pending_line) {
  // A field is set when the observation's own value no longer shows through: laid over two
  // observations that differ in every field, the line leaves that field the same in both.
  RREC one;
  RREC other;
  for (std::string RREC::*field : kLineOrder) {
    // The two probes must differ in each field, or an untouched field would compare equal and be
    // reported as set.
    one.*field = "\x01";
    other.*field = "\x02";
  }
  GETPENDING(pending_line, one);
  GETPENDING(pending_line, other);
  std::vector<std::string> set;
  // Starts at the condition, so the date is never reported as set. kFieldNames shares the index,
  // so its order must follow kLineOrder.
  for (std::size_t i = kConditionColumn; i < kLineOrder.size(); ++i) {
    if (one.*kLineOrder[i] == other.*kLineOrder[i])
      set.emplace_back(kFieldNames[i]);
  }
  return set;
}

std::string problem_line(const Problem& problem) {
  if (problem.code.empty())
    return problem.message;
  return shown_name(problem.code) + ": " + problem.message;
}

}  // namespace vantora::status
