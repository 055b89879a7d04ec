#include "pending.h"

#include <utility>
#include <vector>

#include "file_names.h"
#include "filesystem.h"

namespace vantora {

namespace {

const std::string kPendingSuffix = "-kelpending.txt";
const std::string kClaimSuffix = ".kelpending";
// The claim of an observation whose name leaves no room for kClaimSuffix: "." + the name without
// its ".tx" + ".k", as long as the name itself, so it fits wherever the name does.
const std::string kShortClaimSuffix = ".k";

// Reads the first line of name into claim, which then holds readings.
Failure read_claimed_line(const std::string& name, PendingClaim& claim,
                          Unfinished unfinished = Unfinished::kTake) {
  if (Failure failure =
          failure_of(Attempt::kRead, name,
                     read_first_line(name, claim.line, claim.has_line, &claim.mode, unfinished));
      failure.failed())
    return failure;
  claim.present = true;
  return {};
}

// Reads the pending file name into claim; a missing file (the normal case) leaves it empty, and
// so does one still being written, which is left for a later observation (the failure tells it).
Failure read_pending_line(const std::string& name, PendingClaim& claim) {
  EntryKind kind = EntryKind::kOther;
  if (Failure failure = failure_of(Attempt::kRead, name, inspect_entry(name, kind));
      failure.failed() || kind == EntryKind::kMissing)
    return failure;
  // Anything but a regular file is refused by the reader with its reason.
  return read_claimed_line(name, claim, Unfinished::kLeaveWhileRecent);
}

// Copies a manual value unless the pending column says "no value".
void lay_over(const std::string& manual, std::string& field) {
  if (manual != "nil")
    field = manual;
}

}  // namespace

std::string pending_file_name(const std::string& LOCCODE) {
  return LOCCODE + kPendingSuffix;
}

std::string pending_claim_name(const std::string& FILENAME) {
  std::string name;
  name.reserve(1 + FILENAME.size() + kClaimSuffix.size());
  name += '.';
  name += FILENAME;
  name += kClaimSuffix;
  if (name_can_exist(name) || !FILENAME.ends_with(kWaitingSuffix))
    return name;
  return "." + FILENAME.substr(0, FILENAME.size() - kWaitingSuffix.size()) + kShortClaimSuffix;
}

bool claimed_observation(const std::string& CLAIM, std::string& FILENAME) {
  if (CLAIM.size() < 1 + kShortClaimSuffix.size())
    return false;
  if (CLAIM.ends_with(kClaimSuffix))
    FILENAME = CLAIM.substr(1, CLAIM.size() - 1 - kClaimSuffix.size());
  else
    FILENAME =
        CLAIM.substr(1, CLAIM.size() - 1 - kShortClaimSuffix.size()) + std::string(kWaitingSuffix);
  return pending_claim_name(FILENAME) == CLAIM;
}

const std::vector<std::string>& claim_endings_in_settling_order() {
  static const std::vector<std::string> endings = {std::string(kWaitingSuffix) + kClaimSuffix,
                                                   kShortClaimSuffix};
  return endings;
}

bool is_claim_of(const std::string& LOCCODE, const std::string& name, std::string& FILENAME) {
  const std::string prefix = "." + observations_prefix(LOCCODE);
  return name.starts_with(prefix) && claimed_observation(name, FILENAME) &&
         FILENAME.starts_with(prefix.substr(1));
}

ClaimFate claim_fate(EntryKind waiting, EntryKind written, EntryKind pending) {
  if (waiting != EntryKind::kMissing)
    return ClaimFate::kStays;
  if (written != EntryKind::kMissing)
    return ClaimFate::kRemoved;
  if (pending == EntryKind::kMissing)
    return ClaimFate::kBecomesPending;
  return ClaimFate::kStaysUnused;
}

Failure claim_pending_readings(const std::string& LOCCODE, const std::string& FILENAME,
                               PendingClaim& claim, PendingState& state) {
  // The observation's name is kept only for readings claimed: most files find none.
  claim = PendingClaim{};
  if (state.refused.count(FILENAME))
    return {};  // a planted entry holds the claim's name: the pending file waits for the next
  if (!state.settled || state.claimed.count(FILENAME)) {
    const std::string claimed = pending_claim_name(FILENAME);
    EntryKind kind = EntryKind::kMissing;
    if (Failure failure = failure_of(Attempt::kRead, claimed, inspect_entry(claimed, kind));
        failure.failed())
      return failure;
    if (kind != EntryKind::kMissing) {
      claim.FILENAME = FILENAME;
      return read_claimed_line(claimed, claim);
    }
  }
  // Read before renaming: what cannot be read (a directory, say) is never moved. A run that
  // settled the claims knows the name; a single file handled alone builds it.
  std::string unsettled_name;
  const std::string& name =
      state.settled ? state.pending_name : (unsettled_name = pending_file_name(LOCCODE));
  Failure failure = read_pending_line(name, claim);
  if (failure.problem == Problem::kStillBeingWritten) {
    // As if it had not come yet: the observation goes on without it, and the operator is told
    // once a run.
    if (!state.told_still_being_written)
      report(failure);
    state.told_still_being_written = true;
    return {};
  }
  if (failure.failed() || !claim.present)
    return failure;
  claim.FILENAME = FILENAME;
  return failure_of(Attempt::kRename, name, rename_entry(name, pending_claim_name(FILENAME)));
}

void GETPENDING(const std::string& manual_line, RREC& OBS) {
  // The tendency column is tested whole, before the reader keeps its first character.
  const bool tendency_given = column_text(manual_line, kTendencyColumn, false) != "nil";
  RREC manual;
  INITRREC(manual);
  PARSEINTORREC(manual, manual_line, false);
  if (manual.RCO != "\"\"")
    OBS.RCO = manual.RCO;
  if (tendency_given)
    OBS.RBPTR = manual.RBPTR;
  for (std::size_t i = kConditionColumn + 1; i < kLineOrder.size(); ++i) {
    if (i != kTendencyColumn)
      lay_over(manual.*kLineOrder[i], OBS.*kLineOrder[i]);
  }
}

Failure release_pending_claim(const PendingClaim& claim) {
  if (!claim.present)
    return {};
  const std::string claimed = pending_claim_name(claim.FILENAME);
  return failure_of(Attempt::kDelete, claimed, delete_entry(claimed));
}

Failure settle_pending_claims(const std::string& LOCCODE, PendingState& state) {
  state = PendingState{};
  state.pending_name = pending_file_name(LOCCODE);
  std::vector<std::string> claims;
  for (const std::string& suffix : claim_endings_in_settling_order()) {
    std::vector<std::string> named;
    if (const IoStatus listed =
            list_hidden_entries("." + observations_prefix(LOCCODE), suffix, named);
        !listed)
      return failure_of(Attempt::kRead, working_directory_name(), listed);
    claims.insert(claims.end(), named.begin(), named.end());
  }
  const std::string pending = pending_file_name(LOCCODE);
  for (const std::string& claim : claims) {
    std::string FILENAME;
    if (!claimed_observation(claim, FILENAME))
      continue;  // a hidden name of the same shape that no observation's claim has
    // Only a regular file of a trusted owner is a claim this program made. Anything else under a
    // claim's name (a directory, a FIFO, a dangling link, a stranger's file) was planted: renamed
    // to the pending file it would stop every later observation, so it stays where it is, its
    // observation goes without pending readings, and the operator is told once a run.
    bool refused = false;
    Failure failure = failure_of(Attempt::kRead, claim, inspect_trusted_file(claim, refused));
    if (refused) {
      state.refused.insert(FILENAME);
      report_about_handled(failure);
      continue;
    }
    EntryKind waiting = EntryKind::kMissing;
    EntryKind written = EntryKind::kMissing;
    EntryKind newer = EntryKind::kMissing;
    if (!failure.failed())
      failure = failure_of(Attempt::kRead, FILENAME, inspect_entry(FILENAME, waiting));
    if (!failure.failed())
      failure = failure_of(Attempt::kRead, handled_name(FILENAME),
                           inspect_entry(handled_name(FILENAME), written));
    if (!failure.failed())
      failure = failure_of(Attempt::kRead, pending, inspect_entry(pending, newer));
    if (!failure.failed()) {
      switch (claim_fate(waiting, written, newer)) {
        case ClaimFate::kStays:
        case ClaimFate::kStaysUnused:
          state.claimed.insert(FILENAME);
          break;
        case ClaimFate::kRemoved:
          failure = failure_of(Attempt::kDelete, claim, delete_file(claim));
          break;
        case ClaimFate::kBecomesPending:
          failure = failure_of(Attempt::kRename, claim, rename_file(claim, pending));
          break;
      }
    }
    if (failure.failed())
      state.claimed.insert(FILENAME);
    // A claim is none of the waiting files: whatever befalls it leaves no file waiting.
    report_about_handled(failure);
  }
  state.settled = true;
  return {};
}

}  // namespace vantora
