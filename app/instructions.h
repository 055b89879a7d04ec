// The instruction string: groups of a two-character datum label, one instruction letter and an
// optional run of digits, separated by one character of any kind ("TeM#RHU", "TeG150#WnU").
//
// The scanner yields one group per call so that each group is carried out before the next one
// is read; a malformed group stops the scan with one of three messages.
#ifndef VANTORA_APP_INSTRUCTIONS_H
#define VANTORA_APP_INSTRUCTIONS_H

#include <cstddef>
#include <string>

namespace vantora {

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

}  // namespace vantora

#endif  // VANTORA_APP_INSTRUCTIONS_H
