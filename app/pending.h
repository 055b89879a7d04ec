// Pending manual readings: the first line of "{code}-kelpending.txt", an observation line
// without its date, laid over the station's next observation that is written, then removed.
//
// The file goes only after the observation carrying its values is safely on disk, and it never
// reaches a second observation. Around the output of one observation file FILENAME:
//   1. claim_pending_readings: the pending file is read and renamed to FILENAME's claim name
//      (a claim already held for FILENAME is read instead);
//   2. the caller lays the readings over the observation and writes its output durably;
//   3. finish_claimed_observation: FILENAME is deleted, then the claim is released.
// A run that fails or stops at any step leaves a state from which the next run gives FILENAME,
// and no other observation, the same values (settle_pending_claims).
#ifndef VANTORA_APP_PENDING_H
#define VANTORA_APP_PENDING_H

#include <string>

#include "failure.h"
#include "record.h"

namespace vantora {

// code + "-kelpending.txt".
std::string pending_file_name(const std::string& LOCCODE);

// "." + FILENAME + ".kelpending": hidden, and no search pattern matches it. A name too long for
// that (over 243 bytes) is claimed as "." + FILENAME without its ".tx" + ".k", which is no longer
// than FILENAME; both forms are settled.
std::string pending_claim_name(const std::string& FILENAME);

// The manual readings claimed for one observation file.
struct PendingClaim {
  std::string FILENAME;   // the observation file they are claimed for
  bool present = false;   // false when there were none: nothing is held, nothing to release
  bool has_line = false;  // false for a pending file of no bytes
  std::string line;       // the first line: the manual readings
};

// Step 1: takes the manual readings of LOCCODE for FILENAME: the claim already held for FILENAME,
// or else the pending file, read and then renamed to the claim name. What cannot be read (a
// directory, say) is never moved. A failure means FILENAME must wait, or the values would fall
// on a later observation.
Failure claim_pending_readings(const std::string& LOCCODE, const std::string& FILENAME,
                               PendingClaim& claim);

// Lays the manual values of the pending line manual_line over OBS. A column holding exactly "nil"
// (and, for the condition, an empty quoted text "\"\"") keeps the observation's value; any other
// text, an empty one included, replaces it. The tendency column is tested whole and its first
// character copied: "Rising" sets "R". RDT is never changed. Example: "\"\",5,nil,...,nil" changes
// RTE only.
void GETPENDING(const std::string& manual_line, RREC& OBS);

// Step 3, once FILENAME's output is durably written: deletes FILENAME, then releases the claim.
// A deletion whose directory flush failed has still taken place; it is reported and the claim
// released all the same, since no rerun reproduces the output once the input is gone. While the
// input stays, so does the claim, for the rerun.
Failure finish_claimed_observation(const PendingClaim& claim);

// Settles the claims of LOCCODE left by runs that stopped part-way: a claim whose observation is
// still waiting stays for it; one whose observation was written is removed (its values are in the
// output); one whose observation is gone altogether becomes the pending file again, unless a new
// pending file is there. Returns the failure when the directory cannot be listed. A claim that
// cannot be settled is reported and stays for the next run.
Failure settle_pending_claims(const std::string& LOCCODE);

}  // namespace vantora

#endif  // VANTORA_APP_PENDING_H
