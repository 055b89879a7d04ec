// The figures of the working directory, from one pass over its entries and the few files that
// each station's figures need; a second pass finds the observation that the next run gives the
// pending readings to.
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "failure.h"
#include "file_names.h"
#include "filesystem.h"
#include "fs/survey.h"
#include "status/figures.h"
#include "status/plot_points.h"
#include "status/problems.h"
#include "status/station_names.h"
#include "store.h"

namespace vantora::status {

namespace {

// A station's figures while the directory is read.
struct Gathering {
  StationFigures figures;
  bool shown = false;  // it has waiting files, a store, a pending file or claims
  std::unique_ptr<NewestPoints> newest;
  std::vector<ClaimFigure> claims_long;  // the two forms of claims, each in listing order
  std::vector<ClaimFigure> claims_short;
};

class Gatherer {
 public:
  Gatherer(const GatherOptions& options, DirectoryFigures& figures)
      : options_(options), figures_(figures) {
    for (const std::string& code : options.codes)
      station(code).shown = true;
  }

  void read_directory() {
    const IoStatus listed = survey_directory(
        [this](std::string_view name) {
          role_ = role_of(std::string(name), options_.codes);
          temporary_ = is_layer_temporary(name);
          return role_.role != Role::kNone || temporary_;
        },
        [this](const SurveyEntry& entry) { take(entry); });
    if (!listed) {
      figures_.listed = false;
      add(Weight::kCritical, "", failure_line(failure_of(Attempt::kRead, figures_.path, listed)));
    }
  }

  // The figures that need the files themselves, once the listing is known.
  void finish() {
    bool held = false;
    if (const IoStatus tested = directory_lock_held(held); tested) {
      figures_.lock_held = held;
    } else {
      figures_.lock_known = false;
      add(Weight::kWarning, "", "Cannot test the lock of " + figures_.path + ": " + tested.reason);
    }
    if (figures_.temporaries > 0 && !figures_.lock_held) {
      for (const std::string& name : figures_.temporary_names)
        add(Weight::kWarning, "", "Temporary left by a killed run: " + name);
      if (figures_.temporaries > figures_.temporary_names.size())
        add(Weight::kWarning, "",
            std::to_string(figures_.temporaries - figures_.temporary_names.size()) +
                " more temporaries left by killed runs");
    }
    for (auto& [code, gathering] : stations_) {
      if (!gathering.shown)
        continue;
      finish_station(gathering);
    }
    find_where_pending_goes();
    if (!options_.donor.empty())
      read_donor();
    for (auto& [code, gathering] : stations_) {
      if (gathering.shown)
        figures_.stations.push_back(std::move(gathering.figures));
    }
  }

 private:
  Gathering& station(const std::string& code) {
    auto found = stations_.find(code);
    if (found == stations_.end()) {
      found = stations_.emplace(code, Gathering{}).first;
      found->second.figures.code = code;
      if (options_.plots)
        found->second.newest = std::make_unique<NewestPoints>(options_.points);
    }
    return found->second;
  }

  void add(Weight weight, const std::string& code, std::string message) {
    figures_.problems.push_back({weight, code, std::move(message)});
  }

  void take(const SurveyEntry& entry) {
    const std::string name(entry.name);
    if (temporary_ && entry.kind == EntryKind::kRegular) {
      if (figures_.temporary_names.size() < kMaxTemporaryNames)
        figures_.temporary_names.push_back(name);
      ++figures_.temporaries;
      return;
    }
    if (role_.role == Role::kNone || entry.kind == EntryKind::kMissing)
      return;
    if (stations_.size() >= kMaxStations && !stations_.count(role_.code)) {
      if (!too_many_stations_)
        add(Weight::kWarning, "",
            "More than " + std::to_string(kMaxStations) + " stations; the rest are not shown");
      too_many_stations_ = true;
      return;
    }
    Gathering& gathering = station(role_.code);
    StationFigures& figures = gathering.figures;
    switch (role_.role) {
      case Role::kWaiting:
        gathering.shown = true;
        take_waiting(figures, name, entry);
        break;
      case Role::kHandled:
        take_handled(gathering, name, entry);
        break;
      case Role::kStore:
        gathering.shown = true;
        figures.store_present = true;
        break;
      case Role::kPending:
        gathering.shown = true;
        figures.pending = true;
        figures.pending_source = name;
        break;
      case Role::kClaim:
        gathering.shown = true;
        take_claim(gathering, name);
        break;
      case Role::kNone:
        break;
    }
  }

