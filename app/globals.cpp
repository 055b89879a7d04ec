#include "globals.h"

#include "store.h"

namespace vantora {

bool FAVOURORIGINAL = true;
uint16_t READINGSCOUNT = 0;
std::string SOURCELOCCODE;
std::string DONORLOCCODE;
std::string INSTRSTR;
bool file_left_unhandled = false;

void reset_globals() {
  FAVOURORIGINAL = true;
  clear_readings();
  READINGSCOUNT = 0;
  SOURCELOCCODE.clear();
  DONORLOCCODE.clear();
  INSTRSTR.clear();
  file_left_unhandled = false;
}

}  // namespace vantora
