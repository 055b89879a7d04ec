/*
 * Exercises the file system layer on real files, links, FIFOs and directories made in scratch
 * directories. The layer works on bare names, so a test first makes its scratch directory the
 * working directory and then checks both the returned status and what is left on disk. Output
 * arguments often start out holding wrong values, so a pass shows that the call set them. The
 * permission tests report through a number, where 0 is success and any other value names the step
 * that failed. The lock tests take the lock in forked children, because the layer holds it in
 * static state for the life of the process.
 */
#include "filesystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "bounded_line.h"
#include "test_support.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedChdir;
using test_support::ScratchDir;

// Every line of a file, through the line-by-line reader.
IoStatus all_lines(const std::string& name, std::vector<std::string>& lines) {
  // A failed open leaves both the count at 0 and this vector empty, so the comparison of the two
  // below holds for failures as well.
  lines.clear();
  std::size_t count = 0;
  const IoStatus status = read_lines(
      name,
      [&](std::size_t, std::string&& line) {
        lines.push_back(std::move(line));
        return true;
      },
      count);
  EXPECT_EQ(count, lines.size());
  return status;
}

// has_line tells an empty file from one whose first line is empty: "" gives false, "\n" gives
// true, and the text is "" in both.
struct FirstLineCase {
  std::string content;
  bool has_line;
  std::string line;
};

TEST(ReadFirstLine, EndsAtEveryKindOfLineEnding) {
  // Spans two reads, and is the longest line that comes back whole.
  const std::string long_line(BoundedLine::kWholeLineLimit, 'x');
  // The explicit length 5 keeps the NUL and what follows it; a plain literal would stop after "a".
  // The long line appears twice because its end is found in two ways: by the line end in the loop,
  // and by the end of the file after it.
  const FirstLineCase cases[] = {
      {"", false, ""},
      {"\n", true, ""},
      {"\r\n", true, ""},
      {"\r", true, ""},
      {"abc", true, "abc"},
      {"abc\ndef\n", true, "abc"},
      {"abc\r\ndef", true, "abc"},
      {"abc\rdef", true, "abc"},
      {std::string("a\0b\nc", 5), true, std::string("a\0b", 3)},
      {long_line + "\nrest", true, long_line},
      {long_line, true, long_line},
  };
  ScratchDir dir;
  ScopedChdir in(dir.path());
  for (const FirstLineCase& c : cases) {
    dir.write("obs", c.content);
    std::string line = "stale";
    // Starts as the opposite of the expected answer, so a call that left it alone would fail in
    // every case.
    bool has_line = !c.has_line;
    const IoStatus status = read_first_line("obs", line, has_line);
    ASSERT_TRUE(status.ok) << status.reason;
    EXPECT_EQ(has_line, c.has_line) << c.content.substr(0, 20);
    EXPECT_EQ(line, c.line) << c.content.substr(0, 20);
  }
}

struct LinesCase {
  std::string content;
  std::vector<std::string> lines;
};

TEST(ReadLines, SplitsAtLfCrAndCrLf) {
  // In "a\r\r\nb" the first CR ends "a" and is not followed by an LF, so the second CR, completed
  // by its LF, ends an empty line: three lines in all. In "a\n\r" the closing CR ends an empty
  // second line, and nothing after it starts a third.
  const LinesCase cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"\r\n\r\n", {"", ""}},
      {"a\n\r", {"a", ""}},
  };
  ScratchDir dir;
  ScopedChdir in(dir.path());
  for (const LinesCase& c : cases) {
    dir.write("store", c.content);
    std::vector<std::string> lines{"stale"};
    ASSERT_TRUE(all_lines("store", lines).ok);
    EXPECT_EQ(lines, c.lines) << c.content;
    // Lines that are not taken are still counted, with the same line endings.
    std::size_t count = 0;
    // Refusing the first line stops the taking but not the reading: for "a\n\nb\n" the callback
    // runs once and the count still reaches 3.
    ASSERT_TRUE(read_lines(
                    "store", [](std::size_t, std::string&&) { return false; }, count)
                    .ok);
    EXPECT_EQ(count, c.lines.size()) << c.content;
  }
}

TEST(Reading, FailsWithTheSystemsReasonAndNeverWaitsOnAFifo) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  fs::create_directory("adir");
  // No writer ever opens this FIFO, so a blocking open for reading would hang the test. The
  // non-blocking open returns at once, and the check of the file's type then refuses it.
  ASSERT_EQ(mkfifo("afifo", 0600), 0);
  struct Case {
    std::string name;
    std::string reason;
  };
  // A directory can be opened read-only, so its reason comes from the check after the open, not
  // from the open itself.
  const Case cases[] = {
      {"missing", "No such file or directory"},
      {"adir", "Is a directory"},
      {"afifo", "Not a regular file"},
  };
  for (const Case& c : cases) {
    std::string line;
    bool has_line = true;
    IoStatus status = read_first_line(c.name, line, has_line);
    EXPECT_FALSE(status.ok) << c.name;
    EXPECT_EQ(status.reason, c.reason) << c.name;
    EXPECT_FALSE(has_line);
    std::vector<std::string> lines;
    status = all_lines(c.name, lines);
    EXPECT_FALSE(status.ok) << c.name;
    EXPECT_EQ(status.reason, c.reason) << c.name;
  }
}

