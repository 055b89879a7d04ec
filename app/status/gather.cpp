// The figures of the working directory, from one pass over its entries, then the few files that
// each station's figures need (station_files.h).
#include <algorithm>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <utility>

#include "failure.h"
#include "filesystem.h"
#include "fs/survey.h"
#include "journal_format.h"
#include "observation.h"
#include "pending.h"
#include "record.h"
#include "status/figures.h"
#include "status/journal_figures.h"
#include "status/local_time.h"
#include "status/plot_points.h"
#include "status/problems.h"
#include "status/station_files.h"
#include "status/station_names.h"
#include "trace.h"

namespace vantora::status {

namespace {

// A station's figures while the directory is read.
struct Gathering {
  StationFigures figures;
  bool shown = false;  // it has observation files, a store, a pending file, claims or a journal
  bool met = false;    // a file of it is in the directory
  std::unique_ptr<NewestPoints> newest;
  std::vector<std::string> journals;  // of the months read, in listing order
  // The claims of each form of claim name, in listing order (claim_endings_in_settling_order).
  std::vector<std::vector<ClaimFigure>> claims_by_form =
      std::vector<std::vector<ClaimFigure>>(claim_endings_in_settling_order().size());
};

class Gatherer {
 public:
  Gatherer(const GatherOptions& options, DirectoryFigures& figures)
      : options_(options), figures_(figures), months_(journal_months(figures.now)) {
    for (const std::string& code : options.codes)
      station(code).shown = true;
  }

  void read_directory() {
    const IoStatus listed = survey_directory(
        [this](std::string_view name) {
          role_ = role_of(std::string(name), options_.codes);
          temporary_ = is_layer_temporary(name);
          journal_ = role_.role == Role::kNone && !temporary_ && is_journal_read(name);
          return role_.role != Role::kNone || temporary_ || journal_;
        },
        [this](const SurveyEntry& entry) { take(entry); });
    if (!listed) {
      figures_.listed = false;
      add(Weight::kCritical, "", "directory_unreadable", ".",
          failure_line(failure_of(Attempt::kRead, figures_.path, listed)));
    }
  }

  // The figures that need the files themselves, once the listing is known.
  void finish() {
    std::string refused;
    if (lock_file_refusal(refused) && !refused.empty()) {
      // The runs take no lock here; whether one holds this file tells nothing.
      figures_.lock_known = false;
      add(Weight::kWarning, "", "lock_refused", kRunLockName,
          "Runs cannot lock " + shown_name(figures_.path) + ": " + refused +
              "; they go on without the lock");
    } else if (LockHolder holder; const IoStatus tested = directory_lock_holder(holder)) {
      take_lock_holder(holder);
    } else {
      figures_.lock_known = false;
      add(Weight::kWarning, "", "lock_untestable", kRunLockName,
          failure_line(failure_of(Attempt::kTestLock, figures_.path, tested)));
    }
    if (figures_.temporaries > 0 && !figures_.lock_held) {
      for (const std::string& name : figures_.temporary_names)
        add(Weight::kWarning, "", "temporary_left", name,
            "Temporary left by a killed run: " + shown_name(name));
      if (figures_.temporaries > figures_.temporary_names.size())
        add(Weight::kWarning, "", "temporary_left", "",
            std::to_string(figures_.temporaries - figures_.temporary_names.size()) +
                " more temporaries left by killed runs");
    }
    for (auto& [code, gathering] : stations_) {
      if (!gathering.shown)
        continue;
      finish_station(gathering);
    }
    if (figures_.listed) {
      std::vector<StationFigures*> shown;
      for (auto& [code, gathering] : stations_) {
        if (gathering.shown)
          shown.push_back(&gathering.figures);
      }
      find_where_pending_goes(shown);
    }
    if (!options_.donor.empty())
      read_donor(figures_, options_.donor);
    bool any = false;
    for (auto& [code, gathering] : stations_)
      any = any || gathering.shown;
    if (figures_.listed && !any && options_.codes.empty())
      add(Weight::kUnknown, "", "directory_empty", "",
          "No station in " + shown_name(figures_.path) +
              ": no observation file, store, pending file or claim");
    for (auto& [code, gathering] : stations_) {
      if (gathering.shown) {
        gathering.figures.verdict = station_verdict(figures_.problems, code);
        figures_.stations.push_back(std::move(gathering.figures));
      }
    }
  }

