#include "fs/changes.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "fs/dry_run_overlay.h"
#include "fs/internal.h"

namespace vantora {

namespace fs_detail {

namespace {

std::uint64_t change_count = 0;

}  // namespace

// In a dry run the three change nothing: a rename or deletion that the run's user may make is
// noted instead, and fails as it would otherwise; nothing is created (the writes are noted where
// their content is known, writing.cpp).
int create_entry(const std::string& name, int flags, mode_t mode) {
  if (overlay_active()) {
    errno = EROFS;
    return -1;
  }
  ++change_count;
  return ::open(name.c_str(), flags | O_CREAT, mode);
}

int rename_entry_now(const std::string& from, const std::string& to) {
  if (overlay_active()) {
    errno = change_forbidden(from);
    if (errno == 0)
      errno = change_forbidden(to);
    if (errno != 0)
      return -1;
    note_rename(from, to);
    return 0;
  }
  ++change_count;
  return ::rename(from.c_str(), to.c_str());
}

int remove_entry_now(const std::string& name) {
  if (overlay_active()) {
    errno = change_forbidden(name);
    if (errno != 0)
      return -1;
    note_delete(name);
    return 0;
  }
  ++change_count;
  return ::unlink(name.c_str());
}

std::uint64_t changes_made() {
  return change_count;
}

}  // namespace fs_detail

using fs_detail::Descriptor;
using fs_detail::failure_now;

IoStatus sync_directory() {
  if (fs_detail::overlay_active())
    return {};  // a dry run has made nothing to flush
  Descriptor dir(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.valid())
    return failure_now();
  if (::fsync(dir.get()) != 0)
    return failure_now();
  return {};
}

IoStatus rename_file(const std::string& from, const std::string& to) {
  if (fs_detail::rename_entry_now(from, to) != 0)
    return failure_now();
  return sync_directory();
}

IoStatus delete_file(const std::string& name) {
  if (fs_detail::remove_entry_now(name) != 0)
    return failure_now();
  return sync_directory();
}

IoStatus rename_entry(const std::string& from, const std::string& to) {
  if (fs_detail::rename_entry_now(from, to) != 0)
    return failure_now();
  return {};
}

IoStatus delete_entry(const std::string& name) {
  if (fs_detail::remove_entry_now(name) != 0)
    return failure_now();
  return {};
}

}  // namespace vantora