TEST(EntryKind, FollowsLinks) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("file", "x");
  fs::create_directory("adir");
  ASSERT_EQ(mkfifo("afifo", 0600), 0);
  fs::create_symlink("file", "to-file");
  fs::create_symlink("adir", "to-dir");
  fs::create_symlink("nowhere", "dangling");
  // A link to itself makes stat fail with ELOOP, where the dangling link gives ENOENT; both must
  // count as missing.
  fs::create_symlink("loop", "loop");
  EXPECT_EQ(entry_kind("file"), EntryKind::kRegular);
  EXPECT_EQ(entry_kind("to-file"), EntryKind::kRegular);
  EXPECT_EQ(entry_kind("adir"), EntryKind::kOther);
  EXPECT_EQ(entry_kind("to-dir"), EntryKind::kOther);
  EXPECT_EQ(entry_kind("afifo"), EntryKind::kOther);
  EXPECT_EQ(entry_kind("dangling"), EntryKind::kMissing);
  EXPECT_EQ(entry_kind("loop"), EntryKind::kMissing);
  EXPECT_EQ(entry_kind("missing"), EntryKind::kMissing);
}

TEST(EntryKind, ANameThatCannotBeExaminedIsNeverTakenForMissing) {
  ScratchDir dir;
  // Others may pass through the scratch directory but not through "closed", so following the link
  // fails with EACCES although the link itself can be seen.
  fs::permissions(dir.path(), fs::perms(0711));
  fs::create_directory(dir.path() / "closed");
  dir.write("closed/target", "x");
  fs::permissions(dir.path() / "closed", fs::perms(0700));
  fs::create_symlink("closed/target", dir.path() / "link");
  const int result = test_support::run_unprivileged([&] {
    if (chdir(dir.path().c_str()) != 0)
      return 10;
    // Starts as kMissing, the one answer that must not come back: a caller would take an existing
    // file for an absent one.
    EntryKind kind = EntryKind::kMissing;
    const IoStatus status = inspect_entry("link", kind);
    if (status.ok || status.reason != "Permission denied")
      return 11;
    if (kind != EntryKind::kOther || entry_kind("link") != EntryKind::kOther)
      return 12;
    return 0;
  });
  EXPECT_EQ(result, 0);
}

TEST(WriteFileDurably, CreatesAndReplacesLeavingNothingElse) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  ASSERT_TRUE(write_file_durably("Vantora-YOW.ini", "0\n").ok);
  EXPECT_EQ(dir.read("Vantora-YOW.ini"), "0\n");
  const std::string big(300000, 'y');
  ASSERT_TRUE(write_file_durably("Vantora-YOW.ini", big).ok);
  EXPECT_EQ(dir.read("Vantora-YOW.ini"), big);
  ASSERT_TRUE(write_file_durably("empty", "").ok);
  EXPECT_EQ(dir.read("empty"), "");
  // The list of names includes hidden ones, so a temporary left by any of the three writes would
  // show up here.
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Vantora-YOW.ini", "empty"}));
}

TEST(WriteFileDurably, FailureLeavesTargetAndNoTemporary) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  // The rename over a directory is the last step to fail: by then the temporary is fully written
  // and closed, and only its destructor removes it.
  fs::create_directories("target/inside");
  const IoStatus status = write_file_durably("target", "data\n");
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.reason, "Is a directory");
  EXPECT_TRUE(fs::is_directory("target/inside"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"target"});
}

TEST(RenameAndDelete, ReplaceTargetsAndReportFailures) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("a.tx", "new");
  dir.write("a.txt", "old");
  ASSERT_TRUE(rename_file("a.tx", "a.txt").ok);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(dir.read("a.txt"), "new");

  IoStatus status = rename_file("a.tx", "b");
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.reason, "No such file or directory");
  fs::create_directories("d.txt/inside");
  dir.write("d.tx", "x");
  status = rename_file("d.tx", "d.txt");
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.reason, "Is a directory");
  EXPECT_EQ(dir.read("d.tx"), "x");

  ASSERT_TRUE(delete_file("a.txt").ok);
  EXPECT_FALSE(dir.exists("a.txt"));
  status = delete_file("a.txt");
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.reason, "No such file or directory");
  // Linux reports EISDIR when unlink is given a directory.
  status = delete_file("d.txt");
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.reason, "Is a directory");
}

