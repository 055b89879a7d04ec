// The run's settings: set once from the command line before a job starts, read by the jobs.
#ifndef VANTORA_APP_GLOBALS_H
#define VANTORA_APP_GLOBALS_H

#include <string>

namespace vantora {

// True favours the source station's values, false the donor's (-pr O / -pr A).
extern bool FAVOURORIGINAL;
// The station whose files are processed (-p, -ps).
extern std::string SOURCELOCCODE;
// The station whose readings are captured (-g) or lent (-p).
extern std::string DONORLOCCODE;
// The instruction string of the process job; empty in the other jobs.
extern std::string INSTRSTR;

// Puts every setting back to its state at program start.
void reset_globals();

}  // namespace vantora

#endif  // VANTORA_APP_GLOBALS_H
