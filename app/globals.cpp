#include "globals.h"

namespace vantora {

bool FAVOURORIGINAL = true;
uint16_t READINGSCOUNT = 0;
std::array<RREC, kMaxReadings + 1> READINGS;
std::string SOURCELOCCODE;
std::string DONORLOCCODE;
std::string INSTRSTR;
bool file_left_unhandled = false;

void reset_globals() {
  FAVOURORIGINAL = true;
  // Only the slots in use can hold a reading; at program start there are none, so a run's
  // start-up touches none of the table.
  for (uint16_t slot = 1; slot <= READINGSCOUNT && slot <= kMaxReadings; ++slot)
    READINGS[slot] = RREC{};
  READINGSCOUNT = 0;
  SOURCELOCCODE.clear();
  DONORLOCCODE.clear();
  INSTRSTR.clear();
  file_left_unhandled = false;
}

}  // namespace vantora
