// One JSON document: the format's and the program's versions, the directory's figures, the
// problems, and an object per station. A figure the directory does not have is null, not left
// out; every time is RFC 3339 with its offset, beside the same as Unix seconds.
#include "status/escape.h"
#include "status/local_time.h"
#include "status/pieces.h"
#include "status/problems.h"
#include "status/reports.h"
#include "status/station_status.h"
#include "status/version.h"

namespace vantora::status {

namespace {

// Raised whenever a member changes meaning or goes; members added leave it as it is.
constexpr int kFormatVersion = 2;

// Members of one object, written in order.
class Object {
 public:
  Object& raw(const char* key, const std::string& value) {
    out_ += (out_.empty() ? "{" : ",") + json_string(key) + ":" + value;
    return *this;
  }
  Object& text(const char* key, const std::string& value) { return raw(key, json_string(value)); }
  Object& number(const char* key, std::int64_t value) { return raw(key, std::to_string(value)); }
  Object& flag(const char* key, bool value) { return raw(key, value ? "true" : "false"); }
  std::string done() const { return out_.empty() ? "{}" : out_ + "}"; }
  // The object so far and the key of an array whose items follow, left open.
  std::string open(const char* key) const {
    return (out_.empty() ? "{" : out_ + ",") + json_string(key) + ":[";
  }

