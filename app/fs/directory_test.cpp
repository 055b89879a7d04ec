#include "fs/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fs/changes.h"
#include "fs/listing_cache.h"
#include "fs/lock.h"
#include "fs/writing.h"
#include "test_support.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedChdir;
using test_support::ScratchDir;

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ListWaitingFiles, MatchesTheCodeLiterally) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  for (const char* name :
       {"YOW-Observations.tx", "YOW-Observations201901131200.tx", "YOW-Observations.txt",
        "YOW-Observations.tx.bak", "YOW-Observation.tx", "yow-Observations1.tx",
        "XYOW-Observations1.tx", "YOW-Observations1.TX", "YOWX-Observations1.tx",
        "Y*-Observations1.tx", "Y?W-Observations1.tx", "[Y]OW-Observations1.tx",
        ".h-Observations1.tx", "CTO-Observations1.tx", "YOW-Observations-obs.tx"})
    dir.write(name, "x");
  fs::create_directory("YOW-Observations-dir.tx");
  ASSERT_EQ(mkfifo("YOW-Observations-fifo.tx", 0600), 0);
  fs::create_symlink("CTO-Observations1.tx", "YOW-Observations-link.tx");
  fs::create_symlink("nowhere", "YOW-Observations-dangling.tx");

  struct Case {
    std::string code;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"YOW",
       {"YOW-Observations-dir.tx", "YOW-Observations-fifo.tx", "YOW-Observations-link.tx",
        "YOW-Observations-obs.tx", "YOW-Observations.tx", "YOW-Observations201901131200.tx"}},
      {"Y*", {"Y*-Observations1.tx"}},
      {"Y?W", {"Y?W-Observations1.tx"}},
      {"[Y]OW", {"[Y]OW-Observations1.tx"}},
      {"*", {}},
      {".h", {".h-Observations1.tx"}},
      {"CTO", {"CTO-Observations1.tx"}},
      {"yow", {"yow-Observations1.tx"}},
      {"YOW-Observations", {}},
      {"a/b", {}},
      {"ZZZ", {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names{"stale"};
    ASSERT_TRUE(list_waiting_files(c.code, names).ok);
    EXPECT_EQ(sorted(names), c.names) << c.code;
  }
}

// A file system whose listing tells no kinds (ext4 without "filetype", XFS with "ftype=0") gives
// every entry as DT_UNKNOWN: each is examined, so that only a link is handled alone.
TEST(ListWaitingFiles, ExaminesEntriesWhoseKindTheListingDoesNotTell) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("YOW-Observations1.tx", "1\n");
  fs::create_directory("YOW-Observations2.tx");
  fs::create_symlink("YOW-Observations1.tx", "YOW-Observations3.tx");
  fs::create_symlink("nowhere", "YOW-Observations4.tx");
  struct stat here {};
  ASSERT_EQ(stat(".", &here), 0);
  // The listing the lock's sweep keeps, as such a file system lists it.
  fs_detail::ListingCache& cache = fs_detail::listing_cache();
  cache.start();
  for (const char* name : {"YOW-Observations1.tx", "YOW-Observations2.tx", "YOW-Observations3.tx",
                           "YOW-Observations4.tx", "YOW-Observations5.tx"})
    cache.add(name, DT_UNKNOWN);
  cache.hold(here.st_dev, here.st_ino);
  std::vector<std::string> names;
  std::vector<EntryKind> kinds;
  ASSERT_TRUE(list_waiting_files("YOW", names, &kinds).ok);
  // The fifth has gone since the listing: it is left out, as the link that points nowhere is.
  EXPECT_EQ(names, (std::vector<std::string>{"YOW-Observations1.tx", "YOW-Observations2.tx",
                                             "YOW-Observations3.tx"}));
  EXPECT_EQ(kinds, (std::vector<EntryKind>{EntryKind::kRegular, EntryKind::kOther,
                                           EntryKind::kUnexamined}));
}

TEST(ListWaitingFiles, ReportsADirectoryThatCannotBeRead) {
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0711));
  const fs::path unreadable = dir.path() / "unreadable";
  fs::create_directory(unreadable);
  fs::permissions(unreadable, fs::perms(0333));
  const int result = test_support::run_unprivileged([&] {
    if (chdir(unreadable.c_str()) != 0)
      return 10;
    std::vector<std::string> names{"stale"};
    const IoStatus status = list_waiting_files("YOW", names);
    if (status.ok)
      return 11;
    if (status.reason != "Permission denied")
      return 12;
    return names.empty() ? 0 : 13;
  });
  EXPECT_EQ(result, 0);
}

TEST(LockWorkingDirectory, RemovesAbandonedTemporariesOnly) {
  ScratchDir dir;
  dir.write(".vantora-123-0.tmp", "half a store");
  dir.write(".vantora-notes", "kept");
  dir.write("vantora-1-0.tmp", "kept");
  fs::create_directory(dir.path() / ".vantora-9-9.tmp");
  const int failing_step = test_support::run_in_child([&] {
    if (chdir(dir.path().c_str()) != 0)
      return 1;
    return lock_working_directory().ok ? 0 : 2;
  });
  EXPECT_EQ(failing_step, 0) << "the child's failing step";
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{".vantora-9-9.tmp", ".vantora-notes", "vantora-1-0.tmp"}));
}

