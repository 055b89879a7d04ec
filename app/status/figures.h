// What vantora-status knows of a station directory: the figures of each station, the
// directory's own (its lock, the temporaries of killed runs) and the problems found, each with
// its weight. Every report (the text, JSON, metrics and the page) is written from these alone.
#ifndef VANTORA_APP_STATUS_FIGURES_H
#define VANTORA_APP_STATUS_FIGURES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "pending.h"

namespace vantora::status {

// A file and its modification time, seconds since the epoch; for an observation file, also the
// date of its line (the first field, as the jobs read it) and the time that date names, read as
// a local time in the process's zone (TZ), or the file's modification time where the line has no
// date that reads ("dated" false). "Newest" and "oldest" observations go by observed.
struct Moment {
  Moment() = default;
  // An undated file: observed is its modification time.
  Moment(std::string name_, std::int64_t modified_)
      : name(std::move(name_)), modified(modified_), observed(modified_) {}

  std::string name;
  std::int64_t modified = 0;
  std::string RDT;            // the line's date as written ("" where there is no line)
  bool dated = false;         // observed is the line's date; else it is the modification time
  std::int64_t observed = 0;  // seconds since the epoch
};

// local_date_seconds (status/local_time.h) reads a line's date in the process's zone (TZ).

// The data a page plots, in the order of kPlotted.
constexpr std::size_t kPlottedData = 4;

// Where a plotted value came from, by the journal's record of the observation: measured (or
// nothing recorded), taken from the donor, computed again from other fields (dew point, humidex,
// wind chill), or set by the pending manual readings.
enum class ValueSource { kMeasured, kDonor, kRecomputed, kManual };

// One observation or reading as plotted: its date and time as written, the same as wall-clock
// seconds (the date read as if it were UTC; false when the date cannot be read), and its values
// (missing where the field is not whole-number text as the jobs read it: "nil", "12.5", "inf"),
// each with its source. An observation's point names its file, by which the journal tells its
// record.
struct PlotPoint {
  std::string RDT;
  bool timed = false;
  std::int64_t wall = 0;
  std::array<bool, kPlottedData> has{};
  std::array<double, kPlottedData> value{};
  std::array<ValueSource, kPlottedData> source{};
  std::string file;  // "" for a store's reading
};

// Reads a record's date field, "2019-07-14 10:00" (seconds optional; any separators), as
// wall-clock seconds.
bool wall_seconds(const std::string& RDT, std::int64_t& wall);

struct ClaimFigure {
  std::string name;         // the claim
  std::string observation;  // the waiting observation it was made for
  ClaimFate fate = ClaimFate::kStays;
};

// What a station's journals tell: those of this month and the last (UTC) that are there, oldest
// first, read by the journal's reader.
struct JournalFigures {
  std::vector<std::string> names;
  std::size_t records = 0;  // sound records read
  bool unreadable = false;  // one of them cannot be read
  bool damaged = false;     // one of them has damaged lines, or a header this reader does not know
  // The record whose output is the newest handled observation: the latest process or
  // inject-only record by time, or a replay of its file written after it. The observation, the
  // run of that record, its donor, and the age of the donor reading it used (none where it used
  // none, inject-only, or its date does not read).
  bool processed = false;
  std::string output;
  std::string time;
  std::string handled_time;  // the run that handled the observation: it orders them
  std::string donor;
  bool has_donor_lag = false;
  std::int64_t donor_lag_minutes = 0;
  bool donor_lag_long = false;  // past the donor lag limit
};

struct StationFigures {
  std::string code;
  // Waiting observation files.
  std::size_t waiting = 0;
  Moment oldest_waiting;           // by observed
  Moment newest_waiting;           // by observed
  Moment longest_waiting;          // by modification time: the file that has waited longest
  std::size_t stale = 0;           // waited longer than the stale limit (by modification time)
  std::size_t stale_critical = 0;  // of those, waited longer than the critical limit
  std::size_t unreadable = 0;      // not regular files, or files that cannot be read
  // Handled ".txt" files.
  std::size_t handled = 0;
  Moment newest_handled;  // by observed
  // The newest observation, waiting or handled, by observed (has_observation false where the
  // station has no observation file); silent when older than the silent limit. verdict is the
  // station's worst weight among the problems of its code (0 where it has none).
  bool has_observation = false;
  Moment newest_observation;
  bool silent = false;
  int verdict = 0;
  // The store.
  bool store_present = false;
  bool store_readable = true;
  bool store_damaged = false;
  std::size_t readings = 0;
  std::string newest_reading;  // the greatest and smallest date, as written
  std::string oldest_reading;
  // The pending manual readings: from the pending file, or from the claim that the next run
  // makes the pending file again.
  bool pending = false;
  bool pending_readable = true;
  std::string pending_source;
  std::vector<std::string> pending_fields;  // the fields the readings set
  std::string pending_goes_to;              // the observation the next run gives them to
  bool pending_being_written = false;       // a run now leaves them for a later observation
  // Claims, in the order the next run settles them.
  std::vector<ClaimFigure> claims;
  std::size_t claims_not_listed = 0;
  // For the page (the first kMaxPlottedStations stations only): the newest handled observations
  // by date, oldest first, and the store's readings, oldest first.
  bool plotted = false;
  std::vector<PlotPoint> observations;
  std::size_t observations_untimed = 0;
  std::vector<PlotPoint> store_points;
  JournalFigures journal;
};

// A problem's weight; its value is the exit status it calls for. kUnknown is a station that
// cannot be judged (a code given with no file of any kind) or a directory with no station.
enum class Weight { kWarning = 1, kCritical = 2, kUnknown = 3 };

// How bad an exit status is, for choosing the worst: 0 OK < 1 WARNING < 3 UNKNOWN < 2 CRITICAL,
// so that a typed code does not hide a critical station.
int badness(int status);
// The worse of two exit statuses by badness.
int worse_status(int a, int b);

// One problem, one line on standard error: "vantora-status: CODE: MESSAGE", or without the code
// for a problem of the directory. The message shows its names as the trace does (shown_name).
// For scripts, its kind as one word ("waiting_stale", "store_damaged", ...) and the file it is
// about, as named in the directory ("" where it is about no one file).
struct Problem {
  Weight weight = Weight::kWarning;
  std::string code;
  std::string kind;
  std::string file;
  std::string message;
};

// The problems found: the first kMaxProblems listed, the others only counted, with the weight
// of the worst of them, so that a directory of unreadable files cannot fill the memory.
struct Problems {
  std::vector<Problem> listed;
  std::size_t more = 0;
  int worst_more = 0;  // an exit status, the worst (worse_status) of those not listed
  // Each station's worst (worse_status), of every problem added, listed or not; a station
  // without problems is not in it.
  std::map<std::string, int> worst_by_station;

