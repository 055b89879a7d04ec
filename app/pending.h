// Pending manual readings: the first line of "{code}-kelpending.txt", an observation line
// without its date, laid over the station's next observation that is written, then removed.
//
// The file goes only after the observation carrying its values is safely on disk, and it never
// reaches a second observation. Around the output of one observation file FILENAME the steps of
// PendingStep are taken in order. A run that fails or stops at any step leaves a state from which
// the next run gives FILENAME, and no other observation, the same values
// (settle_pending_claims).
#ifndef VANTORA_APP_PENDING_H
#define VANTORA_APP_PENDING_H

#include <set>
#include <string>
#include <vector>

#include "failure.h"
#include "record.h"

namespace vantora {

// The steps around the output of one observation FILENAME, in the order they must be taken; the
// process job's commit takes them by these names.
enum class PendingStep {
  // claim_pending_readings: the pending file is read and renamed to FILENAME's claim name (a
  // claim already held for FILENAME is read instead).
  kClaim,
  // The caller lays the readings over the observation and writes its output; the output and the
  // claim's rename are flushed, then the output takes its name, made durable.
  kOutputDurable,
  // The caller deletes FILENAME and makes the deletion durable.
  kInputDeleted,
  // release_pending_claim removes the claim.
  kRelease,
};

// code + "-kelpending.txt".
std::string pending_file_name(const std::string& LOCCODE);

// "." + FILENAME + ".kelpending": hidden, and no search pattern matches it. A name too long for
// that (one the file system cannot hold, name_can_exist: over 243 bytes on most) is claimed as
// "." + FILENAME without its ".tx" + ".k", which is no longer than FILENAME; both forms are
// settled.
std::string pending_claim_name(const std::string& FILENAME);

// The observation whose claim CLAIM is; false when CLAIM is not the claim of any name.
bool claimed_observation(const std::string& CLAIM, std::string& FILENAME);

// True when name is the claim of a waiting observation FILENAME of LOCCODE.
bool is_claim_of(const std::string& LOCCODE, const std::string& name, std::string& FILENAME);

// The endings of the two forms of claim names, in the order in which settle_pending_claims
// settles their claims: every claim of the long form (".tx.kelpending"), then every claim of the
// short form (".k"), each form in listing order.
const std::vector<std::string>& claim_endings_in_settling_order();

// What settling a claim does with it, from the kinds of what stands beside it: its observation
// under the waiting name and under the handled name, and the pending file.
enum class ClaimFate {
  kStays,           // its observation still waits and takes it: in flight
  kRemoved,         // its observation was written with its values: the claim is removed
  kBecomesPending,  // its observation is gone altogether: it becomes the pending file again
  kStaysUnused,     // as kBecomesPending, but a newer pending file is there: it stays, unused
};
ClaimFate claim_fate(EntryKind waiting, EntryKind written, EntryKind pending);

// The manual readings claimed for one observation file.
struct PendingClaim {
  std::string FILENAME;   // the observation file they are claimed for, once present
  bool present = false;   // false when there were none: nothing is held, nothing to release
  bool has_line = false;  // false for a pending file of no bytes
  std::string line;       // the first line: the manual readings
  FileMode mode;          // of the file they were read from: the journal quotes them
};

// What a run knows of its station's pending readings once it has settled their claims: the
// claims are then all it will ever find (only a run holding the lock makes them). The pending
// file itself is looked for at every observation that has no claim, since a person may write one
// while a run goes on: the next observation written takes it.
struct PendingState {
  bool settled = false;           // false: nothing is known, every observation looks
  std::set<std::string> claimed;  // the observations whose claims stayed when settled
  std::set<std::string> refused;  // the observations whose claim's name holds a planted entry
  bool told_still_being_written = false;  // the operator knows the pending file is being written
  std::string pending_name;               // the pending file's name, once settled
};

// PendingStep::kClaim: takes the manual readings of LOCCODE for FILENAME: the claim already held
// for FILENAME, or else the pending file, read and then renamed to the claim name. What cannot be
// read (a directory, say) is never moved. A failure means FILENAME must wait, or the values would
// fall on a later observation. The rename is not made durable here: the flush that makes the
// output durable (PendingStep::kOutputDurable) makes it durable first.
Failure claim_pending_readings(const std::string& LOCCODE, const std::string& FILENAME,
                               PendingClaim& claim, PendingState& state);

// Lays the manual values of the pending line manual_line over OBS. A column holding exactly "nil"
// (and, for the condition, an empty quoted text "\"\"") keeps the observation's value; any other
// text, an empty one included, replaces it. The tendency column is tested whole and its first
// character copied: "Rising" sets "R". RDT is never changed. Example: "\"\",5,nil,...,nil" changes
// RTE only.
void GETPENDING(const std::string& manual_line, RREC& OBS);

// PendingStep::kRelease, once the deletion of the claim's observation is durable: removes the
// claim. Its removal needs no flush of its own: a claim that comes back after a crash belongs to
// an observation whose output is written, and the next run removes it.
Failure release_pending_claim(const PendingClaim& claim);

// Settles the claims of LOCCODE left by runs that stopped part-way: a claim whose observation is
// still waiting stays for it; one whose observation was written is removed (its values are in the
// output); one whose observation is gone altogether becomes the pending file again, unless a new
// pending file is there. Returns the failure when the directory cannot be listed. A claim that
// cannot be settled is reported and stays for the next run. state learns the claims that stay.
// An entry under a claim's name that is not a regular file of the run's user or the directory's
// owner is no claim: it is reported ("Cannot read NAME: Not a regular file", or "Permission
// denied" for anyone else's) and left where it is, and its observation takes no pending readings.
Failure settle_pending_claims(const std::string& LOCCODE, PendingState& state);

}  // namespace vantora

#endif  // VANTORA_APP_PENDING_H
