#include "pending.h"

#include <utility>
#include <vector>

#include "file_names.h"
#include "filesystem.h"

namespace vantora {

namespace {

const std::string kClaimSuffix = ".kelpending";
// The claim of an observation whose name leaves no room for kClaimSuffix: "." + the name without
// its ".tx" + ".k", as long as the name itself, so it fits wherever the name does.
const std::string kShortClaimSuffix = ".k";
const std::string kWaitingSuffix = ".tx";
constexpr std::size_t kLongestName = 255;

// The observation whose claim CLAIM is; false when CLAIM is not the claim of any name.
bool claimed_observation(const std::string& CLAIM, std::string& FILENAME) {
  if (CLAIM.ends_with(kClaimSuffix))
    FILENAME = CLAIM.substr(1, CLAIM.size() - 1 - kClaimSuffix.size());
  else
    FILENAME = CLAIM.substr(1, CLAIM.size() - 1 - kShortClaimSuffix.size()) + kWaitingSuffix;
  return pending_claim_name(FILENAME) == CLAIM;
}

// Reads the first line of name into claim, which then holds readings.
Failure read_claimed_line(const std::string& name, PendingClaim& claim) {
  if (Failure failure =
          failure_of(Attempt::kRead, name, read_first_line(name, claim.line, claim.has_line));
      failure.failed())
    return failure;
  claim.present = true;
  return {};
}

// Reads the pending file name into claim; a missing file (the normal case) leaves it empty.
Failure read_pending_line(const std::string& name, PendingClaim& claim) {
  EntryKind kind = EntryKind::kOther;
  if (Failure failure = failure_of(Attempt::kRead, name, inspect_entry(name, kind));
      failure.failed() || kind == EntryKind::kMissing)
    return failure;
  // Anything but a regular file is refused by the reader with its reason.
  return read_claimed_line(name, claim);
}

// Copies a manual value unless the pending column says "no value".
void lay_over(const std::string& manual, std::string& field) {
  if (manual != "nil")
    field = manual;
}

}  // namespace

std::string pending_file_name(const std::string& LOCCODE) {
  return LOCCODE + "-kelpending.txt";
}

std::string pending_claim_name(const std::string& FILENAME) {
  if (1 + FILENAME.size() + kClaimSuffix.size() <= kLongestName ||
      !FILENAME.ends_with(kWaitingSuffix))
    return "." + FILENAME + kClaimSuffix;
  return "." + FILENAME.substr(0, FILENAME.size() - kWaitingSuffix.size()) + kShortClaimSuffix;
}

Failure claim_pending_readings(const std::string& LOCCODE, const std::string& FILENAME,
                               PendingClaim& claim, PendingState& state) {
  claim = PendingClaim{};
  claim.FILENAME = FILENAME;
  const std::string claimed = pending_claim_name(FILENAME);
  if (!state.settled || state.claimed.count(FILENAME)) {
    EntryKind kind = EntryKind::kMissing;
    if (Failure failure = failure_of(Attempt::kRead, claimed, inspect_entry(claimed, kind));
        failure.failed())
      return failure;
    if (kind != EntryKind::kMissing)
      return read_claimed_line(claimed, claim);
  }
  // Read before renaming: what cannot be read (a directory, say) is never moved.
  const std::string name = pending_file_name(LOCCODE);
  if (Failure failure = read_pending_line(name, claim); failure.failed() || !claim.present)
    return failure;
  return failure_of(Attempt::kRename, name, rename_entry(name, claimed));
}

void GETPENDING(const std::string& manual_line, RREC& OBS) {
  LineColumns columns = split_line(manual_line, false);
  // The tendency column is tested whole, before the reader keeps its first character.
  const bool tendency_given = columns[kTendencyColumn] != "nil";
  RREC manual;
  INITRREC(manual);
  fill_from_columns(manual, std::move(columns), false);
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
  std::vector<std::string> claims;
  for (const std::string& suffix : {kWaitingSuffix + kClaimSuffix, kShortClaimSuffix}) {
    std::vector<std::string> named;
    if (const IoStatus listed = list_hidden_entries("." + LOCCODE + "-Observations", suffix, named);
        !listed)
      return failure_of(Attempt::kRead, working_directory_name(), listed);
    claims.insert(claims.end(), named.begin(), named.end());
  }
  const std::string pending = pending_file_name(LOCCODE);
  for (const std::string& claim : claims) {
    std::string FILENAME;
    if (!claimed_observation(claim, FILENAME))
      continue;  // a hidden name of the same shape that no observation's claim has
    EntryKind waiting = EntryKind::kMissing;
    EntryKind written = EntryKind::kMissing;
    EntryKind newer = EntryKind::kMissing;
    Failure failure = failure_of(Attempt::kRead, FILENAME, inspect_entry(FILENAME, waiting));
    if (!failure.failed())
      failure = failure_of(Attempt::kRead, handled_name(FILENAME),
                           inspect_entry(handled_name(FILENAME), written));
    if (!failure.failed())
      failure = failure_of(Attempt::kRead, pending, inspect_entry(pending, newer));
    if (!failure.failed() && waiting == EntryKind::kMissing) {
      // The observation no longer waits: its claim goes once its output is written (the values
      // are in it), or else becomes the pending file again, unless a newer one is there.
      if (written != EntryKind::kMissing)
        failure = failure_of(Attempt::kDelete, claim, delete_file(claim));
      else if (newer == EntryKind::kMissing)
        failure = failure_of(Attempt::kRename, claim, rename_file(claim, pending));
      else
        state.claimed.insert(FILENAME);  // stays, unused, beside a newer pending file
    } else {
      // A claim whose observation still waits (or cannot be examined) stays for it: the
      // observation takes it.
      state.claimed.insert(FILENAME);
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
