// The files replay and restore write, by the names a record gives them.
#ifndef VANTORA_APP_JOURNAL_HANDLED_FILES_H
#define VANTORA_APP_JOURNAL_HANDLED_FILES_H

#include <string>

#include "file_names.h"
#include "journal_format.h"

namespace vantora::journal {

// Whether the record names a waiting file of code and the output it took: the only names a
// command writes from a record, so that no line of a journal leads one anywhere else.
inline bool names_a_file_of(const std::string& code, const JournalRecord& r) {
  const std::string prefix = observations_prefix(code);
  const std::string suffix(kWaitingSuffix);
  return NamePattern{prefix, suffix}.matches(r.file) && r.file.find('/') == std::string::npos &&
         r.output == handled_name(r.file);
}

}  // namespace vantora::journal

#endif  // VANTORA_APP_JOURNAL_HANDLED_FILES_H
