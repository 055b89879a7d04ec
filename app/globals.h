// The run's settings and the donor table, set by the command line and read by the jobs.
#ifndef VANTORA_APP_GLOBALS_H
#define VANTORA_APP_GLOBALS_H

#include <cstdint>
#include <string>

namespace vantora {

// The donor table holds at most this many readings, in slots 1 to kMaxReadings.
constexpr uint16_t kMaxReadings = 1000;

// True favours the source station's values, false the donor's (-pr O / -pr A).
extern bool FAVOURORIGINAL;
// The number of readings in the donor table, slots 1..READINGSCOUNT (see store.h).
extern uint16_t READINGSCOUNT;
extern std::string SOURCELOCCODE;
extern std::string DONORLOCCODE;
extern std::string INSTRSTR;

// Set when a matched observation file is left waiting (an I/O failure, an entry that is not a
// regular file, a malformed instruction string): the run then ends with kExitSomeUnhandled.
extern bool file_left_unhandled;

// Puts every global back to its state at program start.
void reset_globals();

}  // namespace vantora

#endif  // VANTORA_APP_GLOBALS_H
