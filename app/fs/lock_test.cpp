#include "fs/lock.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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
// become, when given, runs in the child first (as another user, say) and tells whether it could.
std::string lock_in_child(const fs::path& dir, LockFor purpose,
                          const std::function<bool()>& become = {}) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0)
    return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_fds[0]);
    std::string reason = "cannot enter the directory";
    if (become && !become())
      reason = "cannot become the user";
    else if (chdir(dir.c_str()) == 0) {
      const IoStatus locked = lock_working_directory(purpose);
      reason = locked ? "" : locked.reason;
    }
    _exit(write(pipe_fds[1], reason.data(), reason.size()) == static_cast<ssize_t>(reason.size())
              ? 0
              : 1);
  }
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

// Who a run is: its user, its group and its other groups; a run as root by default. Every run
// here has the units' umask, which would take the group's write bit from the lock file.
struct RunAs {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;

  bool become() const {
    ::umask(027);
    return setgroups(groups.size(), groups.data()) == 0 && setgid(gid) == 0 && setuid(uid) == 0;
  }
};

// An entry's owner, group and permission bits, or none when it is missing.
struct Owned {
  uid_t uid = 0;
  gid_t gid = 0;
  mode_t mode = 0;
  bool operator==(const Owned&) const = default;
};

std::string shown(const Owned& o) {
  char text[64];
  std::snprintf(text, sizeof text, "%u:%u %04o", static_cast<unsigned>(o.uid),
                static_cast<unsigned>(o.gid), static_cast<unsigned>(o.mode));
  return text;
}

// Whom the lock file is trusted from, and what a run that makes or takes it gives it: the mode the
// directory calls for whatever the umask, the directory's group where that group writes there,
// and (as root) the directory's owner and group, each of owner and group on its own. A member of
// the directory's group then takes turns with its owner.
TEST(LockWorkingDirectory, TrustsAndHandsOverTheLockFileByTheDirectorysOwnerAndGroup) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run as the users of one group";
  constexpr uid_t kOwner = 4301, kMember = 4302, kStranger = 4303;
  constexpr gid_t kGroup = 4300, kMembersOwn = 4304, kStrangers = 4305;
  const RunAs root;
  const RunAs owner{kOwner, kGroup, {}};
  const RunAs member{kMember, kMembersOwn, {kGroup}};
  struct Case {
    std::string what;
    Owned dir;
    bool planted;  // a lock file there before the run, as planted_as
    Owned planted_as;
    RunAs as;
    std::string reason;
    Owned after;  // the lock file after the run
  };
  const Case cases[] = {
      {"root makes it for the directory's owner and group, who writes there",
       {kOwner, kGroup, 0770},
       false,
       {},
       root,
       "",
       {kOwner, kGroup, 0660}},
      {"root makes it for a directory its group may not write in",
       {kOwner, kGroup, 0750},
       false,
       {},
       root,
       "",
       {kOwner, kGroup, 0600}},
      {"root, the owner alone differing",
       {kOwner, 0, 0700},
       false,
       {},
       root,
       "",
       {kOwner, 0, 0600}},
      {"root, the group alone differing",
       {0, kGroup, 0770},
       false,
       {},
       root,
       "",
       {0, kGroup, 0660}},
      {"root takes the directory owner's file",
       {kOwner, kGroup, 0750},
       true,
       {kOwner, kGroup, 0600},
       root,
       "",
       {kOwner, kGroup, 0600}},
      {"root takes the file of the group that writes there",
       {kOwner, kGroup, 0770},
       true,
       {kStranger, kGroup, 0600},
       root,
       "",
       {kOwner, kGroup, 0660}},
      {"root refuses the group's file where the group may not write",
       {kOwner, kGroup, 0750},
       true,
       {kStranger, kGroup, 0600},
       root,
       ".vantora.lock belongs to another user",
       {kStranger, kGroup, 0600}},
      {"root refuses a stranger's file where the group writes",
       {kOwner, kGroup, 0770},
       true,
       {kStranger, kStrangers, 0600},
       root,
       ".vantora.lock belongs to another user",
       {kStranger, kStrangers, 0600}},
      {"the owner mends the mode the umask took",
       {kOwner, kGroup, 0770},
       true,
       {kOwner, kGroup, 0640},
       owner,
       "",
       {kOwner, kGroup, 0660}},
      {"a member makes it for the directory's group",
       {kOwner, kGroup, 0770},
       false,
       {},
       member,
       "",
       {kMember, kGroup, 0660}},
      {"a member takes the owner's file",
       {kOwner, kGroup, 0770},
       true,
       {kOwner, kGroup, 0660},
       member,
       "",
       {kOwner, kGroup, 0660}},
  };
  const std::string lock = ".vantora.lock";
  for (const Case& c : cases) {
    ScratchDir dir;
    ASSERT_EQ(chown(dir.path().c_str(), c.dir.uid, c.dir.gid), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), c.dir.mode), 0);
    const fs::path file = dir.path() / lock;
    if (c.planted) {
      test_support::populate(dir.path(), {{lock, ""}});
      ASSERT_EQ(chown(file.c_str(), c.planted_as.uid, c.planted_as.gid), 0);
      ASSERT_EQ(chmod(file.c_str(), c.planted_as.mode), 0);
    }
    EXPECT_EQ(lock_in_child(dir.path(), LockFor::kChanges, [&] { return c.as.become(); }), c.reason)
        << c.what;
    struct stat made {};
    ASSERT_EQ(lstat(file.c_str(), &made), 0) << c.what;
    EXPECT_EQ(shown(Owned{made.st_uid, made.st_gid, made.st_mode & 07777}), shown(c.after))
        << c.what;
  }
}

}  // namespace
}  // namespace vantora
