// What a station's journals tell the status, read by the journal's own reader (journal_read.h):
// where each plotted value came from, the age of the donor reading that the newest handled
// observation used, and whether the journals are sound.
#ifndef VANTORA_APP_STATUS_JOURNAL_FIGURES_H
#define VANTORA_APP_STATUS_JOURNAL_FIGURES_H

#include <string>
#include <string_view>
#include <vector>

#include "journal_format.h"
#include "status/figures.h"

namespace vantora::status {

// The months whose journals the status reads, "YYYYMM": the month of now (UTC) and the one
// before, so that the newest observations of a month just begun keep their records.
std::vector<std::string> journal_months(std::int64_t now);

// The source of field's value after a record's changes: by the last change of that field
// ("donor", "recomputed", "manual"); measured where none changed it or the last emptied it (no
// value is left to draw).
ValueSource source_of(const std::vector<FieldChange>& changes, std::string_view field);

// Sets the sources of the points' values from records, given in the order they were written
// (journal after journal, oldest first): a point's record is the latest whose output is the
// point's file, and a later record replaces what an earlier one said.
void take_sources(std::vector<PlotPoint>& points, const std::vector<JournalRecord>& records);

// Takes into figures the record whose output is the newest handled observation: the latest
// process or inject-only record by time (of equal times, the one written last), or a replay of
// that output written after it, so that the lag is that of the line the output holds.
void take_latest_process(JournalFigures& figures, const std::vector<JournalRecord>& records);

// Reads the station's journals (names, oldest first): the sources of its plotted observations,
// the record of its newest handled observation and its donor lag, judged against limit_minutes; a
// journal that cannot be read, is damaged or has a header this reader does not know is a critical
// problem, a donor lag past the limit a warning.
void read_journals(StationFigures& figures, const std::vector<std::string>& names,
                   int limit_minutes, Problems& problems);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_JOURNAL_FIGURES_H