  void add(Weight weight, const std::string& code, std::string kind, std::string file,
           std::string message);
  std::size_t count() const { return listed.size() + more; }
};

struct DirectoryFigures {
  std::string path;
  std::int64_t now = 0;  // seconds since the epoch
  int stale_minutes = 120;
  int silent_minutes = 60;
  int critical_minutes = 0;  // 0: no critical limit
  int lock_held_minutes = 60;
  int donor_lag_minutes = 60;
  bool listed = true;
  bool lock_known = true;
  bool lock_held = false;
  // The run holding the lock, from the kernel's table of locks (/proc/locks): its process id
  // (0 where unknown) and its process's start, seconds since the epoch (0 where unknown). The
  // lock was taken at or after that start: held_since bounds the time it has been held.
  std::int64_t lock_holder = 0;
  std::int64_t lock_held_since = 0;
  bool lock_held_long = false;  // by a process older than the lock limit
  // The layer's temporaries: left by killed runs, or being written while a run holds the lock.
  std::size_t temporaries = 0;
  std::vector<std::string> temporary_names;  // the first few
  std::vector<StationFigures> stations;      // by code
  std::string donor;                         // the store drawn beside each station's plots
  std::vector<PlotPoint> donor_points;
  bool donor_present = false;
  Problems problems;
};

// Exit status by the monitoring-plugin convention: 0 all well, 1 warning, 2 critical, 3 unknown;
// the worst (worse_status) of the problems'.
int exit_status(const DirectoryFigures& figures);

// A station's verdict: the worst (worse_status) weight of the problems of its code, listed or
// not (Problems::worst_by_station); 0 where it has none.
int station_verdict(const Problems& problems, const std::string& code);

// An observation file's Moment from its first line ("" where it has none).
Moment moment_of(const std::string& name, std::int64_t modified, const std::string& line);

struct GatherOptions {
  // The stations shown; none: every station with an observation file (waiting or handled), a
  // store, a pending file, claims or a journal of the months read.
  std::vector<std::string> codes;
  int stale_minutes = 120;
  int silent_minutes = 60;
  int critical_minutes = 0;  // 0: none
  int lock_held_minutes = 60;
  int donor_lag_minutes = 60;  // a donor reading older than the observation by more is a warning
  bool plots = false;          // gather the points of the page
  std::size_t points = 200;
  std::string donor;
};

// Gathers the figures of the working directory, changing nothing in it.
DirectoryFigures gather_figures(const GatherOptions& options);

// At most this many stations, claims (of all stations), temporaries' names and problems are kept.
constexpr std::size_t kMaxStations = 1000;
constexpr std::size_t kMaxClaims = 1000;
constexpr std::size_t kMaxTemporaryNames = 20;
constexpr std::size_t kMaxProblems = 1000;
// The page plots at most this many stations (and their stores).
constexpr std::size_t kMaxPlottedStations = 20;

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_FIGURES_H