// Listings come in the directory's own order, which is not fixed, so they are sorted before they
// are compared.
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
  // Only links that point nowhere are left out of the listing. A directory or a FIFO with a
  // matching name stays in it, to be told apart by its kind.
  fs::create_directory("YOW-Observations-dir.tx");
  ASSERT_EQ(mkfifo("YOW-Observations-fifo.tx", 0600), 0);
  fs::create_symlink("CTO-Observations1.tx", "YOW-Observations-link.tx");
  fs::create_symlink("nowhere", "YOW-Observations-dangling.tx");

  struct Case {
    std::string code;
    std::vector<std::string> names;
  };
  // Codes with *, ? or brackets match only themselves. The code "YOW-Observations" finds nothing
  // because a name would have to begin with "YOW-Observations-Observations". Expected names are in
  // byte order: '-' sorts before '.', and '.' before digits.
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

TEST(ListWaitingFiles, ReportsADirectoryThatCannotBeRead) {
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0711));
  const fs::path unreadable = dir.path() / "unreadable";
  fs::create_directory(unreadable);
  // Write and search permission without read: chdir works, but opening the directory to list it
  // fails.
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
    // A failed listing must also drop the stale name, or the caller could act on it.
    return names.empty() ? 0 : 13;
  });
  EXPECT_EQ(result, 0);
}

// Waits up to timeout_ms for a byte on fd; true when one came.
bool byte_arrives(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  // A closed pipe also wakes poll, but the read then returns 0, so a child that exits without
  // writing gives false without waiting out the timeout.
  if (poll(&p, 1, timeout_ms) <= 0)
    return false;
  char c = 0;
  return read(fd, &c, 1) == 1;
}

TEST(LockWorkingDirectory, WaitsForTheRunHoldingIt) {
  ScratchDir dir;
  const int held = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    if (chdir(dir.path().c_str()) != 0)
      _exit(1);
    lock_working_directory();
    const char c = 'L';
    _exit(write(pipe_fds[1], &c, 1) == 1 ? 0 : 1);
  }
  // With this copy of the write end open, the child's exit would not show as the end of the pipe.
  close(pipe_fds[1]);
  // The child cannot have the lock while this process holds it.
  EXPECT_FALSE(byte_arrives(pipe_fds[0], 300));
  // The child inherited this descriptor, and a flock lasts until every copy is closed, so closing
  // it here would not free the lock; the explicit unlock does. The child waits through a
  // descriptor it opened itself, which is why the inherited one does not let it in.
  flock(held, LOCK_UN);
  EXPECT_TRUE(byte_arrives(pipe_fds[0], 30000));
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(pipe_fds[0]);
  close(held);
}

TEST(LockWorkingDirectory, RemovesAbandonedTemporariesOnly) {
  ScratchDir dir;
  dir.write(".vantora-123-0.tmp", "half a store");
  dir.write(".vantora-notes", "kept");
  dir.write("vantora-1-0.tmp", "kept");
  // The name fits the pattern of a temporary, but the sweep removes only regular files.
  fs::create_directory(dir.path() / ".vantora-9-9.tmp");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (chdir(dir.path().c_str()) != 0)
      _exit(1);
    lock_working_directory();
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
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
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto listed = [](std::vector<std::string> expected) {
      std::vector<std::string> names;
      if (!list_waiting_files("YOW", names).ok)
        return false;
      std::sort(names.begin(), names.end());
      return names == expected;
    };
    if (chdir(dir.path().c_str()) != 0)
      _exit(10);
    lock_working_directory();
    // Changes made after the lock's sweep.
    if (!rename_file("YOW-Observations1.tx", "YOW-Observations1.txt").ok ||
        !write_file_durably("YOW-Observations3.tx", "3\n").ok)
      _exit(11);
    // Both changes dropped the names kept by the sweep, so this reads the directory again. The
    // kept names would have given files 1 and 2.
    if (!listed({"YOW-Observations2.tx", "YOW-Observations3.tx"}))
      _exit(12);
    // A sweep of another directory.
    if (chdir(other.path().c_str()) != 0)
      _exit(13);
    // This takes the lock of the second directory, gives up the first one's, and replaces the kept
    // names with those of the second.
    lock_working_directory();
    if (chdir(dir.path().c_str()) != 0)
      _exit(14);
    // The kept names are still valid but belong to another inode, so they are passed over; using
    // them would give file 9.
    if (!listed({"YOW-Observations2.tx", "YOW-Observations3.tx"}))
      _exit(15);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The exit code has a meaning only if the child exited normally, so the test stops here
  // otherwise.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failing step";
}

}  // namespace
}  // namespace vantora
