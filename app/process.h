// The processing of one observation file of the source station.
#ifndef VANTORA_APP_PROCESS_H
#define VANTORA_APP_PROCESS_H

#include <string>

namespace vantora {

// Processes FILENAME of station LOCCODE: substitutions by INSTRSTR when INJECT is true and a
// donor reading matches the observation's date, then the pending manual readings, written as
// the file's ".txt" successor. The successor is written durably before FILENAME is deleted, and
// the pending file goes last, so a failure at any step leaves what the next run needs. A file
// that is left waiting (malformed instruction string, I/O failure, not a regular file) sets
// file_left_unhandled; an empty file is renamed and leaves the pending file for the next one.
void PUTINFO(const std::string& LOCCODE, const std::string& FILENAME, bool INJECT);

}  // namespace vantora

#endif  // VANTORA_APP_PROCESS_H
