/*
 * Reads a station's store, claims and pending readings into its StationFigures, and the donor's
 * store into DirectoryFigures. The pending steps build on each other: settle_claims may set
 * pending and pending_source, read_pending reads that source and sets the flags, and
 * find_where_pending_goes filters on those flags and on the claims' fates, so they have to run in
 * that order. The two store readers stand apart from them and gather points line by line through a
 * callback.
 */
#include "status/station_files.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "failure.h"
#include "file_names.h"
#include "filesystem.h"
#include "fs/survey.h"
#include "observation.h"
#include "status/plot_points.h"
#include "status/problems.h"
#include "status/station_names.h"
#include "store.h"

namespace vantora::status {

namespace {

void add(Problems& problems, Weight weight, const std::string& code, std::string kind,
         std::string file, std::string message) {
  problems.add(weight, code, std::move(kind), std::move(file), std::move(message));
}

// RDT is compared as text, which is date order for dates written year first in one form; points of
// equal date end up in no set order.
void by_date(std::vector<PlotPoint>& points) {
  std::sort(points.begin(), points.end(),
            [](const PlotPoint& a, const PlotPoint& b) { return a.RDT < b.RDT; });
}

}  // namespace

void read_store(StationFigures& figures, bool plots, Problems& problems) {
  const std::string name = store_file_name(figures.code);
  StoreFile file;
  std::vector<PlotPoint> points;
  const Failure failure = read_store_file(
      name,
      [&](std::string&& line) {
        PlotPoint point = point_of_line(line);
        ++figures.readings;
        // The first line seeds both dates, as an empty oldest date would sort before every real
        // one. Lines of 10:00, 12:00 and 09:00 on one day give newest 12:00 and oldest 09:00, so
        // file order does not matter.
        if (figures.readings == 1 || point.RDT > figures.newest_reading)
          figures.newest_reading = point.RDT;
        if (figures.readings == 1 || point.RDT < figures.oldest_reading)
          figures.oldest_reading = point.RDT;
        // Moving the point comes last because its RDT is read above. A line without a usable time
        // still counts as a reading.
        if (plots && point.timed)
          points.push_back(std::move(point));
      },
      file);
  // A store that cannot be read is there all the same (a link to a share not mounted, say).
  figures.store_present = file.exists || failure.failed();
  if (failure.failed()) {
    figures.store_readable = false;
    // Lines may have been counted before the read failed, so the count goes back to zero.
    figures.readings = 0;
    add(problems, Weight::kCritical, figures.code, "store_unreadable", name, failure_line(failure));
    return;
  }
  figures.store_damaged = file.damaged;
  // Damage is reported without returning: the points that were read are still sorted and kept.
  if (file.damaged)
    add(problems, Weight::kCritical, figures.code, "store_damaged", name,
        failure_line(problem_found(vantora::Problem::kDamagedStore, name)));
  by_date(points);
  figures.store_points = std::move(points);
}

void settle_claims(StationFigures& figures, std::vector<ClaimFigure> claims, Problems& problems) {
  // Stands for the pending file as a run would find it at each claim. It is carried from claim to
  // claim, not looked up again, so the order of claims decides their fates.
  EntryKind pending = figures.pending ? EntryKind::kRegular : EntryKind::kMissing;
  for (ClaimFigure& claim : claims) {
    EntryKind waiting = EntryKind::kMissing;
    EntryKind written = EntryKind::kMissing;
    IoStatus examined = inspect_entry(claim.observation, waiting);
    if (examined)
      examined = inspect_entry(handled_name(claim.observation), written);
    // Either lookup may have failed, the second being made only after the first succeeds. Such a
    // claim gets no fate, is left out of figures.claims and leaves pending as it was.
    if (!examined) {
      add(problems, Weight::kWarning, figures.code, "claim_unreadable", claim.observation,
          failure_line(failure_of(Attempt::kRead, claim.observation, examined)));
      continue;
    }
    claim.fate = claim_fate(waiting, written, pending);
    if (claim.fate == ClaimFate::kBecomesPending) {
      pending = EntryKind::kRegular;
      // With no pending file, the first claim to become one gives the source; an existing file or
      // an earlier claim is not replaced.
      if (!figures.pending) {
        figures.pending = true;
        figures.pending_source = claim.name;
      }
    }
    if (claim.fate == ClaimFate::kBecomesPending || claim.fate == ClaimFate::kStaysUnused)
      add(problems, Weight::kWarning, figures.code, "claim_stranded", claim.name,
          stranded_message(claim));
    // Moved only after the messages above have used the claim.
    figures.claims.push_back(std::move(claim));
  }
}

void read_pending(StationFigures& figures, Problems& problems) {
  if (!figures.pending)
    return;
  std::string line;
  bool has_line = false;
  // A pending file still being written is left by a run, as if it had not come yet; what it sets
  // is read from what it holds so far.
  IoStatus read = read_first_line(figures.pending_source, line, has_line, nullptr,
                                  Unfinished::kLeaveWhileRecent);
  // The second read, without the leave-while-recent rule, replaces the status of the first, so the
  // check below judges whichever read came last.
  if (still_being_written(read)) {
    figures.pending_being_written = true;
    read = read_first_line(figures.pending_source, line, has_line);
  }
  if (!read) {
    figures.pending_readable = false;
    add(problems, Weight::kCritical, figures.code, "pending_unreadable", figures.pending_source,
        failure_line(failure_of(Attempt::kRead, figures.pending_source, read)));
    return;
  }
  // A source without a line is still readable and sets no fields.
  if (has_line)
    figures.pending_fields = fields_set_by(line);
}

void find_where_pending_goes(const std::vector<StationFigures*>& stations) {
  std::vector<StationFigures*> looking;
  std::set<std::string> claimed;
  for (StationFigures* figures : stations) {
    if (!figures->pending || !figures->pending_readable || figures->pending_being_written ||
        figures->waiting == 0)
      continue;
    looking.push_back(figures);
    for (const ClaimFigure& claim : figures->claims) {
      if (claim.fate == ClaimFate::kStays)
        claimed.insert(claim.observation);
    }
  }
  // Spares the directory pass when no station qualifies.
  if (looking.empty())
    return;
  // Holds, per station, the first observation still in its quiet time. The survey's own result is
  // dropped, so a failed pass just leaves destinations unset.
  std::map<StationFigures*, std::string> later;
  static_cast<void>(survey_directory(
      [](std::string_view) { return false; },
      [&](const SurveyEntry& entry) {
        const std::string name(entry.name);
        for (StationFigures* figures : looking) {
          if (!figures->pending_goes_to.empty() || !is_waiting_file_of(figures->code, name) ||
              claimed.count(name))
            continue;
          // The file is looked at only after the cheaper checks on its name have passed.
          const WaitingObservation observation = look_at_observation(name, EntryKind::kUnexamined);
          if (takes_pending_readings(observation))
            figures->pending_goes_to = name;
          else if (waits_out_its_quiet_time(observation) && !later.count(figures))
            later.emplace(figures, name);
        }
      }));
  // None took them at its turn: the first left while it was being written takes them when the
  // run tries it again.
  for (const auto& [figures, name] : later) {
    // If the first file is still being written and the second takes the readings, the second wins;
    // the first is used only when no file took them.
    if (figures->pending_goes_to.empty())
      figures->pending_goes_to = name;
  }
}

void read_donor(DirectoryFigures& figures, const std::string& donor) {
  figures.donor = donor;
  StoreFile file;
  std::vector<PlotPoint> points;
  const Failure failure = read_store_file(
      store_file_name(donor),
      [&](std::string&& line) {
        PlotPoint point = point_of_line(line);
        if (point.timed)
          points.push_back(std::move(point));
      },
      file);
  // Unlike read_store, a donor store that fails to read counts as absent, and no problem is
  // recorded.
  figures.donor_present = file.exists && !failure.failed();
  by_date(points);
  figures.donor_points = std::move(points);
}

}  // namespace vantora::status
