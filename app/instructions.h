// The instruction string: groups of a two-character datum label, one instruction letter and an
// optional run of digits, separated by one character of any kind ("TeM#RHU", "TeG150#WnU").
//
// A run scans its string once (scan_instructions, which the process job keeps for the run) and
// carries out the groups file after file; scan_next_group, the scanner that yields one group per
// call, is what that scan is built on. A malformed group stops the scan with one of three
// messages, traced where the group-by-group loop would print it.
#ifndef VANTORA_APP_INSTRUCTIONS_H
#define VANTORA_APP_INSTRUCTIONS_H

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "record.h"

namespace vantora {

// What a group of a label recomputes after its datum (derived.h).
enum class AfterGroup {
  kNothing,
  kTemperatureChain,  // once a donor value is taken: the trace's "Te = ", the dew point and
                      // humidex, the wind chill
  kHumidityChain,     // the group is traced ("RH", its instruction and argument, "Error
                      // Processing Datum" when it takes nothing); once a value is taken: the dew
                      // point and humidex
  kHumidex,           // once a donor value is taken: the humidex
  kWindChill,         // whatever the group did: the wind chill
};

// One datum label of the instruction string: the record's field it works on (and the field that
// goes with it, for the two labels whose datum is a pair), and what follows the group.
struct DatumLabel {
  std::string_view label;
  std::string RREC::*field;
  std::string RREC::*companion;  // nullptr but for BP (its tendency) and Pr (RPU)
  AfterGroup after;
};

// The twelve labels, the one table that both the scanner and the processing of a group read.
inline constexpr std::array<DatumLabel, 12> kDatumLabels = {{
    {"Te", &RREC::RTE, nullptr, AfterGroup::kTemperatureChain},
    {"BP", &RREC::RBP, &RREC::RBPTR, AfterGroup::kNothing},
    {"RH", &RREC::RRH, nullptr, AfterGroup::kHumidityChain},
    {"DP", &RREC::RDP, nullptr, AfterGroup::kHumidex},
    {"Hx", &RREC::RHX, nullptr, AfterGroup::kNothing},
    {"WC", &RREC::RWC, nullptr, AfterGroup::kNothing},
    {"Wn", &RREC::RWN, nullptr, AfterGroup::kWindChill},
    {"WB", &RREC::RWB, nullptr, AfterGroup::kNothing},
    {"WG", &RREC::RWG, nullptr, AfterGroup::kNothing},
    {"Pr", &RREC::RPR, &RREC::RPU, AfterGroup::kNothing},
    {"Su", &RREC::RSUN, nullptr, AfterGroup::kNothing},
    {"Vs", &RREC::RVS, nullptr, AfterGroup::kNothing},
}};

// The entry of label, or nullptr when it is none of the twelve.
inline const DatumLabel* find_datum_label(std::string_view label) {
  for (const DatumLabel& entry : kDatumLabels)
    if (entry.label == label)
      return &entry;
  return nullptr;
}

// Reads the group at cursor X of TEXT (1-based; start each scan with X = 1). Positions past the
// end read as NUL, which is no label character, letter or digit. Returns true with the group in
// DATUM (label), INSTRUCTION (letter) and ARGUMENT (digits, possibly empty, at most their first
// 255) and X moved past the group's separator. Returns false when the text is done, and also when
// it is malformed: then ERROR is set and one line is printed:
//   "Don't understand instruction string-1"  the text is empty;
//   "Don't understand instruction string-2"  the label is not one of Te BP RH DP Hx WC Wn WB WG
//                                            Pr Su Vs ("TeMRHU" reads the label "HU");
//   "Don't understand instruction string-3"  the letter is not one of M U H L P E G S A ("Te").
//
// The processing loop:
//   std::size_t X = 1;
//   while (scan_next_group(INSTRSTR, X, DATUM, INSTRUCTION, ARGUMENT, ERROR))
//     ...carry out the group...
bool scan_next_group(const std::string& TEXT, std::size_t& X, std::string& DATUM,
                     std::string& INSTRUCTION, std::string& ARGUMENT, bool& ERROR);

// One group as scan_next_group yields it.
struct InstructionGroup {
  std::string DATUM;
  std::string INSTRUCTION;
  std::string ARGUMENT;
  const DatumLabel* label = nullptr;  // DATUM's entry of kDatumLabels
};

// The whole text scanned at once, for a run that carries it out file after file: the groups
// scan_next_group would yield, in order, and the line it would print where it stops on a
// malformed text (empty when the text is well formed). Carrying out the groups and then printing
// error_line, if any, traces exactly what the group-by-group loop does. Prints nothing itself.
struct ScannedInstructions {
  std::vector<InstructionGroup> groups;
  std::string_view error_line;
};
ScannedInstructions scan_instructions(const std::string& TEXT);

}  // namespace vantora

#endif  // VANTORA_APP_INSTRUCTIONS_H
