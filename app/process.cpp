#include "process.h"

#include <cstdint>
#include <string>

#include "derived.h"
#include "filesystem.h"
#include "globals.h"
#include "instructions.h"
#include "pending.h"
#include "record.h"
#include "rules.h"
#include "store.h"
#include "trace.h"

namespace vantora {

namespace {

// A derived value as it is stored: "nil" for INIL, plain decimal text otherwise.
std::string derived_text(int32_t value) {
  return value == INIL ? "nil" : std::to_string(value);
}

// The temperature in degrees: the quotient is formed in extended precision, kept as a double.
double degrees(int32_t tenths) {
  return static_cast<double>(static_cast<long double>(tenths) / 10.0L);
}

// After a Te group that took a donor-derived value.
void temperature_chain(RREC& OBS) {
  int32_t te = 0;
  if (!whole_number(OBS.RTE, te))
    return;
  const double TE = degrees(te);
  print_line("Te = " + general_number_text(TE));
  int32_t rh = 0;
  if (whole_number(OBS.RRH, rh)) {
    int32_t FRES = INIL;
    CALCDEWPOINT(TE, rh, FRES);
    OBS.RDP = derived_text(FRES);
    if (FRES != INIL)
      OBS.RHX = derived_text(CALCHUMIDEX(te, FRES));
  }
  int32_t wn = 0;
  if (whole_number(OBS.RWN, wn))
    OBS.RWC = derived_text(WINDCHILLINDEX(te, wn));
}

// After an RH group that took a donor-derived value; the wind chill is not touched.
void humidity_chain(RREC& OBS) {
  int32_t te = 0;
  int32_t rh = 0;
  if (!whole_number(OBS.RTE, te) || !whole_number(OBS.RRH, rh))
    return;
  int32_t FRES = INIL;
  CALCDEWPOINT(degrees(te), rh, FRES);
  OBS.RDP = derived_text(FRES);
  if (FRES != INIL)
    OBS.RHX = derived_text(CALCHUMIDEX(te, FRES));
}

// After a DP group that took a donor-derived value.
void humidex_step(RREC& OBS) {
  int32_t te = 0;
  int32_t dp = 0;
  if (whole_number(OBS.RTE, te) && whole_number(OBS.RDP, dp))
    OBS.RHX = derived_text(CALCHUMIDEX(te, dp));
}

// After every Wn group, whatever its result.
void wind_chill_step(RREC& OBS) {
  int32_t te = 0;
  int32_t wn = 0;
  if (whole_number(OBS.RTE, te) && whole_number(OBS.RWN, wn))
    OBS.RWC = derived_text(WINDCHILLINDEX(te, wn));
}

// Carries out one group of the instruction string on OBS with the donor reading DONOR. The
// scanner only yields the twelve known labels.
void carry_out_group(RREC& OBS, const RREC& DONOR, const std::string& DATUM,
                     const std::string& INSTRUCTION, const std::string& ARGUMENT) {
  if (DATUM == "Te") {
    if (PROCESSDATUM(OBS.RTE, DONOR.RTE, INSTRUCTION, ARGUMENT))
      temperature_chain(OBS);
  } else if (DATUM == "BP") {
    PROCESSDATUM(OBS.RBP, OBS.RBPTR, DONOR.RBP, DONOR.RBPTR, INSTRUCTION, ARGUMENT);
  } else if (DATUM == "RH") {
    print_line("RH");
    print_line("Instruction = " + INSTRUCTION + "; Argument = " + ARGUMENT);
    if (PROCESSDATUM(OBS.RRH, DONOR.RRH, INSTRUCTION, ARGUMENT))
      humidity_chain(OBS);
    else
      print_line("Error Processing Datum");
  } else if (DATUM == "DP") {
    if (PROCESSDATUM(OBS.RDP, DONOR.RDP, INSTRUCTION, ARGUMENT))
      humidex_step(OBS);
  } else if (DATUM == "Hx") {
    PROCESSDATUM(OBS.RHX, DONOR.RHX, INSTRUCTION, ARGUMENT);
  } else if (DATUM == "WC") {
    PROCESSDATUM(OBS.RWC, DONOR.RWC, INSTRUCTION, ARGUMENT);
  } else if (DATUM == "Wn") {
    PROCESSDATUM(OBS.RWN, DONOR.RWN, INSTRUCTION, ARGUMENT);
    wind_chill_step(OBS);
  } else if (DATUM == "WB") {
    PROCESSDATUM(OBS.RWB, DONOR.RWB, INSTRUCTION, ARGUMENT);
  } else if (DATUM == "WG") {
    PROCESSDATUM(OBS.RWG, DONOR.RWG, INSTRUCTION, ARGUMENT);
  } else if (DATUM == "Pr") {
    PROCESSDATUM(OBS.RPR, OBS.RPU, DONOR.RPR, DONOR.RPU, INSTRUCTION, ARGUMENT);
  } else if (DATUM == "Su") {
    PROCESSDATUM(OBS.RSUN, DONOR.RSUN, INSTRUCTION, ARGUMENT);
  } else if (DATUM == "Vs") {
    PROCESSDATUM(OBS.RVS, DONOR.RVS, INSTRUCTION, ARGUMENT);
  }
}

// Reports an I/O failure on a matched file; the file stays waiting.
void report_failure(const std::string& verb, const std::string& name, const IoStatus& status) {
  print_line("Cannot " + verb + " " + name + ": " + status.reason);
  file_left_unhandled = true;
}

}  // namespace

void PUTINFO(const std::string& LOCCODE, const std::string& FILENAME, bool INJECT) {
  bool ERROR = false;
  print_line("Instruction String = " + INSTRSTR);

  EntryKind kind = EntryKind::kOther;
  if (const IoStatus status = inspect_entry(FILENAME, kind); !status) {
    report_failure("read", FILENAME, status);
    return;
  }
  if (kind == EntryKind::kMissing)
    return;  // gone since the listing: nothing is waiting any more
  if (kind == EntryKind::kOther) {
    print_line("Not a regular file: " + FILENAME);
    file_left_unhandled = true;
    return;
  }
  const std::string OUTPUTNAME = FILENAME + "t";
  std::string INPUTLINE;
  bool has_line = false;
  // The output takes the mode of the file it succeeds, as read: a planted link to a private file
  // never yields a file that more people can read.
  FileMode input_mode;
  if (const IoStatus status = read_first_line(FILENAME, INPUTLINE, has_line, &input_mode);
      !status) {
    report_failure("read", FILENAME, status);
    return;
  }
  if (!has_line) {
    // No observation to lay manual readings over: they wait for the next real one.
    print_line("Source file empty");
    if (const IoStatus status = rename_file(FILENAME, OUTPUTNAME); !status)
      report_failure("rename", FILENAME, status);
    return;
  }

  RREC OBS;
  INITRREC(OBS);
  PARSEINTORREC(OBS, INPUTLINE, true);
  const uint16_t DIDX = FINDREADING(OBS.RDT);
  if (DIDX != 0 && INJECT) {
    const RREC DONOR = reading_in_slot(DIDX);
    std::size_t X = 1;
    std::string DATUM;
    std::string INSTRUCTION;
    std::string ARGUMENT;
    while (scan_next_group(INSTRSTR, X, DATUM, INSTRUCTION, ARGUMENT, ERROR))
      carry_out_group(OBS, DONOR, DATUM, INSTRUCTION, ARGUMENT);
  }
  if (ERROR) {
    file_left_unhandled = true;
    return;
  }

  // Nothing is removed before the output carrying the observation and the manual values is
  // durably written. The pending file is first claimed for this observation, and the claim goes
  // only after the input, so that a run that fails or stops at any step leaves a state from which
  // the next run gives this observation, and no other, the same values.
  bool pending_present = false;
  bool pending_has_line = false;
  std::string PENDINGLINE;
  if (!claim_pending_line(LOCCODE, FILENAME, pending_present, pending_has_line, PENDINGLINE)) {
    file_left_unhandled = true;
    return;
  }
  if (pending_has_line)
    GETPENDING(PENDINGLINE, OBS);
  const std::string OUTPUTLINE = PARSEFROMRREC(OBS);
  if (const IoStatus status = write_file_durably(OUTPUTNAME, OUTPUTLINE + "\n", input_mode);
      !status) {
    report_failure("write", OUTPUTNAME, status);
    return;
  }
  if (const IoStatus status = delete_file(FILENAME); !status) {
    report_failure("delete", FILENAME, status);
    // A deletion whose directory sync failed has still taken place: with the input gone no rerun
    // reproduces this output, so the claim is released as usual.
    if (entry_kind(FILENAME) != EntryKind::kMissing)
      return;
  }
  // A claim left behind here is settled by the next run: its observation has been written.
  if (pending_present && !release_pending_claim(FILENAME))
    file_left_unhandled = true;
}

}  // namespace vantora
