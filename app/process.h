// The processing of one observation file of the source station.
#ifndef VANTORA_APP_PROCESS_H
#define VANTORA_APP_PROCESS_H

#include <string>

namespace vantora {

// Processes FILENAME of station LOCCODE: substitutions by INSTRSTR when INJECT is true, then
// the pending manual readings, written as the file's ".txt" successor.
void PUTINFO(const std::string& LOCCODE, const std::string& FILENAME, bool INJECT);

}  // namespace vantora

#endif  // VANTORA_APP_PROCESS_H
