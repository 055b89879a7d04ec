// One JSON document: the directory's figures, the problems, and an object per station.
#include "status/escape.h"
#include "status/pieces.h"
#include "status/problems.h"
#include "status/reports.h"

namespace vantora::status {

namespace {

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

template <typename Items, typename Write>
std::string array(const Items& items, Write write) {
  std::string out = "[";
  for (const auto& item : items)
    out += (out.size() > 1 ? "," : "") + write(item);
  return out + "]";
}

std::string moment(const Moment& m, std::int64_t now) {
  return Object()
      .text("name", m.name)
      .number("modified", m.modified)
      .number("age_seconds", now - m.modified)
      .done();
}

std::string station(const StationFigures& s, std::int64_t now) {
  Object waiting;
  waiting.number("count", s.waiting).number("stale", s.stale).number("unreadable", s.unreadable);
  if (s.waiting > 0)
    waiting.raw("oldest", moment(s.oldest_waiting, now))
        .raw("newest", moment(s.newest_waiting, now));
  Object handled;
  handled.number("count", s.handled);
  if (s.handled > 0)
    handled.raw("newest", moment(s.newest_handled, now));
  Object store;
  store.flag("present", s.store_present)
      .flag("readable", s.store_readable)
      .flag("damaged", s.store_damaged)
      .number("readings", s.readings);
  if (s.readings > 0)
    store.text("newest", s.newest_reading).text("oldest", s.oldest_reading);
  Object pending;
  pending.flag("present", s.pending);
  if (s.pending) {
    pending.flag("readable", s.pending_readable)
        .text("source", s.pending_source)
        .raw("fields", array(s.pending_fields, [](const std::string& f) { return json_string(f); }))
        .raw("goes_to", s.pending_goes_to.empty() ? "null" : json_string(s.pending_goes_to));
  }
  const std::string claims = array(s.claims, [](const ClaimFigure& c) {
    return Object()
        .text("name", c.name)
        .text("observation", c.observation)
        .text("state", fate_key(c.fate))
        .done();
  });
  return Object()
      .text("code", s.code)
      .raw("waiting", waiting.done())
      .raw("handled", handled.done())
      .raw("store", store.done())
      .raw("pending", pending.done())
      .raw("claims", claims)
      .number("claims_not_listed", s.claims_not_listed)
      .done();
}

std::string problem(const Problem& p) {
  return Object()
      .text("severity", p.weight == Weight::kCritical ? "critical" : "warning")
      .raw("station", p.code.empty() ? "null" : json_string(p.code))
      .text("message", p.message)
      .done();
}

}  // namespace

ContentPieces json_report(const DirectoryFigures& d) {
  // The directory's figures, each problem, the count of the others, each station, the end: at
  // most one station's or one problem's text is held at a time.
  return gathered([&d, next = std::size_t{0}](std::string& piece) mutable {
    const std::vector<Problem>& problems = d.problems.listed;
    const std::size_t at = next++;
    if (at == 0) {
      const int status = exit_status(d);
      Object lock;
      lock.flag("known", d.lock_known).flag("held", d.lock_held);
      piece = Object()
                  .text("directory", d.path)
                  .number("time", d.now)
                  .number("stale_minutes", d.stale_minutes)
                  .number("exit_status", status)
                  .text("status", status_word(status))
                  .flag("listed", d.listed)
                  .raw("lock", lock.done())
                  .raw("temporaries",
                       Object()
                           .number("count", d.temporaries)
                           .raw("names", array(d.temporary_names,
                                               [](const std::string& n) { return json_string(n); }))
                           .done())
                  .open("problems");
    } else if (at <= problems.size()) {
      piece = (at > 1 ? "," : "") + problem(problems[at - 1]);
    } else if (at == problems.size() + 1) {
      piece = "]," + json_string("problems_not_listed") + ":" + std::to_string(d.problems.more) +
              "," + json_string("stations") + ":[";
    } else if (const std::size_t s = at - problems.size() - 2; s < d.stations.size()) {
      piece = (s > 0 ? "," : "") + station(d.stations[s], d.now);
    } else if (s == d.stations.size()) {
      piece = "]}\n";
    } else {
      return false;
    }
    return true;
  });
}

}  // namespace vantora::status