// The listing that follows the lock uses the names the lock's sweep read; it must still see what
// the run changed since and the directory it is asked about.
TEST(LockWorkingDirectory, ListingAfterTheLockSeesChangesAndTheCurrentDirectory) {
  ScratchDir dir;
  ScratchDir other;
  dir.write("YOW-Observations1.tx", "1\n");
  dir.write("YOW-Observations2.tx", "2\n");
  other.write("YOW-Observations9.tx", "9\n");
  const int failing_step = test_support::run_in_child([&] {
    auto listed = [](std::vector<std::string> expected) {
      std::vector<std::string> names;
      if (!list_waiting_files("YOW", names).ok)
        return false;
      std::sort(names.begin(), names.end());
      return names == expected;
    };
    if (chdir(dir.path().c_str()) != 0)
      return 10;
    if (!lock_working_directory().ok)
      return 16;
    // Changes made after the lock's sweep.
    if (!rename_file("YOW-Observations1.tx", "YOW-Observations1.txt").ok ||
        !write_file_durably("YOW-Observations3.tx", "3\n").ok)
      return 11;
    if (!listed({"YOW-Observations2.tx", "YOW-Observations3.tx"}))
      return 12;
    // A sweep of another directory.
    if (chdir(other.path().c_str()) != 0)
      return 13;
    if (!lock_working_directory().ok)
      return 17;
    if (chdir(dir.path().c_str()) != 0)
      return 14;
    if (!listed({"YOW-Observations2.tx", "YOW-Observations3.tx"}))
      return 15;
    return 0;
  });
  EXPECT_EQ(failing_step, 0) << "the child's failing step";
}

// While the run changes nothing, the sweep's one read serves the claims' listings and the listing
// of waiting files; that listing uses it up, so the next one finds what another program wrote.
TEST(LockWorkingDirectory, OneReadServesTheClaimsAndWaitingFilesThenIsUsedUp) {
  ScratchDir dir;
  dir.write("YOW-Observations1.tx", "1\n");
  dir.write(".YOW-Observations1.tx.claim", "");
  const int failing_step = test_support::run_in_child([&] {
    if (chdir(dir.path().c_str()) != 0 || !lock_working_directory().ok)
      return 10;
    // Written by another program, around the layer, after the sweep.
    for (const char* name : {"YOW-Observations2.tx", ".YOW-Observations2.tx.claim"}) {
      const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0644);
      if (fd < 0 || close(fd) != 0)
        return 11;
    }
    std::vector<std::string> names;
    for (int listing = 0; listing < 2; ++listing) {
      if (!list_hidden_entries(".YOW-Observations", ".claim", names).ok ||
          names != std::vector<std::string>{".YOW-Observations1.tx.claim"})
        return 12 + listing;
    }
    if (!list_waiting_files("YOW", names).ok ||
        names != std::vector<std::string>{"YOW-Observations1.tx"})
      return 14;
    if (!list_waiting_files("YOW", names).ok ||
        sorted(names) != std::vector<std::string>{"YOW-Observations1.tx", "YOW-Observations2.tx"})
      return 15;
    if (!list_hidden_entries(".YOW-Observations", ".claim", names).ok || names.size() != 2)
      return 16;
    return 0;
  });
  EXPECT_EQ(failing_step, 0) << "the child's failing step";
}

// The cache of the sweep's listing answers a pattern only when it kept every name the pattern
// can match, and only until the layer changes the directory; otherwise it refuses, and the
// listing reads the directory, never taking what the cache lacks for no names.
TEST(ListingCache, RefusesPatternsItDidNotKeepAndAnyListingAfterAChange) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  struct stat here {};
  ASSERT_EQ(stat(".", &here), 0);
  fs_detail::ListingCache cache;
  cache.start();
  for (const char* name : {"YOW-Observations1.tx", "YOW-Observations1.txt", ".YOW-claim"})
    if (fs_detail::ListingCache::keeps(name))
      cache.add(name, DT_REG);
  cache.hold(here.st_dev, here.st_ino);

  struct Case {
    std::string prefix;
    std::string suffix;
    bool answered;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"YOW-Observations", ".tx", true, {"YOW-Observations1.tx"}},
      {".YOW", "", true, {".YOW-claim"}},
      {".", ".tx", true, {}},
      {"YOW-Observations", ".txt", false, {}},
      {"YOW-", "", false, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    EXPECT_EQ(cache.answer({c.prefix, c.suffix}, false, names, nullptr), c.answered)
        << c.prefix << "*" << c.suffix;
    EXPECT_EQ(names, c.names) << c.prefix << "*" << c.suffix;
  }

  const std::string waiting = "YOW-Observations";
  const std::string tx = ".tx";
  std::vector<std::string> names;
  ASSERT_TRUE(write_file_durably("YOW-Observations2.tx", "2\n").ok);
  EXPECT_FALSE(cache.answer({waiting, tx}, false, names, nullptr));
  EXPECT_TRUE(names.empty());
}

}  // namespace
}  // namespace vantora
