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
  READINGSCOUNT = 0;
  for (RREC& r : READINGS)
    r = RREC{};
  SOURCELOCCODE.clear();
  DONORLOCCODE.clear();
  INSTRSTR.clear();
  file_left_unhandled = false;
}

}  // namespace vantora