 private:
  // Finds the station or creates it with its code set. The reference stays valid while other
  // stations are added, as a std::map does not move its elements.
  Gathering& station(const std::string& code) {
    auto found = stations_.find(code);
    if (found == stations_.end()) {
      found = stations_.emplace(code, Gathering{}).first;
      found->second.figures.code = code;
      // The page plots the first stations met, the codes given first, so that its memory stays
      // bounded however many stations there are.
      if (options_.plots && plotted_ < kMaxPlottedStations) {
        found->second.newest = std::make_unique<NewestPoints>(options_.points);
        found->second.figures.plotted = true;
        ++plotted_;
      }
    }
    return found->second;
  }

  void add(Weight weight, const std::string& code, std::string kind, std::string file,
           std::string message) {
    figures_.problems.add(weight, code, std::move(kind), std::move(file), std::move(message));
  }

  // A journal of a month read, of a code given (of any without codes); role_'s code then names
  // its station.
  bool is_journal_read(std::string_view name) {
    std::string code;
    std::string month;
    if (!is_journal_file_name(name, &code, &month) ||
        std::find(months_.begin(), months_.end(), month) == months_.end() ||
        (!options_.codes.empty() &&
         std::find(options_.codes.begin(), options_.codes.end(), code) == options_.codes.end()))
      return false;
    role_.code = std::move(code);
    return true;
  }

  void take_lock_holder(const LockHolder& holder) {
    figures_.lock_held = holder.held;
    figures_.lock_holder = holder.pid;
    figures_.lock_held_since = holder.since;
    const std::int64_t limit = std::int64_t{options_.lock_held_minutes} * 60;
    if (!holder.held || holder.since == 0 || figures_.now - holder.since <= limit)
      return;
    figures_.lock_held_long = true;
    add(Weight::kWarning, "", "lock_held_long", kRunLockName, lock_held_message(figures_));
  }

  // A silent station: its newest observation is older than the silent limit, or the critical one.
  void judge_silence(StationFigures& figures) {
    if (!figures.has_observation)
      return;
    const std::int64_t age = figures_.now - figures.newest_observation.observed;
    const bool critical =
        options_.critical_minutes > 0 && age > std::int64_t{options_.critical_minutes} * 60;
    if (!critical && age <= std::int64_t{options_.silent_minutes} * 60)
      return;
    figures.silent = true;
    add(critical ? Weight::kCritical : Weight::kWarning, figures.code, "station_silent",
        figures.newest_observation.name,
        silent_message(figures, critical ? options_.critical_minutes : options_.silent_minutes,
                       figures_.now));
  }

  // A line dated past the time its file last changed, by more than a day (a station's clock
  // or a typing error, 2099 for 2019), is no sign of life: its file's time stands for it, so
  // that one such file never hides a station that went silent.
  void offer_newest(StationFigures& figures, Moment moment) {
    constexpr std::int64_t kDay = 24 * 60 * 60;
    if (moment.dated && moment.observed > moment.modified + kDay) {
      moment.dated = false;
      moment.observed = moment.modified;
    }
    if (!figures.has_observation || moment.observed > figures.newest_observation.observed)
      figures.newest_observation = moment;
    figures.has_observation = true;
  }

