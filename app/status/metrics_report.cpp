// The metrics exposition format, as a textfile collector reads it: each metric's "# HELP" and
// "# TYPE" once, then a sample per station; times as Unix timestamps or seconds.
#include <ctime>

#include "status/escape.h"
#include "status/problems.h"
#include "status/reports.h"

namespace vantora::status {

namespace {

// Builds the whole text in memory. For each metric head() must come first and its samples directly
// after it, because the format wants a metric's lines together; per_station() does both. The
// figures are held by reference and must outlive the object.
class Metrics {
 public:
  explicit Metrics(const DirectoryFigures& d) : d_(d) {}

  // A gauge with one sample per station that has the figure (value returns false without one).
  template <typename Value>
  void per_station(const char* name, const char* help, Value value) {
    // The head is written even when no station turns out to have a sample.
    head(name, help);
    for (const StationFigures& s : d_.stations) {
      double v = 0;
      if (value(s, v))
        sample(name, "station=\"" + metric_label(s.code) + "\"", v);
    }
  }
  // Both lines get the "vantora_" prefix here, as sample() adds it too, so callers pass the bare
  // name and must use the same one in both.
  void head(const char* name, const char* help) {
    out_ += std::string("# HELP vantora_") + name + " " + help + "\n# TYPE vantora_" + name +
            " gauge\n";
  }
  // The labels come ready made, with their values quoted and escaped by the caller; an empty
  // string leaves out the braces, as the figures of the directory need.
  void sample(const char* name, const std::string& labels, double value) {
    out_ += std::string("vantora_") + name + (labels.empty() ? "" : "{" + labels + "}") + " " +
            number(value) + "\n";
  }
  std::string text() const { return out_; }

 private:
  static std::string number(double v) {
    // std::to_string writes a double with six decimals, so whole values go through an integer: 3
    // gives "3", while 2.5 gives "2.500000". The value must fit a long long, as the conversion is
    // undefined otherwise.
    const auto whole = static_cast<long long>(v);
    return static_cast<double>(whole) == v ? std::to_string(whole) : std::to_string(v);
  }
  const DirectoryFigures& d_;
  std::string out_;
};

// A store's date as a Unix timestamp, the date taken as local time.
bool timestamp_of(const std::string& RDT, double& value) {
  // wall_seconds() reads the date as if it were UTC. gmtime_r turns that back into the same
  // calendar parts, and mktime then reads them as local time: 10:00 in a zone two hours ahead of
  // UTC becomes the timestamp of 08:00 UTC.
  std::int64_t wall = 0;
  if (!wall_seconds(RDT, wall))
    return false;
  const std::time_t t = static_cast<std::time_t>(wall);
  std::tm parts{};
  if (::gmtime_r(&t, &parts) == nullptr)
    return false;
  // gmtime_r sets this to 0, which would claim standard time and put summer dates off by the
  // daylight saving shift; -1 lets mktime find out for the date.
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

}  // namespace

std::string metrics_report(const DirectoryFigures& d) {
  Metrics m(d);
  using S = StationFigures;
  // Sets the value in either case and lets the flag decide whether a sample is written. A time
  // taken from an unset moment is therefore harmless, as it is dropped when the flag is false.
  const auto when = [](bool has, double value, double& v) {
    v = value;
    return has;
  };
  m.per_station("waiting_files", "Waiting observation files.",
                [](const S& s, double& v) { return (v = s.waiting, true); });
  m.per_station("waiting_stale_files", "Waiting files older than the stale limit.",
                [](const S& s, double& v) { return (v = s.stale, true); });
  m.per_station("waiting_unreadable_files", "Waiting files that cannot be read.",
                [](const S& s, double& v) { return (v = s.unreadable, true); });
  m.per_station("waiting_oldest_age_seconds", "Age of the oldest waiting file.",
                [&](const S& s, double& v) {
                  return when(s.waiting > 0, d.now - s.oldest_waiting.modified, v);
                });
  m.per_station(
      "waiting_oldest_timestamp_seconds", "Modification time of the oldest waiting file.",
      [&](const S& s, double& v) { return when(s.waiting > 0, s.oldest_waiting.modified, v); });
  m.per_station(
      "waiting_newest_timestamp_seconds", "Modification time of the newest waiting file.",
      [&](const S& s, double& v) { return when(s.waiting > 0, s.newest_waiting.modified, v); });
  m.per_station("handled_files", "Handled observation files.",
                [](const S& s, double& v) { return (v = s.handled, true); });
  m.per_station(
      "handled_newest_timestamp_seconds", "Modification time of the newest handled file.",
      [&](const S& s, double& v) { return when(s.handled > 0, s.newest_handled.modified, v); });
  m.per_station("store_present", "1 when the station has a store file.",
                [](const S& s, double& v) { return (v = s.store_present, true); });
  m.per_station(
      "store_damaged", "1 when the store is damaged or cannot be read.",
      [](const S& s, double& v) { return (v = s.store_damaged || !s.store_readable, true); });
  m.per_station("store_readings", "Readings in the store.",
                [](const S& s, double& v) { return (v = s.readings, true); });
  m.per_station("store_newest_reading_timestamp_seconds",
                "Date and time of the newest reading, as local time.", [](const S& s, double& v) {
                  // The count is tested first, so the date of an empty store is not parsed; a date
                  // that cannot be read also leaves the sample out.
                  return s.readings > 0 && timestamp_of(s.newest_reading, v);
                });
  m.per_station("store_oldest_reading_timestamp_seconds",
                "Date and time of the oldest reading, as local time.", [](const S& s, double& v) {
                  return s.readings > 0 && timestamp_of(s.oldest_reading, v);
                });
  m.per_station("pending_present", "1 when manual readings are pending.",
                [](const S& s, double& v) { return (v = s.pending, true); });
  m.per_station("pending_fields", "Fields the pending readings set.",
                [](const S& s, double& v) { return (v = s.pending_fields.size(), true); });
  // This metric has a second label, the state, so it is written with head() and sample() and not
  // through per_station().
  m.head("claims", "Claims of pending readings, by state.");
  for (const StationFigures& s : d.stations) {
    // A station gets a sample for each of these states, zeros included, so a series falls to 0 and
    // does not vanish when its last claim is settled. A new ClaimFate would have to be added to
    // this list to be reported.
    for (const ClaimFate fate : {ClaimFate::kStays, ClaimFate::kRemoved, ClaimFate::kBecomesPending,
                                 ClaimFate::kStaysUnused})
      m.sample("claims",
               "station=\"" + metric_label(s.code) + "\",state=\"" + fate_key(fate) + "\"",
               static_cast<double>(claims_in(s, fate)));
  }
  m.head("lock_held", "1 when a run holds the directory's lock.");
  // Also 0 when the lock could not be tested; that case raises a warning, which shows in the
  // status metric below.
  m.sample("lock_held", "", d.lock_held);
  m.head("temporaries", "Temporaries of the program's writes in the directory.");
  m.sample("temporaries", "", static_cast<double>(d.temporaries));
  m.head("status", "0 all well, 1 warning, 2 critical.");
  // The same number as the program's exit status for these figures, problems beyond the listed
  // ones included.
  m.sample("status", "", exit_status(d));
  m.head("status_timestamp_seconds", "When the status was taken.");
  m.sample("status_timestamp_seconds", "", static_cast<double>(d.now));
  return m.text();
}

}  // namespace vantora::status
