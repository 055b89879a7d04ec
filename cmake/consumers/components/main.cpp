// Prints one line made with each installed library, so that both link and their headers are found.
#include <iostream>

#include "tovdatetime.h"
#include "tovstring.h"

int main() {
  std::cout << "tovstring " << tovstring::SOFTWARE_VERSION << ": " << tovstring::N2S(-215) << '\n';
  std::cout << "tovdatetime: day " << tovdatetime::ABSDATE(2019, 1, 13) << '\n';
  return 0;
}