 private:
  std::string out_;
};

// Joins what write returns for each item, which must be JSON already. A length above 1 means that
// something follows the bracket, so the comma comes before each item but the first: two items give
// [x,y], none give [].
template <typename Items, typename Write>
std::string array(const Items& items, Write write) {
  std::string out = "[";
  for (const auto& item : items)
    out += (out.size() > 1 ? "," : "") + write(item);
  return out + "]";
}

constexpr const char* kNull = "null";

// A time: RFC 3339, local with its offset, under key, and the same as Unix seconds under
// key + "_unix".
Object& time(Object& object, const std::string& key, std::int64_t seconds) {
  return object.text(key.c_str(), rfc3339_text(seconds)).number((key + "_unix").c_str(), seconds);
}

// A store's date, a local date: as a time, or null for both where it cannot be read.
Object& local_date(Object& object, const std::string& key, const std::string& RDT) {
  std::int64_t seconds = 0;
  if (!local_date_seconds(RDT, seconds))
    return object.raw(key.c_str(), kNull).raw((key + "_unix").c_str(), kNull);
  return time(object, key, seconds);
}

std::string moment(const Moment& m, std::int64_t now) {
  Object object;
  object.text("name", m.name);
  return time(object, "modified", m.modified).number("age_seconds", now - m.modified).done();
}

std::string moment_if(bool has, const Moment& m, std::int64_t now) {
  return has ? moment(m, now) : kNull;
}

std::string names(const std::vector<std::string>& items) {
  return array(items, [](const std::string& n) { return json_string(n); });
}

// The journals of the months read, or null where the station has none; the record of the newest
// handled observation (take_latest_process), or null where they hold none.
std::string journal(const JournalFigures& j) {
  if (j.names.empty())
    return kNull;
  std::string processed = kNull;
  if (j.processed) {
    Object record;
    record.text("output", j.output);
    if (std::int64_t seconds = 0; wall_seconds(j.time, seconds))
      time(record, "time", seconds);
    else
      record.raw("time", kNull).raw("time_unix", kNull);
    processed =
        record.text("donor", j.donor)
            .raw("donor_lag_minutes", j.has_donor_lag ? std::to_string(j.donor_lag_minutes) : kNull)
            .flag("donor_lag_long", j.donor_lag_long)
            .done();
  }
  return Object()
      .raw("files", names(j.names))
      .number("records", static_cast<std::int64_t>(j.records))
      .flag("readable", !j.unreadable)
      .flag("damaged", j.damaged)
      .raw("newest_processed", processed)
      .done();
}

std::string station(const StationFigures& s, int status, std::int64_t now) {
  Object waiting;
  waiting.number("count", s.waiting)
      .number("stale", s.stale)
      .number("unreadable", s.unreadable)
      .raw("oldest", moment_if(s.waiting > 0, s.oldest_waiting, now))
      .raw("newest", moment_if(s.waiting > 0, s.newest_waiting, now));
  Object handled;
  handled.number("count", s.handled).raw("newest", moment_if(s.handled > 0, s.newest_handled, now));
  Object store;
  store.flag("present", s.store_present)
      .flag("readable", s.store_readable)
      .flag("damaged", s.store_damaged)
      .number("readings", s.readings);
  local_date(store, "newest", s.readings > 0 ? s.newest_reading : "");
  local_date(store, "oldest", s.readings > 0 ? s.oldest_reading : "");
  Object pending;
  pending.flag("present", s.pending)
      .raw("readable", !s.pending           ? kNull
                       : s.pending_readable ? "true"
                                            : "false")
      .raw("source", s.pending ? json_string(s.pending_source) : kNull)
      .raw("fields", s.pending ? names(s.pending_fields) : kNull)
      .raw("goes_to", s.pending_goes_to.empty() ? kNull : json_string(s.pending_goes_to));
  const std::string claims = array(s.claims, [](const ClaimFigure& c) {
    return Object()
        .text("name", c.name)
        .text("observation", c.observation)
        .text("state", fate_key(c.fate))
        .done();
  });
  return Object()
      .text("code", s.code)
      .text("status", status_word(status))
      .number("exit_status", status)
      .raw("waiting", waiting.done())
      .raw("handled", handled.done())
      .raw("store", store.done())
      .raw("pending", pending.done())
      .raw("claims", claims)
      .number("claims_not_listed", s.claims_not_listed)
      .raw("journal", journal(s.journal))
      .done();
}

// A problem's weight as the status it gives, in lower case: "warning", "critical".
std::string severity(Weight weight) {
  std::string word = status_word(static_cast<int>(weight));
  for (char& c : word) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return word;
}

std::string problem(const Problem& p) {
  return Object()
      .text("severity", severity(p.weight))
      .text("kind", p.kind)
      .raw("station", p.code.empty() ? kNull : json_string(p.code))
      .raw("file", p.file.empty() ? kNull : json_string(p.file))
      .text("message", p.message)
      .done();
}

}  // namespace

ContentPieces json_report(const DirectoryFigures& d) {
  // The directory's figures, each problem, the count of the others, each station, the end: at
  // most one station's or one problem's text is held at a time.
  return gathered([&d, statuses = station_statuses(d.problems),
                   next = std::size_t{0}](std::string& piece) mutable {
    const std::vector<Problem>& problems = d.problems.listed;
    const std::size_t at = next++;
    if (at == 0) {
      const int status = exit_status(d);
      Object lock;
      lock.flag("known", d.lock_known)
          .raw("held", !d.lock_known ? kNull
                       : d.lock_held ? "true"
                                     : "false");
      Object head;
      head.number("format_version", kFormatVersion)
          .text("version", kProgramVersion)
          .text("directory", d.path);
      time(head, "time", d.now)
          .text("time_zone", time_zone_name())
          .number("utc_offset_seconds", utc_offset_seconds(d.now));
      piece = head.number("stale_minutes", d.stale_minutes)
                  .number("exit_status", status)
                  .text("status", status_word(status))
                  .flag("listed", d.listed)
                  .raw("lock", lock.done())
                  .raw("temporaries", Object()
                                          .number("count", d.temporaries)
                                          .raw("names", names(d.temporary_names))
                                          .done())
                  .open("problems");
    } else if (at <= problems.size()) {
      piece = (at > 1 ? "," : "") + problem(problems[at - 1]);
    } else if (at == problems.size() + 1) {
      piece = "]," + json_string("problems_not_listed") + ":" + std::to_string(d.problems.more) +
              "," + json_string("stations") + ":[";
    } else if (const std::size_t s = at - problems.size() - 2; s < d.stations.size()) {
      piece = (s > 0 ? "," : "") +
              station(d.stations[s], station_status(statuses, d.stations[s].code), d.now);
    } else if (s == d.stations.size()) {
      piece = "]}\n";
    } else {
      return false;
    }
    return true;
  });
}

}  // namespace vantora::status
