#include "pending.h"

#include <vector>

#include "filesystem.h"
#include "globals.h"
#include "tovstring.h"
#include "trace.h"

namespace vantora {

namespace {

// The tendency column of an undated line, before the reader keeps only its first character. It
// is cut exactly as the record reader cuts the line, so both agree on where the column is.
std::string tendency_column(std::string line) {
  tovstring::STOKEN("\",", line);  // condition
  tovstring::STOKEN(',', line);    // temperature
  tovstring::STOKEN(',', line);    // pressure
  return tovstring::STOKEN(',', line);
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

bool read_pending_line(const std::string& LOCCODE, bool& present, bool& has_line,
                       std::string& line) {
  const std::string name = pending_file_name(LOCCODE);
  present = false;
  has_line = false;
  line.clear();
  EntryKind kind = EntryKind::kOther;
  IoStatus status = inspect_entry(name, kind);
  if (status && kind == EntryKind::kMissing)
    return true;
  // Anything but a regular file is refused by the reader with its reason.
  if (status)
    status = read_first_line(name, line, has_line);
  if (!status) {
    print_line("Cannot read " + name + ": " + status.reason);
    return false;
  }
  present = true;
  return true;
}

void GETPENDING(const std::string& PENDINGLINE, RREC& OBS) {
  RREC manual;
  INITRREC(manual);
  PARSEINTORREC(manual, PENDINGLINE, false);
  if (manual.RCO != "\"\"")
    OBS.RCO = manual.RCO;
  lay_over(manual.RTE, OBS.RTE);
  lay_over(manual.RBP, OBS.RBP);
  if (tendency_column(PENDINGLINE) != "nil")
    OBS.RBPTR = manual.RBPTR;
  lay_over(manual.RDP, OBS.RDP);
  lay_over(manual.RRH, OBS.RRH);
  lay_over(manual.RVS, OBS.RVS);
  lay_over(manual.RWB, OBS.RWB);
  lay_over(manual.RWN, OBS.RWN);
  lay_over(manual.RWG, OBS.RWG);
  lay_over(manual.RHX, OBS.RHX);
  lay_over(manual.RWC, OBS.RWC);
  lay_over(manual.RAQ, OBS.RAQ);
  lay_over(manual.RPR, OBS.RPR);
  lay_over(manual.RSUN, OBS.RSUN);
  lay_over(manual.RPU, OBS.RPU);
}

bool delete_pending_file(const std::string& LOCCODE) {
  const std::string name = pending_file_name(LOCCODE);
  const IoStatus status = delete_file(name);
  if (!status) {
    print_line("Cannot delete " + name + ": " + status.reason);
    return false;
  }
  return true;
}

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

// Finds out what the name is; false, after printing "Cannot read {name}: {reason}", when it
// cannot be examined.
bool examine(const std::string& name, EntryKind& kind) {
  if (const IoStatus status = inspect_entry(name, kind); !status) {
    print_line("Cannot read " + name + ": " + status.reason);
    return false;
  }
  return true;
}

// A claim left unsettled keeps the run from reporting success; the next run tries again.
void unsettled(const std::string& verb, const std::string& claim, const IoStatus& status) {
  print_line("Cannot " + verb + " " + claim + ": " + status.reason);
  file_left_unhandled = true;
}

}  // namespace

std::string pending_claim_name(const std::string& FILENAME) {
  if (1 + FILENAME.size() + kClaimSuffix.size() <= kLongestName ||
      !FILENAME.ends_with(kWaitingSuffix))
    return "." + FILENAME + kClaimSuffix;
  return "." + FILENAME.substr(0, FILENAME.size() - kWaitingSuffix.size()) + kShortClaimSuffix;
}

bool claim_pending_line(const std::string& LOCCODE, const std::string& FILENAME, bool& present,
                        bool& has_line, std::string& line) {
  const std::string claim = pending_claim_name(FILENAME);
  present = false;
  has_line = false;
  line.clear();
  EntryKind kind = EntryKind::kMissing;
  if (!examine(claim, kind))
    return false;
  if (kind != EntryKind::kMissing) {
    if (const IoStatus status = read_first_line(claim, line, has_line); !status) {
      print_line("Cannot read " + claim + ": " + status.reason);
      return false;
    }
    present = true;
    return true;
  }
  // Read before renaming: what cannot be read (a directory, say) is never moved.
  if (!read_pending_line(LOCCODE, present, has_line, line))
    return false;
  if (!present)
    return true;
  const std::string name = pending_file_name(LOCCODE);
  if (const IoStatus status = rename_file(name, claim); !status) {
    print_line("Cannot rename " + name + ": " + status.reason);
    return false;
  }
  return true;
}

bool release_pending_claim(const std::string& FILENAME) {
  const std::string claim = pending_claim_name(FILENAME);
  if (const IoStatus status = delete_file(claim); !status) {
    print_line("Cannot delete " + claim + ": " + status.reason);
    return false;
  }
  return true;
}

bool settle_pending_claims(const std::string& LOCCODE) {
  std::vector<std::string> claims;
  for (const std::string& suffix : {kWaitingSuffix + kClaimSuffix, kShortClaimSuffix}) {
    std::vector<std::string> named;
    if (const IoStatus status = list_hidden_entries("." + LOCCODE + "-Observations", suffix, named);
        !status) {
      print_line("Cannot read .: " + status.reason);
      return false;
    }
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
    if (!examine(FILENAME, waiting) || !examine(FILENAME + "t", written) ||
        !examine(pending, newer)) {
      file_left_unhandled = true;
      continue;
    }
    if (waiting != EntryKind::kMissing)
      continue;  // the observation takes its claim when it is handled
    if (written != EntryKind::kMissing) {
      if (const IoStatus status = delete_file(claim); !status)
        unsettled("delete", claim, status);
    } else if (newer == EntryKind::kMissing) {
      if (const IoStatus status = rename_file(claim, pending); !status)
        unsettled("rename", claim, status);
    }
  }
  return true;
}

}  // namespace vantora
