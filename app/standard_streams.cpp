#include "standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace vantora {

void reserve_standard_descriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
      continue;
    // The lower numbers are open by now, so this one is the lowest free number, which an open
    // takes.
    int opened = ::open("/dev/null", O_RDONLY);
    if (opened < 0)
      opened = ::open("/", O_RDONLY | O_DIRECTORY);
    if (opened >= 0 && opened != descriptor) {
      ::dup2(opened, descriptor);
      ::close(opened);
    }
  }
}

}  // namespace vantora
