// TEMPORARY, to be removed when app/fs/journal_file.cpp lands: a plain read_journal_file so that
// the journal's reader and vantora-journal can be built and tested before the journal's file is.
// It refuses a link and anything but a regular file; it does not check the owner.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fs/internal.h"
#include "fs/journal_file.h"

namespace vantora {

IoStatus read_journal_file(const std::string& name, std::string& bytes) {
  using fs_detail::failure;
  using fs_detail::failure_now;
  bytes.clear();
  fs_detail::Descriptor fd(::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid())
    return failure_now();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0)
    return failure_now();
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1)
    return failure(EINVAL);
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return failure_now();
    }
    if (got == 0)
      return {};
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace vantora
