// The metrics exposition format, as a textfile collector reads it: each metric's "# HELP" and
// "# TYPE" once, then a sample per station; times as Unix timestamps or seconds.
#include <ctime>

#include "status/escape.h"
#include "status/pieces.h"
#include "status/problems.h"
#include "status/reports.h"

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

std::string sample(const char* name, const std::string& labels, double value) {
  return std::string("vantora_") + name + (labels.empty() ? "" : "{" + labels + "}") + " " +
         number(value) + "\n";
}

std::string station_label(const StationFigures& s) {
  return "station=\"" + metric_label(s.code) + "\"";
}

// A store's date as a Unix timestamp, the date taken as local time.
bool timestamp_of(const std::string& RDT, double& value) {
  std::int64_t wall = 0;
  if (!wall_seconds(RDT, wall))
    return false;
  const std::time_t t = static_cast<std::time_t>(wall);
  std::tm parts{};
  if (::gmtime_r(&t, &parts) == nullptr)
    return false;
  parts.tm_isdst = -1;
  value = static_cast<double>(std::mktime(&parts));
  return true;
}

std::size_t claims_in(const StationFigures& s, ClaimFate fate) {
  std::size_t n = 0;
  for (const ClaimFigure& c : s.claims)
    n += c.fate == fate;
  return n;
}

using S = StationFigures;
using D = DirectoryFigures;

bool when(bool has, double value, double& v) {
  v = value;
  return has;
}

// A gauge with one sample per station that has the figure (value returns false without one).
struct PerStation {
  const char* name;
  const char* help;
  bool (*value)(const D& d, const S& s, double& v);
};

constexpr PerStation kPerStation[] = {
    {"waiting_files", "Waiting observation files.",
     [](const D&, const S& s, double& v) { return when(true, s.waiting, v); }},
    {"waiting_stale_files", "Waiting files older than the stale limit.",
     [](const D&, const S& s, double& v) { return when(true, s.stale, v); }},
    {"waiting_unreadable_files", "Waiting files that cannot be read.",
     [](const D&, const S& s, double& v) { return when(true, s.unreadable, v); }},
    {"waiting_oldest_age_seconds", "Age of the oldest waiting file.",
     [](const D& d, const S& s, double& v) {
       return when(s.waiting > 0, d.now - s.oldest_waiting.modified, v);
     }},
    {"waiting_oldest_timestamp_seconds", "Modification time of the oldest waiting file.",
     [](const D&, const S& s, double& v) {
       return when(s.waiting > 0, s.oldest_waiting.modified, v);
     }},
    {"waiting_newest_timestamp_seconds", "Modification time of the newest waiting file.",
     [](const D&, const S& s, double& v) {
       return when(s.waiting > 0, s.newest_waiting.modified, v);
     }},
    {"handled_files", "Handled observation files.",
     [](const D&, const S& s, double& v) { return when(true, s.handled, v); }},
    {"handled_newest_timestamp_seconds", "Modification time of the newest handled file.",
     [](const D&, const S& s, double& v) {
       return when(s.handled > 0, s.newest_handled.modified, v);
     }},
    {"store_present", "1 when the station has a store file.",
     [](const D&, const S& s, double& v) { return when(true, s.store_present, v); }},
    {"store_damaged", "1 when the store is damaged or cannot be read.",
     [](const D&, const S& s, double& v) {
       return when(true, s.store_damaged || !s.store_readable, v);
     }},
    {"store_readings", "Readings in the store.",
     [](const D&, const S& s, double& v) { return when(true, s.readings, v); }},
    {"store_newest_reading_timestamp_seconds",
     "Date and time of the newest reading, as local time.",
     [](const D&, const S& s, double& v) {
       return s.readings > 0 && timestamp_of(s.newest_reading, v);
     }},
    {"store_oldest_reading_timestamp_seconds",
     "Date and time of the oldest reading, as local time.",
     [](const D&, const S& s, double& v) {
       return s.readings > 0 && timestamp_of(s.oldest_reading, v);
     }},
    {"pending_present", "1 when manual readings are pending.",
     [](const D&, const S& s, double& v) { return when(true, s.pending, v); }},
    {"pending_fields", "Fields the pending readings set.",
     [](const D&, const S& s, double& v) {
       return when(true, static_cast<double>(s.pending_fields.size()), v);
     }},
};
constexpr std::size_t kGauges = std::size(kPerStation);

// The claims of a station, a sample per state.
std::string claims_samples(const S& s) {
  std::string out;
  for (const ClaimFate fate : {ClaimFate::kStays, ClaimFate::kRemoved, ClaimFate::kBecomesPending,
                               ClaimFate::kStaysUnused})
    out += sample("claims", station_label(s) + ",state=\"" + fate_key(fate) + "\"",
                  static_cast<double>(claims_in(s, fate)));
  return out;
}

// The directory's own figures.
std::string directory_samples(const D& d) {
  return head("lock_held", "1 when a run holds the directory's lock.") +
         sample("lock_held", "", d.lock_held) +
         head("temporaries", "Temporaries of the program's writes in the directory.") +
         sample("temporaries", "", static_cast<double>(d.temporaries)) +
         head("status", "0 all well, 1 warning, 2 critical.") +
         sample("status", "", exit_status(d)) +
         head("status_timestamp_seconds", "When the status was taken.") +
         sample("status_timestamp_seconds", "", static_cast<double>(d.now));
}

}  // namespace

ContentPieces metrics_report(const DirectoryFigures& d) {
  // For each gauge of kPerStation and then the claims: the head, then a piece per station; the
  // directory's figures last.
  return gathered(
      [&d, metric = std::size_t{0}, station = std::size_t{0}](std::string& piece) mutable {
        piece.clear();
        while (piece.empty() && metric <= kGauges) {
          if (station == 0)
            piece = metric < kGauges ? head(kPerStation[metric].name, kPerStation[metric].help)
                                     : head("claims", "Claims of pending readings, by state.");
          if (station < d.stations.size()) {
            const S& s = d.stations[station++];
            if (metric == kGauges) {
              piece += claims_samples(s);
            } else if (double v = 0; kPerStation[metric].value(d, s, v)) {
              piece += sample(kPerStation[metric].name, station_label(s), v);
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
