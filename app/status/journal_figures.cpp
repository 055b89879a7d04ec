/*
 * Folds a station's journals, piece by piece, into its figures and problem list. read_journals
 * drives the work: each piece's records go first to take_sources, which marks the plotted points,
 * then to take_latest_process, which keeps the newest handled record. Both overwrite what earlier
 * records set, so journals and their records must arrive oldest first. Soundness is judged per
 * journal once its reading ends, the donor lag once after all of them.
 */
#include "status/journal_figures.h"

#include <unordered_map>

#include "failure.h"
#include "journal_read.h"
#include "status/journal_pieces.h"
#include "status/plot_points.h"
#include "status/problems.h"

namespace vantora::status {

std::vector<std::string> journal_months(std::int64_t now) {
  const std::string month = journal_month(now);
  int year = std::stoi(month.substr(0, 4));
  // For "202701" the number becomes 0, so it turns to 12 and the year to 2026, giving "202612";
  // "202703" gives 2, padded to "202702".
  int number = std::stoi(month.substr(4, 2)) - 1;
  if (number == 0) {
    number = 12;
    --year;
  }
  std::string before = std::to_string(year);
  before += (number < 10 ? "0" : "") + std::to_string(number);
  return {before, month};
}

ValueSource source_of(const std::vector<FieldChange>& changes, std::string_view field) {
  ValueSource source = ValueSource::kMeasured;
  for (const FieldChange& change : changes) {
    if (change.field != field)
      continue;
    // No break on a match: a later change overrides an earlier one, and a cause not named here,
    // such as "emptied", sets the source back to measured.
    source = change.cause == "donor"        ? ValueSource::kDonor
             : change.cause == "recomputed" ? ValueSource::kRecomputed
             : change.cause == "manual"     ? ValueSource::kManual
                                            : ValueSource::kMeasured;
  }
  return source;
}

void take_sources(std::vector<PlotPoint>& points, const std::vector<JournalRecord>& records) {
  // Keys view the points' own file strings and values point into the vector, so points must not be
  // resized or renamed while this map is in use.
  std::unordered_map<std::string_view, PlotPoint*> by_file;
  for (PlotPoint& point : points) {
    if (!point.file.empty())
      by_file.emplace(point.file, &point);
  }
  if (by_file.empty())
    return;
  for (const JournalRecord& record : records) {
    const auto found = by_file.find(record.output);
    if (found == by_file.end())
      continue;
    // Every datum is set, also those the record did not change, so a later record wipes marks left
    // by an earlier one.
    for (std::size_t datum = 0; datum < kPlotted.size(); ++datum)
      found->second->source[datum] = source_of(record.changes, kPlotted[datum].field_name);
  }
}

void take_latest_process(JournalFigures& figures, const std::vector<JournalRecord>& records) {
  for (const JournalRecord& record : records) {
    // Times are RFC 3339 in UTC to the second, all of one length: their text orders them.
    const bool handles = (record.type == "process" || record.type == "inject-only") &&
                         (!figures.processed || record.time >= figures.handled_time);
    // A replay writes again an output handled before: it tells the newest's lag only.
    const bool replays =
        record.type == "replay" && figures.processed && record.output == figures.output;
    if (!handles && !replays)
      continue;
    // A replay leaves handled_time alone. If output 4, handled at 15:05, is replayed the next day
    // at 09:00, a file handled at 15:10 on the first day still counts as newer.
    if (handles)
      figures.handled_time = record.time;
    figures.processed = true;
    figures.output = record.output;
    figures.time = record.time;
    figures.donor = record.donor.value_or("");
    // Written even when the record has no lag, so that an older record's lag does not linger.
    figures.has_donor_lag = record.donor_lag.has_value();
    figures.donor_lag_minutes = record.donor_lag.value_or(0);
  }
}

namespace {

// What a journal's pieces tell together but its records.
struct JournalState {
  bool header_sound = false;
  std::vector<std::size_t> damaged;
  bool torn_tail = false;
  std::size_t records = 0;
};

}  // namespace

void read_journals(StationFigures& figures, const std::vector<std::string>& names,
                   int limit_minutes, Problems& problems) {
  JournalFigures& journal = figures.journal;
  journal.names = names;
  for (const std::string& name : names) {
    JournalState state;
    bool first = true;
    const IoStatus read = read_journal_in_pieces(name, [&](JournalReading& piece) {
      // Only the first piece tells of the header; damaged lines add up over the pieces, and the
      // last piece decides the torn tail.
      if (first)
        state.header_sound = piece.header_sound;
      first = false;
      state.damaged.insert(state.damaged.end(), piece.damaged.begin(), piece.damaged.end());
      state.torn_tail = piece.torn_tail;
      state.records += piece.records.size();
      take_sources(figures.observations, piece.records);
      take_latest_process(journal, piece.records);
    });
    if (!read) {
      journal.unreadable = true;
      problems.add(Weight::kCritical, figures.code, "journal_unreadable", name,
                   failure_line(failure_of(Attempt::kRead, name, read)));
      // Skips the soundness checks and the record count, but whatever earlier pieces gave the
      // figures stays.
      continue;
    }
    if (!state.damaged.empty()) {
      journal.damaged = true;
      problems.add(Weight::kCritical, figures.code, "journal_damaged", name,
                   journal_damaged_message(name, state.damaged));
    }
    if (header_unknown(state.header_sound, state.damaged, state.torn_tail, state.records)) {
      journal.damaged = true;
      problems.add(Weight::kCritical, figures.code, "journal_unknown", name,
                   journal_unknown_message(name));
    }
    journal.records += state.records;
  }
  // Waits for the last journal, since a later record can replace the lag. The limit itself is
  // allowed: with 60, a lag of 60 passes and 61 warns.
  if (journal.has_donor_lag && journal.donor_lag_minutes > limit_minutes) {
    journal.donor_lag_long = true;
    problems.add(Weight::kWarning, figures.code, "donor_lag", journal.output,
                 donor_lag_message(journal, limit_minutes));
  }
}

}  // namespace vantora::status
