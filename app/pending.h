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

// While an observation's output is written, the pending file is held under a claim name bound
// to that observation, so that a run that fails or stops part-way never lays the values over a
// second observation: the next run finds the claim and gives the same observation the same values.
//
// "." + FILENAME + ".kelpending": hidden, and no search pattern matches it. A name too long for
// that (over 243 bytes) is claimed as "." + FILENAME without its ".tx" + ".k", which is no longer
// than FILENAME; both forms are settled.
std::string pending_claim_name(const std::string& FILENAME);

// Takes the manual readings for FILENAME of LOCCODE: the claim already held for FILENAME, or else
// the pending file, read and then renamed to the claim name. present is false when there is
// neither. Returns false, after printing "Cannot read|rename {name}: {reason}", when they cannot
// be taken; FILENAME must then wait.
bool claim_pending_line(const std::string& LOCCODE, const std::string& FILENAME, bool& present,
                        bool& has_line, std::string& line);

// Removes FILENAME's claim once its output is written and its input deleted. Returns false, after
// printing "Cannot delete {name}: {reason}", when it cannot be removed.
bool release_pending_claim(const std::string& FILENAME);

// Settles the claims of LOCCODE left by runs that stopped part-way: a claim whose observation is
// still waiting stays for it; one whose observation was written is removed (its values are in the
// output); one whose observation is gone altogether becomes the pending file again, unless a new
// pending file is there. Returns false, after printing "Cannot read .: {reason}", when the
// directory cannot be listed. A claim that cannot be settled is reported, stays for the next run,
// and makes the run's exit status 1.
bool settle_pending_claims(const std::string& LOCCODE);

}  // namespace vantora

#endif  // VANTORA_APP_PENDING_H
