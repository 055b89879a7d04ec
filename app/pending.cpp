#include "pending.h"

#include "filesystem.h"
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

}  // namespace vantora
