// The datum substitution rules: how one source datum is kept, filled, replaced by the donor's
// value or averaged with it, by one instruction letter under the run's preference.
//
// A datum is missing when its text is exactly "nil". Where a rule reads a value (the rows of H,
// L, E, G, S and A), any text that is not whole-number text counts as missing too; M, U, P and
// the preference step copy text as it stands, unchecked.
#ifndef VANTORA_APP_RULES_H
#define VANTORA_APP_RULES_H

#include <cstdint>
#include <string>

namespace vantora {

// Reads whole-number text: an optional "+" or "-" and one or more ASCII digits, nothing else
// (no blanks), within signed 32 bits; leading zeros are fine. Returns false, leaving value
// unchanged, for anything else ("nil", "", "21.5", "2147483648").
bool whole_number(const std::string& text, int32_t& value);

// Decides one datum. First the preference step: with FAVOURORIGINAL false, SRCDATA takes
// DONORDATA. Then the row of INSTRUCTION (one of M U H L E G S A P); E, G and S compare
// SRCDATA with ARGUMENT. Returns true when the row's own condition held and SRCDATA took a
// donor-derived value. A prints "A for Average" and, when it averages, the "SrcData = " lines
// around "Averaging...". Example: SRCDATA "5", DONORDATA "6", "A" gives "5" and true.
bool PROCESSDATUM(std::string& SRCDATA, const std::string& DONORDATA,
                  const std::string& INSTRUCTION, const std::string& ARGUMENT);

// Decides two fields that travel together (pressure with its tendency, RPR with RPU): tests are
// made on the first fields only and every copy copies both; an average rewrites only SRCDATA1.
// Prints "ProcessDatum(); Instruction = " and the letter first.
void PROCESSDATUM(std::string& SRCDATA1, std::string& SRCDATA2, const std::string& DONORDATA1,
                  const std::string& DONORDATA2, const std::string& INSTRUCTION,
                  const std::string& ARGUMENT);

}  // namespace vantora

#endif  // VANTORA_APP_RULES_H
