/*
 * Checks the run lock through forked children that report over a pipe. One test holds the lock in
 * the parent and watches that a child gets it only after the unlock. The other plants links,
 * special files and foreign files under the lock's name and compares the reason each purpose gives
 * for refusing. The children call chdir themselves, which leaves the parent's working directory
 * alone.
 */
#include "fs/lock.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "test_support.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::ScratchDir;

// Waits up to timeout_ms for a byte on fd; true when one came.
bool byte_arrives(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0)
    return false;
  char c = 0;
  // A closed pipe also wakes poll, but read then returns 0, so a child that died without writing
  // counts as no byte.
  return read(fd, &c, 1) == 1;
}

TEST(LockWorkingDirectory, WaitsForTheRunHoldingIt) {
  ScratchDir dir;
  const int held = test_support::hold_run_lock(dir.path());
  ASSERT_GE(held, 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    if (chdir(dir.path().c_str()) != 0)
      _exit(1);
    if (!lock_working_directory().ok)
      _exit(2);
    const char c = 'L';
    _exit(write(pipe_fds[1], &c, 1) == 1 ? 0 : 1);
  }
  close(pipe_fds[1]);
  // The child cannot have the lock while this process holds it.
  EXPECT_FALSE(byte_arrives(pipe_fds[0], 300));
  // The child inherited this descriptor at fork, and a flock lasts while any copy is open, so
  // closing it here would not free the lock; LOCK_UN frees it for every copy.
  flock(held, LOCK_UN);
  EXPECT_TRUE(byte_arrives(pipe_fds[0], 30000));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(pipe_fds[0]);
  close(held);
}

// Locks in a child, as the lock lasts for the life of the process; the status's reason, or "".
std::string lock_in_child(const fs::path& dir, LockFor purpose) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0)
    return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    std::string reason = "cannot enter the directory";
    if (chdir(dir.c_str()) == 0) {
      const IoStatus locked = lock_working_directory(purpose);
      reason = locked ? "" : locked.reason;
    }
    // Success writes 0 bytes, so the parent sees only the end of the pipe and returns an empty
    // string. _exit skips the exit handlers inherited from the test process.
    _exit(write(pipe_fds[1], reason.data(), reason.size()) == static_cast<ssize_t>(reason.size())
              ? 0
              : 1);
  }
  // Without this close the parent's own write end would keep the read loop below from ever seeing
  // the end of the pipe.
  close(pipe_fds[1]);
  std::string reason;
  char buffer[256];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    reason.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return reason;
}

// The lock is a hidden file made with no access for others, kept for good; the run is never led
// through a link or into anything but a file of its own by that name.
TEST(LockWorkingDirectory, LocksItsOwnFileAndRefusesAnyOtherSoNamed) {
  const std::string lock = ".vantora.lock";
  {
    ScratchDir dir;
    // In a directory its group may write in, the lock file is asked for with group access too, so
    // the mode check below looks at the bits for others alone.
    fs::permissions(dir.path(), fs::perms(0775));
    EXPECT_EQ(lock_in_child(dir.path(), LockFor::kReading), "");
    EXPECT_FALSE(fs::exists(dir.path() / lock)) << "a dry run made the lock file";
    EXPECT_EQ(lock_in_child(dir.path(), LockFor::kChanges), "");
    struct stat made {};
    ASSERT_EQ(lstat((dir.path() / lock).c_str(), &made), 0);
    EXPECT_TRUE(S_ISREG(made.st_mode));
    EXPECT_EQ(made.st_mode & 0007, 0u) << "others may open the lock file";
    EXPECT_EQ(lock_in_child(dir.path(), LockFor::kChanges), "") << "kept and taken again";
    EXPECT_EQ(lock_in_child(dir.path(), LockFor::kReading), "");
  }
  ScratchDir elsewhere;
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> plant;
    std::string reason;
  };
  const Case cases[] = {
      {"a link to a file elsewhere",
       [&](const fs::path& dir) { fs::create_symlink(elsewhere.path() / "target", dir / lock); },
       lock + " is a link"},
      {"a FIFO", [&](const fs::path& dir) { mkfifo((dir / lock).c_str(), 0600); },
       lock + " is not a regular file"},
      {"a directory", [&](const fs::path& dir) { fs::create_directory(dir / lock); },
       lock + " is not a regular file"},
      {"a second name of another file",
       [&](const fs::path& dir) {
         test_support::populate(dir, {{"other", ""}});
         // The second name makes st_nlink 2, which is refused although the file is regular.
         fs::create_hard_link(dir / "other", dir / lock);
       },
       lock + " is not a regular file"},
      {"a file of another user",
       [&](const fs::path& dir) {
         test_support::populate(dir, {{lock, ""}});
         if (chown((dir / lock).c_str(), 4242, 4242) != 0)
           GTEST_SKIP() << "only root can give a file to another user";
       },
       lock + " belongs to another user"},
  };
  for (const Case& c : cases) {
    // The purposes can refuse at different steps: a directory cannot be opened with O_RDWR for
    // changes (EISDIR), but it opens read-only and is then refused by its type. The reason must
    // read the same.
    for (const LockFor purpose : {LockFor::kChanges, LockFor::kReading}) {
      ScratchDir dir;
      c.plant(dir.path());
      EXPECT_EQ(lock_in_child(dir.path(), purpose), c.reason) << c.what;
    }
  }
  EXPECT_FALSE(fs::exists(elsewhere.path() / "target")) << "the lock followed a link";
}

}  // namespace
}  // namespace vantora
