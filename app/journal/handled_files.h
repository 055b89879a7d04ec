// The files replay and restore write, by the names a record gives them.
#ifndef VANTORA_APP_JOURNAL_HANDLED_FILES_H
#define VANTORA_APP_JOURNAL_HANDLED_FILES_H

#include <string>
#include <vector>

#include "file_names.h"
#include "journal_format.h"
#include "journal_read.h"

namespace vantora::journal {

// Whether the record names a waiting file of code and the output it took: the only names a
// command writes from a record, so that no line of a journal leads one anywhere else.
// A name holding a NUL or a '/' is never one: the system's calls would take another file.
inline bool names_a_file_of(const std::string& code, const JournalRecord& r) {
  return is_waiting_name(code, r.file) && r.output == handled_name(r.file);
}

// The record whose line the output of latest (a record with a line written) holds now: latest,
// or the record a replay supersedes when the replay was cut short between its record and its
// output's rename (the output still holds the line before it); nullptr when the output holds
// neither, changed since.
inline const JournalRecord* record_held(const std::vector<JournalReading>& readings,
                                        const JournalRecord& latest, const std::string& now) {
  if (now == latest.line)
    return &latest;
  const std::vector<const JournalRecord*> before = superseded_records(readings, latest);
  for (auto r = before.rbegin(); r != before.rend(); ++r) {
    if ((*r)->outcome == "written" && (*r)->line == now)
      return *r;
  }
  return nullptr;
}

}  // namespace vantora::journal

#endif  // VANTORA_APP_JOURNAL_HANDLED_FILES_H
