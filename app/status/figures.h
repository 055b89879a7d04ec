// What vantora-status knows of a station directory: the figures of each station, the
// directory's own (its lock, the temporaries of killed runs) and the problems found, each with
// its weight. Every report (the text, JSON, metrics and the page) is written from these alone.
#ifndef VANTORA_APP_STATUS_FIGURES_H
#define VANTORA_APP_STATUS_FIGURES_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pending.h"

namespace vantora::status {

// A file and its modification time, seconds since the epoch.
struct Moment {
  std::string name;
  std::int64_t modified = 0;
};

// The data a page plots, in the order of kPlotted.
constexpr std::size_t kPlottedData = 4;

// One observation or reading as plotted: its date and time as written, the same as wall-clock
// seconds (the date read as if it were UTC; false when the date cannot be read), and its values
// (missing where the field is not whole-number text as the jobs read it: "nil", "12.5", "inf").
struct PlotPoint {
  std::string RDT;
  bool timed = false;
  std::int64_t wall = 0;
  std::array<bool, kPlottedData> has{};
  std::array<double, kPlottedData> value{};
};

// Reads a record's date field, "2019-07-14 10:00" (seconds optional; any separators), as
// wall-clock seconds.
bool wall_seconds(const std::string& RDT, std::int64_t& wall);

struct ClaimFigure {
  std::string name;         // the claim
  std::string observation;  // the waiting observation it was made for
  ClaimFate fate = ClaimFate::kStays;
};

struct StationFigures {
  std::string code;
  // Waiting observation files.
  std::size_t waiting = 0;
  Moment oldest_waiting;
  Moment newest_waiting;
  std::size_t stale = 0;       // older than the stale limit
  std::size_t unreadable = 0;  // not regular files, or files that cannot be read
  // Handled ".txt" files.
  std::size_t handled = 0;
  Moment newest_handled;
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
};

enum class Weight { kWarning = 1, kCritical = 2 };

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
  int worst_more = 0;

  void add(Weight weight, const std::string& code, std::string kind, std::string file,
           std::string message);
  std::size_t count() const { return listed.size() + more; }
};

struct DirectoryFigures {
  std::string path;
  std::int64_t now = 0;  // seconds since the epoch
  int stale_minutes = 120;
  bool listed = true;
  bool lock_known = true;
  bool lock_held = false;
  // The layer's temporaries: left by killed runs, or being written while a run holds the lock.
  std::size_t temporaries = 0;
  std::vector<std::string> temporary_names;  // the first few
  std::vector<StationFigures> stations;      // by code
  std::string donor;                         // the store drawn beside each station's plots
  std::vector<PlotPoint> donor_points;
  bool donor_present = false;
  Problems problems;
};

// Exit status by the monitoring-plugin convention: 0 all well, 1 warning, 2 critical.
int exit_status(const DirectoryFigures& figures);

struct GatherOptions {
  // The stations shown; none: every station with waiting files, a store, a pending file or claims.
  std::vector<std::string> codes;
  int stale_minutes = 120;
  bool plots = false;  // gather the points of the page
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