  void take_waiting(StationFigures& figures, const std::string& name, const SurveyEntry& entry) {
    Failure failure;
    if (!entry.examined)
      failure = failure_of(Attempt::kRead, name, entry.examined);
    else if (entry.kind == EntryKind::kOther)
      failure = {Attempt::kNotRegularFile, name, ""};
    if (!failure.failed()) {
      std::string line;
      bool has_line = false;
      const IoStatus read = read_first_line(name, line, has_line);
      if (names_nothing(read))
        return;  // gone since the listing
      failure = failure_of(Attempt::kRead, name, read);
    }
    ++figures.waiting;
    if (figures.waiting == 1 || entry.modified < figures.oldest_waiting.modified)
      figures.oldest_waiting = {name, entry.modified};
    if (figures.waiting == 1 || entry.modified > figures.newest_waiting.modified)
      figures.newest_waiting = {name, entry.modified};
    if (figures_.now - entry.modified > std::int64_t{options_.stale_minutes} * 60)
      ++figures.stale;
    if (failure.failed()) {
      ++figures.unreadable;
      add(Weight::kCritical, figures.code, failure_line(failure));
    }
  }

  void take_handled(Gathering& gathering, const std::string& name, const SurveyEntry& entry) {
    StationFigures& figures = gathering.figures;
    ++figures.handled;
    if (figures.handled == 1 || entry.modified > figures.newest_handled.modified)
      figures.newest_handled = {name, entry.modified};
    if (!gathering.newest || entry.kind != EntryKind::kRegular)
      return;
    std::string line;
    bool has_line = false;
    if (!read_first_line(name, line, has_line) || !has_line)
      return;
    PlotPoint point = point_of_line(line);
    if (!point.timed) {
      ++figures.observations_untimed;
      return;
    }
    gathering.newest->offer(std::move(point));
  }

  void take_claim(Gathering& gathering, const std::string& name) {
    std::string FILENAME;
    if (!claimed_observation(name, FILENAME))
      return;
    if (gathering.claims_long.size() + gathering.claims_short.size() >= kMaxClaims) {
      ++gathering.figures.claims_not_listed;
      return;
    }
    // A run settles the claims of the long form first (pending.h).
    auto& claims = name == pending_claim_name(FILENAME) && name.ends_with(".kelpending")
                       ? gathering.claims_long
                       : gathering.claims_short;
    claims.push_back({name, FILENAME, ClaimFate::kStays});
  }

  void finish_station(Gathering& gathering) {
    StationFigures& figures = gathering.figures;
    if (gathering.newest)
      figures.observations = gathering.newest->take_oldest_first();
    if (figures.stale > 0)
      add(Weight::kWarning, figures.code,
          stale_message(figures, options_.stale_minutes, figures_.now));
    read_store(figures);
    settle_claims(gathering);
    read_pending(figures);
  }

  void read_store(StationFigures& figures) {
    const std::string name = store_file_name(figures.code);
    StoreFile file;
    std::vector<PlotPoint> points;
    const Failure failure = read_store_file(
        name,
        [&](std::string&& line) {
          PlotPoint point = point_of_line(line);
          ++figures.readings;
          if (figures.readings == 1 || point.RDT > figures.newest_reading)
            figures.newest_reading = point.RDT;
          if (figures.readings == 1 || point.RDT < figures.oldest_reading)
            figures.oldest_reading = point.RDT;
          if (options_.plots && point.timed)
            points.push_back(std::move(point));
        },
        file);
    figures.store_present = file.exists;
    if (failure.failed()) {
      figures.store_readable = false;
      figures.readings = 0;
      add(Weight::kCritical, figures.code, failure_line(failure));
      return;
    }
    figures.store_damaged = file.damaged;
    if (file.damaged)
      add(Weight::kCritical, figures.code, failure_line({Attempt::kDamagedStore, name, ""}));
    std::sort(points.begin(), points.end(),
              [](const PlotPoint& a, const PlotPoint& b) { return a.RDT < b.RDT; });
    figures.store_points = std::move(points);
  }