  void take(const SurveyEntry& entry) {
    const std::string name(entry.name);
    if (temporary_ && entry.kind == EntryKind::kRegular) {
      if (figures_.temporary_names.size() < kMaxTemporaryNames)
        figures_.temporary_names.push_back(name);
      ++figures_.temporaries;
      return;
    }
    if ((role_.role == Role::kNone && !journal_) || entry.kind == EntryKind::kMissing)
      return;
    if (stations_.size() >= kMaxStations && !stations_.count(role_.code)) {
      if (!too_many_stations_)
        add(Weight::kWarning, "", "too_many_stations", "",
            "More than " + std::to_string(kMaxStations) + " stations; the rest are not shown");
      too_many_stations_ = true;
      return;
    }
    Gathering& gathering = station(role_.code);
    StationFigures& figures = gathering.figures;
    gathering.met = true;
    if (journal_) {
      // A journal alone shows its station, so that its damage is never out of sight.
      gathering.shown = true;
      gathering.journals.push_back(name);
      return;
    }
    switch (role_.role) {
      case Role::kWaiting:
        gathering.shown = true;
        take_waiting(figures, name, entry);
        break;
      case Role::kHandled:
        gathering.shown = true;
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
    std::string line;
    if (!entry.examined) {
      failure = failure_of(Attempt::kRead, name, entry.examined);
    } else {
      WaitingObservation observation = look_at_observation(name, entry.kind);
      if (observation.gone())
        return;  // gone since the listing
      // A file still being written is no problem: a run leaves it until it is whole.
      if (observation.failure.problem != vantora::Problem::kStillBeingWritten)
        failure = std::move(observation.failure);
      line = std::move(observation.line);
    }
    const Moment moment = moment_of(name, entry.modified, line);
    ++figures.waiting;
    if (figures.waiting == 1 || moment.observed < figures.oldest_waiting.observed)
      figures.oldest_waiting = moment;
    if (figures.waiting == 1 || moment.observed > figures.newest_waiting.observed)
      figures.newest_waiting = moment;
    if (figures.waiting == 1 || moment.modified < figures.longest_waiting.modified)
      figures.longest_waiting = moment;
    offer_newest(figures, moment);
    // Staleness is the time a file has waited here: by its modification time, whatever its date.
    const std::int64_t waited = figures_.now - entry.modified;
    if (waited > std::int64_t{options_.stale_minutes} * 60)
      ++figures.stale;
    if (options_.critical_minutes > 0 && waited > std::int64_t{options_.critical_minutes} * 60)
      ++figures.stale_critical;
    if (failure.failed()) {
      ++figures.unreadable;
      add(Weight::kCritical, figures.code, "waiting_unreadable", name, failure_line(failure));
    }
  }

  void take_handled(Gathering& gathering, const std::string& name, const SurveyEntry& entry) {
    StationFigures& figures = gathering.figures;
    ++figures.handled;
    std::string line;
    bool has_line = false;
    if (entry.kind == EntryKind::kRegular && !read_first_line(name, line, has_line))
      has_line = false;
    const Moment moment = moment_of(name, entry.modified, has_line ? line : std::string());
    if (figures.handled == 1 || moment.observed > figures.newest_handled.observed)
      figures.newest_handled = moment;
    offer_newest(figures, moment);
    if (!gathering.newest || !has_line)
      return;
    PlotPoint point = point_of_line(line);
    point.file = name;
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
    if (claims_kept_ >= kMaxClaims) {
      ++gathering.figures.claims_not_listed;
      return;
    }
    // In the order a run settles them: by the form of their names, then in listing order.
    const std::vector<std::string>& endings = claim_endings_in_settling_order();
    for (std::size_t form = 0; form < endings.size(); ++form) {
      if (name.ends_with(endings[form])) {
        gathering.claims_by_form[form].push_back({name, FILENAME, ClaimFate::kStays});
        ++claims_kept_;
        return;
      }
    }
  }

  void finish_station(Gathering& gathering) {
    StationFigures& figures = gathering.figures;
    if (gathering.newest)
      figures.observations = gathering.newest->take_oldest_first();
    // Where the directory cannot be listed, its files are not known: that is its own problem.
    if (!gathering.met && figures_.listed)
      add(Weight::kUnknown, figures.code, "code_unknown", "",
          "No file of this station here: no observation file, store, pending file or claim");
    if (figures.stale_critical > 0)
      add(Weight::kCritical, figures.code, "waiting_stale", figures.longest_waiting.name,
          stale_message(figures, figures.stale_critical, options_.critical_minutes, figures_.now));
    else if (figures.stale > 0)
      add(Weight::kWarning, figures.code, "waiting_stale", figures.longest_waiting.name,
          stale_message(figures, figures.stale, options_.stale_minutes, figures_.now));
    judge_silence(figures);
    read_store(figures, figures.plotted, figures_.problems);
    std::vector<ClaimFigure> claims;
    for (std::vector<ClaimFigure>& form : gathering.claims_by_form)
      claims.insert(claims.end(), std::make_move_iterator(form.begin()),
                    std::make_move_iterator(form.end()));
    settle_claims(figures, std::move(claims), figures_.problems);
    read_pending(figures, figures_.problems);
    // Their names' months in the same digits: by name is oldest first.
    std::sort(gathering.journals.begin(), gathering.journals.end());
    if (!gathering.journals.empty())
      read_journals(figures, gathering.journals, options_.donor_lag_minutes, figures_.problems);
  }

  const GatherOptions& options_;
  DirectoryFigures& figures_;
  std::map<std::string, Gathering> stations_;
  NameRole role_;  // of the entry being read, from the filter
  bool temporary_ = false;
  bool journal_ = false;
  bool too_many_stations_ = false;
  std::vector<std::string> months_;  // the months whose journals are read
  std::size_t plotted_ = 0;
  std::size_t claims_kept_ = 0;
};

}  // namespace

Moment moment_of(const std::string& name, std::int64_t modified, const std::string& line) {
  Moment moment{name, modified};
  if (line.empty())
    return moment;
  RREC record;
  INITRREC(record);
  PARSEINTORREC(record, line, true);
  moment.RDT = record.RDT;
  moment.dated = local_date_seconds(moment.RDT, moment.observed);
  if (!moment.dated)
    moment.observed = modified;
  return moment;
}

int badness(int status) {
  return status == 3 ? 2 : status == 2 ? 3 : status;
}

int worse_status(int a, int b) {
  return badness(a) >= badness(b) ? a : b;
}

int exit_status(const DirectoryFigures& figures) {
  int status = 0;
  for (const Problem& problem : figures.problems.listed)
    status = worse_status(status, static_cast<int>(problem.weight));
  return worse_status(status, figures.problems.worst_more);
}

int station_verdict(const Problems& problems, const std::string& code) {
  const auto found = problems.worst_by_station.find(code);
  return found == problems.worst_by_station.end() ? 0 : found->second;
}

void Problems::add(Weight weight, const std::string& code, std::string kind, std::string file,
                   std::string message) {
  // Every problem counts for its station, past the listed ones too.
  if (!code.empty()) {
    int& worst = worst_by_station[code];
    worst = worse_status(worst, static_cast<int>(weight));
  }
  if (listed.size() < kMaxProblems) {
    listed.push_back({weight, code, std::move(kind), std::move(file), std::move(message)});
    return;
  }
  ++more;
  worst_more = worse_status(worst_more, static_cast<int>(weight));
}

DirectoryFigures gather_figures(const GatherOptions& options) {
  DirectoryFigures figures;
  figures.path = working_directory_name();
  figures.now = static_cast<std::int64_t>(std::time(nullptr));
  figures.stale_minutes = options.stale_minutes;
  figures.silent_minutes = options.silent_minutes;
  figures.critical_minutes = options.critical_minutes;
  figures.lock_held_minutes = options.lock_held_minutes;
  figures.donor_lag_minutes = options.donor_lag_minutes;
  ::tzset();
  Gatherer gatherer(options, figures);
  gatherer.read_directory();
  gatherer.finish();
  return figures;
}

}  // namespace vantora::status
