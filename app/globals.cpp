/*
 * Defines the settings; the default of FAVOURORIGINAL stands twice, so change both together.
 */
#include "globals.h"

namespace vantora {

bool FAVOURORIGINAL = true;
std::string SOURCELOCCODE;
std::string DONORLOCCODE;
std::string INSTRSTR;

void reset_globals() {
  FAVOURORIGINAL = true;
  SOURCELOCCODE.clear();
  DONORLOCCODE.clear();
  INSTRSTR.clear();
}

}  // namespace vantora