  // The claims' fates, in the order and by the rule of a run's settling: the first claim that
  // becomes the pending file again is one for the claims after it.
  void settle_claims(Gathering& gathering) {
    StationFigures& figures = gathering.figures;
    EntryKind pending = figures.pending ? EntryKind::kRegular : EntryKind::kMissing;
    for (auto* claims : {&gathering.claims_long, &gathering.claims_short}) {
      for (ClaimFigure& claim : *claims) {
        EntryKind waiting = EntryKind::kMissing;
        EntryKind written = EntryKind::kMissing;
        IoStatus examined = inspect_entry(claim.observation, waiting);
        if (examined)
          examined = inspect_entry(handled_name(claim.observation), written);
        if (!examined) {
          add(Weight::kWarning, figures.code,
              failure_line(failure_of(Attempt::kRead, claim.observation, examined)));
          continue;
        }
        claim.fate = claim_fate(waiting, written, pending);
        if (claim.fate == ClaimFate::kBecomesPending) {
          pending = EntryKind::kRegular;
          if (!figures.pending) {
            figures.pending = true;
            figures.pending_source = claim.name;
          }
        }
        if (claim.fate == ClaimFate::kBecomesPending || claim.fate == ClaimFate::kStaysUnused)
          add(Weight::kWarning, figures.code, stranded_message(claim));
        figures.claims.push_back(std::move(claim));
      }
    }
  }

  void read_pending(StationFigures& figures) {
    if (!figures.pending)
      return;
    std::string line;
    bool has_line = false;
    const IoStatus read = read_first_line(figures.pending_source, line, has_line);
    if (!read) {
      figures.pending_readable = false;
      add(Weight::kCritical, figures.code,
          failure_line(failure_of(Attempt::kRead, figures.pending_source, read)));
      return;
    }
    if (has_line)
      figures.pending_fields = fields_set_by(line);
  }

  // The observation each station's pending readings go to: the first waiting file, in listing
  // order, that the next run completes without a claim of its own (pending.h).
  void find_where_pending_goes() {
    std::vector<std::string> looking;
    for (auto& [code, gathering] : stations_) {
      if (gathering.shown && gathering.figures.pending && gathering.figures.pending_readable &&
          gathering.figures.waiting > 0)
        looking.push_back(code);
    }
    if (looking.empty() || !figures_.listed)
      return;
    std::set<std::string> claimed;
    for (const std::string& code : looking) {
      for (const ClaimFigure& claim : stations_[code].figures.claims) {
        if (claim.fate == ClaimFate::kStays)
          claimed.insert(claim.observation);
      }
    }
    static_cast<void>(survey_directory([](std::string_view) { return false; },
                                       [&](const SurveyEntry& entry) {
                                         const std::string name(entry.name);
                                         for (const std::string& code : looking) {
                                           StationFigures& figures = stations_[code].figures;
                                           if (!figures.pending_goes_to.empty() ||
                                               !is_waiting_file_of(code, name) ||
                                               claimed.count(name))
                                             continue;
                                           std::string line;
                                           bool has_line = false;
                                           if (read_first_line(name, line, has_line) && has_line)
                                             figures.pending_goes_to = name;
                                         }
                                       }));
  }

  void read_donor() {
    figures_.donor = options_.donor;
    StoreFile file;
    std::vector<PlotPoint> points;
    const Failure failure = read_store_file(
        store_file_name(options_.donor),
        [&](std::string&& line) {
          PlotPoint point = point_of_line(line);
          if (point.timed)
            points.push_back(std::move(point));
        },
        file);
    figures_.donor_present = file.exists && !failure.failed();
    std::sort(points.begin(), points.end(),
              [](const PlotPoint& a, const PlotPoint& b) { return a.RDT < b.RDT; });
    figures_.donor_points = std::move(points);
  }

  const GatherOptions& options_;
  DirectoryFigures& figures_;
  std::map<std::string, Gathering> stations_;
  NameRole role_;  // of the entry being read, from the filter
  bool temporary_ = false;
  bool too_many_stations_ = false;
};

}  // namespace

int exit_status(const DirectoryFigures& figures) {
  int status = 0;
  for (const Problem& problem : figures.problems)
    status = std::max(status, static_cast<int>(problem.weight));
  return status;
}

DirectoryFigures gather_figures(const GatherOptions& options) {
  DirectoryFigures figures;
  figures.path = working_directory_name();
  figures.now = static_cast<std::int64_t>(std::time(nullptr));
  figures.stale_minutes = options.stale_minutes;
  Gatherer gatherer(options, figures);
  gatherer.read_directory();
  gatherer.finish();
  return figures;
}

}  // namespace vantora::status
