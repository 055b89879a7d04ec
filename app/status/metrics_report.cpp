// The metrics exposition format, as a textfile collector reads it: each metric's "# HELP" and
// "# TYPE" once, then a sample per station. Every sample carries the directory's label, so that
// the files of any number of directories share one textfile directory without two series alike.
// Times are Unix timestamps, never ages, so that a file left by a job that has stopped still
// tells the truth; the time left since is the monitoring system's to compute.
#include <map>

#include "status/escape.h"
#include "status/local_time.h"
#include "status/pieces.h"
#include "status/problems.h"
#include "status/reports.h"
#include "status/station_status.h"
#include "status/version.h"

namespace vantora::status {

namespace {

std::string number(double v) {
  const auto whole = static_cast<long long>(v);
  return static_cast<double>(whole) == v ? std::to_string(whole) : std::to_string(v);
}

std::string head(const char* name, const char* help) {
  return std::string("# HELP vantora_") + name + " " + help + "\n# TYPE vantora_" + name +
         " gauge\n";
}

std::string label(const char* name, const std::string& value) {
  return std::string(",") + name + "=\"" + metric_label(value) + "\"";
}

// labels: the sample's own, each led by a comma, after the directory's.
std::string sample(const char* name, const DirectoryFigures& d, const std::string& labels,
                   double value) {
  return std::string("vantora_") + name + "{" + label("directory", d.path).substr(1) + labels +
         "} " + number(value) + "\n";
}

std::size_t claims_in(const StationFigures& s, ClaimFate fate) {
  std::size_t n = 0;
  for (const ClaimFigure& c : s.claims)
    n += c.fate == fate;
  return n;
}

using S = StationFigures;
using Statuses = std::map<std::string, int>;

bool when(bool has, double value, double& v) {
  v = value;
  return has;
}

bool local_date(const std::string& RDT, double& v) {
  std::int64_t seconds = 0;
  if (!local_date_seconds(RDT, seconds))
    return false;
  v = static_cast<double>(seconds);
  return true;
}

// A gauge with one sample per station that has the figure (value returns false without one).
struct PerStation {
  const char* name;
  const char* help;
  bool (*value)(const Statuses& statuses, const S& s, double& v);
};

constexpr PerStation kPerStation[] = {
    {"station_status", "The station's status: 0 all well, 1 warning, 2 critical.",
     [](const Statuses& statuses, const S& s, double& v) {
       return when(true, station_status(statuses, s.code), v);
     }},
    {"waiting_files", "Waiting observation files.",
     [](const Statuses&, const S& s, double& v) { return when(true, s.waiting, v); }},
    {"waiting_stale_files", "Waiting files older than the stale limit.",
     [](const Statuses&, const S& s, double& v) { return when(true, s.stale, v); }},
    {"waiting_unreadable_files", "Waiting files that cannot be read.",
     [](const Statuses&, const S& s, double& v) { return when(true, s.unreadable, v); }},
    {"waiting_oldest_timestamp_seconds", "Modification time of the oldest waiting file.",
     [](const Statuses&, const S& s, double& v) {
       return when(s.waiting > 0, s.oldest_waiting.modified, v);
     }},
    {"waiting_newest_timestamp_seconds", "Modification time of the newest waiting file.",
     [](const Statuses&, const S& s, double& v) {
       return when(s.waiting > 0, s.newest_waiting.modified, v);
     }},
    {"handled_files", "Handled observation files.",
     [](const Statuses&, const S& s, double& v) { return when(true, s.handled, v); }},
    {"handled_newest_timestamp_seconds", "Modification time of the newest handled file.",
     [](const Statuses&, const S& s, double& v) {
       return when(s.handled > 0, s.newest_handled.modified, v);
     }},
    {"store_present", "1 when the station has a store file.",
     [](const Statuses&, const S& s, double& v) { return when(true, s.store_present, v); }},
    {"store_damaged", "1 when the store is damaged or cannot be read.",
     [](const Statuses&, const S& s, double& v) {
       return when(true, s.store_damaged || !s.store_readable, v);
     }},
    {"store_readings", "Readings in the store.",
     [](const Statuses&, const S& s, double& v) { return when(true, s.readings, v); }},
    {"store_newest_reading_timestamp_seconds",
     "Date of the newest reading, a local date read in the zone of vantora_time_zone_info.",
     [](const Statuses&, const S& s, double& v) {
       return s.readings > 0 && local_date(s.newest_reading, v);
     }},
    {"store_oldest_reading_timestamp_seconds",
     "Date of the oldest reading, a local date read in the zone of vantora_time_zone_info.",
     [](const Statuses&, const S& s, double& v) {
       return s.readings > 0 && local_date(s.oldest_reading, v);
     }},
    {"pending_present", "1 when manual readings are pending.",
     [](const Statuses&, const S& s, double& v) { return when(true, s.pending, v); }},
    {"pending_fields", "Fields the pending readings set.",
     [](const Statuses&, const S& s, double& v) {
       return when(true, static_cast<double>(s.pending_fields.size()), v);
     }},
    {"donor_lag_seconds",
     "How much older than the newest handled observation its donor reading was, by the journal.",
     [](const Statuses&, const S& s, double& v) {
       return when(s.journal.has_donor_lag, static_cast<double>(s.journal.donor_lag_minutes * 60),
                   v);
     }},
};
constexpr std::size_t kGauges = std::size(kPerStation);

// The claims of a station, a sample per state.
std::string claims_samples(const DirectoryFigures& d, const S& s) {
  std::string out;
  for (const ClaimFate fate : {ClaimFate::kStays, ClaimFate::kRemoved, ClaimFate::kBecomesPending,
                               ClaimFate::kStaysUnused})
    out += sample("claim_files", d, label("station", s.code) + label("state", fate_key(fate)),
                  static_cast<double>(claims_in(s, fate)));
  return out;
}

// The directory's own figures. The lock's sample is left out where the lock cannot be tested.
std::string directory_samples(const DirectoryFigures& d) {
  return head("lock_held", "1 when a run holds the directory's lock.") +
         (d.lock_known ? sample("lock_held", d, "", d.lock_held) : "") +
         head("temporary_files", "Temporaries of the program's writes in the directory.") +
         sample("temporary_files", d, "", static_cast<double>(d.temporaries)) +
         head("status", "The directory's status: 0 all well, 1 warning, 2 critical.") +
         sample("status", d, "", exit_status(d)) +
         head("status_timestamp_seconds", "When the status was taken.") +
         sample("status_timestamp_seconds", d, "", static_cast<double>(d.now)) +
         head("build_info", "The version of vantora-status that took the status.") +
         sample("build_info", d, label("version", kProgramVersion), 1) +
         head("time_zone_info", "The zone (TZ) the local dates of lines and stores are read in.") +
         sample("time_zone_info", d, label("zone", time_zone_name()), 1) +
         head("time_zone_offset_seconds",
              "That zone's offset from UTC when the status was taken.") +
         sample("time_zone_offset_seconds", d, "", static_cast<double>(utc_offset_seconds(d.now)));
}

}  // namespace

ContentPieces metrics_report(const DirectoryFigures& d) {
  // For each gauge of kPerStation and then the claims: the head, then a piece per station; the
  // directory's figures last.
  return gathered([&d, statuses = station_statuses(d.problems), metric = std::size_t{0},
                   station = std::size_t{0}](std::string& piece) mutable {
    piece.clear();
    while (piece.empty() && metric <= kGauges) {
      if (station == 0)
        piece = metric < kGauges ? head(kPerStation[metric].name, kPerStation[metric].help)
                                 : head("claim_files", "Claims of pending readings, by state.");
      if (station < d.stations.size()) {
        const S& s = d.stations[station++];
        if (metric == kGauges) {
          piece += claims_samples(d, s);
        } else if (double v = 0; kPerStation[metric].value(statuses, s, v)) {
          piece += sample(kPerStation[metric].name, d, label("station", s.code), v);
        }
      } else {
        ++metric;
        station = 0;
        if (metric > kGauges)
          piece += directory_samples(d);
      }
    }
    return !piece.empty();
  });
}

}  // namespace vantora::status
