#include "process.h"

#include <cstdint>
#include <string>

#include "derived.h"
#include "failure.h"
#include "file_names.h"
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

// The dew point from the temperature (tenths) and the humidity (per cent), then the humidex from
// the temperature and that dew point, unless the dew point is missing.
void dew_point_then_humidex(RREC& OBS, int32_t temperature, int32_t humidity) {
  const double TE = degrees(temperature);
  const double RH = humidity;
  int32_t FRES = INIL;
  CALCDEWPOINT(TE, RH, FRES);
  OBS.RDP = derived_text(FRES);
  if (FRES != INIL)
    OBS.RHX = derived_text(CALCHUMIDEX(temperature, FRES));
}

// After a Te group that took a donor-derived value.
void temperature_chain(RREC& OBS) {
  int32_t temperature = 0;
  if (!whole_number(OBS.RTE, temperature))
    return;
  print_line("Te = " + general_number_text(degrees(temperature)));
  int32_t humidity = 0;
  if (whole_number(OBS.RRH, humidity))
    dew_point_then_humidex(OBS, temperature, humidity);
  int32_t wind = 0;
  if (whole_number(OBS.RWN, wind))
    OBS.RWC = derived_text(WINDCHILLINDEX(temperature, wind));
}

// After an RH group that took a donor-derived value; the wind chill is not touched.
void humidity_chain(RREC& OBS) {
  int32_t temperature = 0;
  int32_t humidity = 0;
  if (whole_number(OBS.RTE, temperature) && whole_number(OBS.RRH, humidity))
    dew_point_then_humidex(OBS, temperature, humidity);
}

// After a DP group that took a donor-derived value.
void humidex_step(RREC& OBS) {
  int32_t temperature = 0;
  int32_t dew_point = 0;
  if (whole_number(OBS.RTE, temperature) && whole_number(OBS.RDP, dew_point))
    OBS.RHX = derived_text(CALCHUMIDEX(temperature, dew_point));
}

// After every Wn group, whatever its result.
void wind_chill_step(RREC& OBS) {
  int32_t temperature = 0;
  int32_t wind = 0;
  if (whole_number(OBS.RTE, temperature) && whole_number(OBS.RWN, wind))
    OBS.RWC = derived_text(WINDCHILLINDEX(temperature, wind));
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

// Runs the instruction string over OBS, group by group, with the donor reading DONOR. Returns
// false when the string is malformed; the scanner has then said why.
bool carry_out_groups(RREC& OBS, const RREC& DONOR) {
  bool ERROR = false;
  std::size_t X = 1;
  std::string DATUM;
  std::string INSTRUCTION;
  std::string ARGUMENT;
  while (scan_next_group(INSTRSTR, X, DATUM, INSTRUCTION, ARGUMENT, ERROR))
    carry_out_group(OBS, DONOR, DATUM, INSTRUCTION, ARGUMENT);
  return !ERROR;
}

// Writes OBS as the only line of FILENAME's handled name, durably.
Failure write_output(const std::string& FILENAME, const RREC& OBS, const FileMode& mode) {
  const std::string OUTPUTNAME = handled_name(FILENAME);
  const std::string OUTPUTLINE = PARSEFROMRREC(OBS);
  return failure_of(Attempt::kWrite, OUTPUTNAME,
                    write_file_durably(OUTPUTNAME, OUTPUTLINE + "\n", mode));
}

// The processing of one file, step by step; the first failure ends it and leaves the file
// waiting. Nothing is removed before the output carrying the observation and the manual values
// is durably written.
Failure process_file(const std::string& LOCCODE, const std::string& FILENAME, bool INJECT) {
  EntryKind kind = EntryKind::kOther;
  if (Failure failure = failure_of(Attempt::kRead, FILENAME, inspect_entry(FILENAME, kind));
      failure.failed())
    return failure;
  if (kind == EntryKind::kMissing)
    return {};  // gone since the listing: nothing is waiting any more
  if (kind == EntryKind::kOther)
    return {Attempt::kNotRegularFile, FILENAME, ""};
  std::string INPUTLINE;
  bool has_line = false;
  // The output takes the mode of the file it succeeds, as read: a planted link to a private file
  // never yields a file that more people can read.
  FileMode input_mode;
  if (Failure failure = failure_of(Attempt::kRead, FILENAME,
                                   read_first_line(FILENAME, INPUTLINE, has_line, &input_mode));
      failure.failed())
    return failure;
  if (!has_line) {
    // No observation to lay manual readings over: they wait for the next real one.
    print_line("Source file empty");
    return failure_of(Attempt::kRename, FILENAME, rename_file(FILENAME, handled_name(FILENAME)));
  }

  RREC OBS;
  INITRREC(OBS);
  PARSEINTORREC(OBS, INPUTLINE, true);
  const uint16_t DIDX = FINDREADING(OBS.RDT);
  if (DIDX != 0 && INJECT && !carry_out_groups(OBS, reading_in_slot(DIDX)))
    return {Attempt::kInstructionString, FILENAME, INSTRSTR};
  PendingClaim claim;
  if (Failure failure = claim_pending_readings(LOCCODE, FILENAME, claim); failure.failed())
    return failure;
  if (claim.has_line)
    GETPENDING(claim.line, OBS);
  if (Failure failure = write_output(FILENAME, OBS, input_mode); failure.failed())
    return failure;
  return finish_claimed_observation(claim);
}

}  // namespace

void PUTINFO(const std::string& LOCCODE, const std::string& FILENAME, bool INJECT) {
  print_line("Instruction String = " + INSTRSTR);
  report(process_file(LOCCODE, FILENAME, INJECT));
}

}  // namespace vantora
