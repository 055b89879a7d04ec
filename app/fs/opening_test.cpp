// Opening a name for reading under the owner rule: every link on the way is examined where it is
// pinned, so an entry swapped between two looks can never lead the reader elsewhere, and a file
// with a second name of a stranger's making is refused like a stranger's link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "fs/reading.h"
#include "test_support.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedChdir;
using test_support::ScratchDir;

constexpr uid_t kStranger = 4242;  // neither the run's user nor the directory's owner

std::string first_line(const std::string& name, IoStatus& status) {
  std::string line;
  bool has_line = false;
  status = read_first_line(name, line, has_line);
  return line;
}

// A stranger keeps two entries under one name and swaps them as fast as the system lets them:
// a file of theirs, and a link of theirs to a private file. Whatever each try meets, the reader
// gets the stranger's own line or a refusal, never the private line.
TEST(OpenForReading, NoSwapOfALinkAndAFileBetweenLooksLeadsToTheLinksTarget) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give entries to another owner";
  ScratchDir elsewhere;
  elsewhere.write("secret", "secret\n");
  ASSERT_EQ(chmod((elsewhere.path() / "secret").c_str(), 0600), 0);
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("pending", "own\n");
  ASSERT_EQ(chown("pending", kStranger, kStranger), 0);
  fs::create_symlink(elsewhere.path() / "secret", "swapped");
  ASSERT_EQ(lchown("swapped", kStranger, kStranger), 0);

  if (renameat2(AT_FDCWD, "pending", AT_FDCWD, "swapped", RENAME_EXCHANGE) != 0)
    GTEST_SKIP() << "this file system cannot exchange names: " << std::strerror(errno);
  const pid_t swapper = fork();
  ASSERT_GE(swapper, 0);
  if (swapper == 0) {
    for (;;) {
      if (renameat2(AT_FDCWD, "pending", AT_FDCWD, "swapped", RENAME_EXCHANGE) != 0)
        _exit(1);
    }
  }
  // Enough tries for the old two-look check to lose many times over (it lost about once in a
  // thousand), within a bound of time for slow builds.
  constexpr int kTries = 500000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int own = 0;
  int refused = 0;
  int secret = 0;
  int tries = 0;
  for (; tries < kTries && std::chrono::steady_clock::now() < deadline; ++tries) {
    IoStatus status;
    const std::string line = first_line("pending", status);
    if (line == "secret")
      ++secret;
    else if (status.ok && line == "own")
      ++own;
    else if (status.reason == "Permission denied")
      ++refused;
  }
  kill(swapper, SIGKILL);
  int ended = 0;
  waitpid(swapper, &ended, 0);
  EXPECT_TRUE(WIFSIGNALED(ended)) << "the swapper stopped swapping";
  EXPECT_EQ(secret, 0) << "the private line was read in " << secret << " of " << tries << " tries";
  // Both entries were met, so the swaps went on while the reader looked.
  EXPECT_GT(own, 0);
  EXPECT_GT(refused, 0);
}

// Links are followed by hand, each examined where it stands: a relative target is found from the
// directory holding its link, and a stranger's link anywhere on the way refuses the whole name.
TEST(OpenForReading, EveryLinkOnTheWayIsExaminedFromTheDirectoryHoldingIt) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a link to another owner";
  ScratchDir elsewhere;
  elsewhere.write("far", "far\n");
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("file", "top\n");
  fs::create_directory("sub");
  dir.write("sub/file", "sub\n");
  const auto link = [](const std::string& target, const std::string& name, uid_t owner) {
    fs::create_symlink(target, name);
    ASSERT_EQ(lchown(name.c_str(), owner, owner), 0);
  };
  link("file", "sub/inner", 0);
  link("../file", "sub/up", 0);
  link("sub/inner", "outer", 0);
  link("sub", "strange-dir", kStranger);
  link("file", "sub/strange", kStranger);
  link((elsewhere.path() / "far").string(), "absolute", 0);
  link("strange-dir/file", "through-strange-dir", 0);
  link("sub/strange", "to-strange", 0);
  link("loop-b", "loop-a", 0);
  link("loop-a", "loop-b", 0);
  link("nowhere/file", "dangling", 0);
  link("file/", "file-as-directory", 0);
  struct Case {
    std::string name;
    std::string line;    // the line read, when reason is empty
    std::string reason;  // the refusal
  };
  const Case cases[] = {
      {"outer", "sub", ""},
      {"sub/up", "top", ""},
      {"absolute", "far", ""},
      {"through-strange-dir", "", "Permission denied"},
      {"to-strange", "", "Permission denied"},
      {"loop-a", "", "Too many levels of symbolic links"},
      {"dangling", "", "No such file or directory"},
      {"file-as-directory", "", "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IoStatus status;
    const std::string line = first_line(c.name, status);
    EXPECT_EQ(status.reason, c.reason);
    EXPECT_EQ(line, c.line);
  }
}

// A second name of a file is made by whoever may create names here, where the system allows links
// to other users' files (fs.protected_hardlinks=0; root may always). A file with more than one name
// is read only when it belongs to the run's user or to the directory's owner.
TEST(OpenForReading, AFileWithASecondNameIsReadOnlyWhenItsOwnerIsTrusted) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a file to another owner and link it";
  struct Case {
    std::string what;
    uid_t file_owner;
    uid_t directory_owner;
    bool second_name;
    bool read;
  };
  const Case cases[] = {
      {"a stranger's file with a second name", kStranger, 0, true, false},
      {"the run's own file with a second name", 0, kStranger, true, true},
      {"the directory owner's file with a second name", kStranger, kStranger, true, true},
      {"a stranger's file of one name", kStranger, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir elsewhere;
    ScratchDir dir;
    ScopedChdir in(dir.path());
    elsewhere.write("private", "private\n");
    const fs::path file = elsewhere.path() / "private";
    ASSERT_EQ(chown(file.c_str(), c.file_owner, c.file_owner), 0);
    if (c.second_name)
      ASSERT_EQ(link(file.c_str(), "pending"), 0);
    else
      fs::rename(file, "pending");
    ASSERT_EQ(chown(".", c.directory_owner, c.directory_owner), 0);
    IoStatus status;
    const std::string line = first_line("pending", status);
    EXPECT_EQ(status.reason, c.read ? "" : "Permission denied");
    EXPECT_EQ(line, c.read ? "private" : "");
  }
}

}  // namespace
}  // namespace vantora
