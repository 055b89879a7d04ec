// Pending manual readings: the first line of "{code}-kelpending.txt", an observation line
// without its date, laid over the station's next observation that is written, then removed.
//
// Applying the values and removing the file are separate steps so that the file goes only after
// the observation carrying its values is safely on disk.
#ifndef VANTORA_APP_PENDING_H
#define VANTORA_APP_PENDING_H

#include <string>

#include "record.h"

namespace vantora {

// code + "-kelpending.txt".
std::string pending_file_name(const std::string& LOCCODE);

// Reads the pending file of LOCCODE. present is false when there is none (the normal case);
// has_line is false for a file of no bytes. Returns false, after printing
// "Cannot read {name}: {reason}", when the file exists but cannot be read (a directory, say):
// the observation must then wait, or the values would fall on a later one.
bool read_pending_line(const std::string& LOCCODE, bool& present, bool& has_line,
                       std::string& line);

// Lays the manual values of PENDINGLINE over OBS. A column holding exactly "nil" (and, for the
// condition, an empty quoted text "\"\"") keeps the observation's value; any other text, an
// empty one included, replaces it. The tendency column is tested whole and its first character
// copied: "Rising" sets "R". RDT is never changed. Example: "\"\",5,nil,...,nil" changes RTE only.
void GETPENDING(const std::string& PENDINGLINE, RREC& OBS);

// Removes the pending file of LOCCODE once its values are written. Returns false, after printing
// "Cannot delete {name}: {reason}", when it cannot be removed.
bool delete_pending_file(const std::string& LOCCODE);

}  // namespace vantora

#endif  // VANTORA_APP_PENDING_H
