// The words of vantora-status: problems as they go to standard error, ages and times as the
// reports show them, and the fields a pending line sets.
#ifndef VANTORA_APP_STATUS_PROBLEMS_H
#define VANTORA_APP_STATUS_PROBLEMS_H

#include <cstdint>
#include <string>
#include <vector>

#include "status/figures.h"

namespace vantora::status {

// "3 waiting files older than 120 minutes; the oldest, NAME, is 2 h 05 min old": count files
// waited longer than minutes, the one that has waited longest named. Here and in every message,
// names are shown as the trace shows them (shown_name).
std::string stale_message(const StationFigures& figures, std::size_t count, int minutes,
                          std::int64_t now);

// "Silent for 3 d 2 h, more than 60 minutes: the newest observation, NAME, is dated
// 2019-07-14 10:00" (or "... is undated; its file changed at 2019-07-14 10:00").
std::string silent_message(const StationFigures& figures, int minutes, std::int64_t now);

// "A run has held the lock for 3 h 00 min, more than 60 minutes: process 1234, started at
// 2019-07-14 07:26".
std::string lock_held_message(const DirectoryFigures& figures);

// "Stranded claim NAME: its observation is gone; the next run makes it the pending file again".
std::string stranded_message(const ClaimFigure& claim);

// "Journal damaged: NAME, lines 5 and 9": lines that fail their check with sound lines after them,
// which no run cuts; at most ten are named, the rest counted.
std::string journal_damaged_message(const std::string& name, const std::vector<std::size_t>& lines);

// "Journal of an unknown format or version: NAME; its records are not read".
std::string journal_unknown_message(const std::string& name);

// "The newest handled observation, NAME, used a donor reading 1 h 35 min older than itself,
// more than 60 minutes (donor YOW)".
std::string donor_lag_message(const JournalFigures& journal, int minutes);

// What a claim's fate means, in a few words: "in flight", "stranded", ...
std::string fate_words(ClaimFate fate);
// The same as one word for scripts: "in_flight", "stranded", "spent", "stranded_unused".
std::string fate_key(ClaimFate fate);

// An age in seconds as "45 s", "12 min", "2 h 05 min", "3 d 4 h".
std::string age_text(std::int64_t seconds);

// A donor lag in minutes as "35 min", "1 h 35 min", "2 d 3 h" (a negative one as "-5 min").
std::string lag_text(std::int64_t minutes);

// A time as local "2026-12-25 09:40".
std::string local_time_text(std::int64_t seconds);

// The fields a pending line sets, by the rule the jobs lay it over an observation with, named
// as the instruction language names them ("Te", "RH"; "condition", "tendency", "AQ", "PU").
std::vector<std::string> fields_set_by(const std::string& pending_line);

// The problem's line for standard error, to be signed "vantora-status: ": "CODE: MESSAGE", the
// code shown as the trace shows names (the message shows its names so already).
std::string problem_line(const Problem& problem);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_PROBLEMS_H
