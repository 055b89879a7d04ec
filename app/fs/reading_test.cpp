/*
 * Runs the readers on real files, directories, FIFOs and links that each test makes in its own
 * scratch directory, and compares lines, counts, kinds and failure reasons with what was written.
 * Names are relative, so the working directory is changed before any reader is called. Output
 * arguments often start with stale or opposite values, so that a reader that leaves one untouched
 * on some path is caught. One set of contents goes through both the file reader and its in-memory
 * counterpart, which must split alike.
 */
#include "fs/reading.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "bounded_line.h"
#include "crc32c.h"
#include "journal_format.h"
#include "test_support.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedChdir;
using test_support::ScratchDir;

// Every line of a file, through the line-by-line reader.
IoStatus all_lines(const std::string& name, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t count = 0;
  const IoStatus status = read_lines(
      name,
      [&](std::size_t, std::string&& line) {
        lines.push_back(std::move(line));
        return true;
      },
      count);
  // Holds after a failed open too: the reader sets count to 0 before opening, and no line has been
  // handed over by then.
  EXPECT_EQ(count, lines.size());
  return status;
}

// The expected line is empty both for a file of no bytes and for a file holding only a line end;
// has_line is what tells the two apart.
struct FirstLineCase {
  std::string content;
  bool has_line;
  std::string line;
};

TEST(ReadFirstLine, EndsAtEveryKindOfLineEndingOnDiskAndInMemory) {
  // Spans two reads, and is the longest line that comes back whole.
  const std::string long_line(BoundedLine::kWholeLineLimit, 'x');
  // The case with a NUL gives its length explicitly, since a string built from the bare literal
  // would stop at the NUL. It shows that a NUL is an ordinary byte of a line and only LF or CR
  // ends one.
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
    bool has_line = !c.has_line;
    const IoStatus status = read_first_line("obs", line, has_line);
    ASSERT_TRUE(status.ok) << status.reason;
    EXPECT_EQ(has_line, c.has_line) << c.content.substr(0, 20);
    EXPECT_EQ(line, c.line) << c.content.substr(0, 20);
    // The same bytes held in memory split alike.
    bool ended = false;
    first_line_of(c.content, line, has_line, ended);
    EXPECT_EQ(has_line, c.has_line) << c.content.substr(0, 20);
    EXPECT_EQ(line, c.line) << c.content.substr(0, 20);
    // "abc" and "abc\ndef\n" give the same line, and only ended differs: false for the first, true
    // for the second.
    EXPECT_EQ(ended, c.has_line && c.content.find_first_of("\r\n") != std::string::npos)
        << c.content.substr(0, 20);
  }
}

TEST(ReadFirstLine, KeepsTheFilesBytesAsReadWhenAsked) {
  std::string large = "2019-07-14 10:00,\"Sunny\"\r\n";
  // At least two further kRawLimit of bytes lie past the head, so the count and the check of the
  // rest cover far more than a few bytes.
  for (int i = 0; large.size() < 3 * kRawLimit; ++i)
    large += "line " + std::to_string(i) + "\r\n";
  // The sizes around the limit matter most: exactly kRawLimit bytes fit the head whole and leave
  // the check at 0, while one byte more puts a single byte into the count and check of the rest.
  const std::string contents[] = {
      "",
      "abc\n",
      "abc\r\ndef\r\n",
      "abc\rdef",
      "no line end",
      std::string(kRawLimit, 'x'),
      std::string(kRawLimit + 1, 'x'),
      large,
      std::string(2 * kRawLimit, 'y') + "\nrest",  // a first line past its bounded form
  };
  ScratchDir dir;
  ScopedChdir in(dir.path());
  for (const std::string& content : contents) {
    SCOPED_TRACE(content.substr(0, 20));
    dir.write("obs", content);
    std::string line;
    bool has_line = false;
    ASSERT_TRUE(read_first_line("obs", line, has_line).ok);
    // keep_raw adds to what it finds, so the reader must empty raw first. Without that, the 4
    // bytes of "abc\n" would come out as size 13 and head "staleabc\n".
    RawBytes raw{"stale", 9, 9};
    std::string raw_line;
    bool raw_has_line = false;
    FileMode mode;
    // Asking for raw makes the reader go on to the end of the file after the first line; the line
    // and has_line must come out as in the plain read above.
    ASSERT_TRUE(read_first_line("obs", raw_line, raw_has_line, &mode, Unfinished::kTake, &raw).ok);
    EXPECT_EQ(raw_line, line);
    EXPECT_EQ(raw_has_line, has_line);
    EXPECT_TRUE(mode.known);
    EXPECT_EQ(raw.head, content.substr(0, kRawLimit));
    EXPECT_EQ(raw.size, content.size());
    EXPECT_EQ(raw.cut(), content.size() - raw.head.size());
    // The expected check is computed in one go, while the reader carries it from one chunk to the
    // next, so this also proves that the chunks join up.
    EXPECT_EQ(raw.cut_crc, content.size() > kRawLimit ? crc32c(content.substr(kRawLimit)) : 0u);
  }
  RawBytes raw{"stale", 9, 9};
  std::string line;
  bool has_line = false;
  // raw is emptied before the file is opened, so a failed open leaves no stale bytes that could be
  // taken for the file's.
  EXPECT_FALSE(read_first_line("missing", line, has_line, nullptr, Unfinished::kTake, &raw).ok);
  EXPECT_EQ(raw.head, "");
  EXPECT_EQ(raw.size, 0u);
}

struct LinesCase {
  std::string content;
  std::vector<std::string> lines;
};

TEST(ReadLines, SplitsAtLfCrAndCrLf) {
  // Only a CR directly followed by LF counts as one ending. In "a\r\r\nb" the first CR ends "a",
  // the CR LF then ends an empty line, and "b" is left; in "a\n\r" the LF and the CR each end a
  // line.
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
  // The FIFO has no writer, so a plain blocking open for reading would hang here instead of
  // failing.
  ASSERT_EQ(mkfifo("afifo", 0600), 0);
  struct Case {
    std::string name;
    std::string reason;
  };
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
  // A link to itself fails with ELOOP where the dangling one fails with ENOENT; both point nowhere
  // and count as missing.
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
  // Others may pass through the scratch directory and examine the link, but "closed" admits its
  // owner alone. So lstat on the link succeeds and following it fails with EACCES.
  fs::permissions(dir.path(), fs::perms(0711));
  fs::create_directory(dir.path() / "closed");
  dir.write("closed/target", "x");
  fs::permissions(dir.path() / "closed", fs::perms(0700));
  fs::create_symlink("closed/target", dir.path() / "link");
  // Each step returns its own number, so the result tells which failed: 10 the chdir, 11 the
  // status, 12 the kind.
  const int result = test_support::run_unprivileged([&] {
    if (chdir(dir.path().c_str()) != 0)
      return 10;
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

// A first line without its line end is left when the file changed in the last seconds, and only
// when the caller asks; a line ended, or a file changed long ago (or dated far ahead), is taken.
// The quiet time is kRecentChangeSeconds to the second, behind the clock and ahead of it alike.
TEST(ReadFirstLine, LeavesAnUnendedLineOfAFileChangedInTheLastSeconds) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  struct Case {
    std::string content;
    double seconds_ago;
    bool left;
  };
  // With a quiet time of 10 seconds, 9.5 is left and 10.5 is taken, on both sides of the clock;
  // negative ages are dates in the future. A file 9.5 s old ages towards the limit and one dated
  // 10.5 s ahead drifts back towards it, so those cases hold only if the read comes within half a
  // second.
  const Case cases[] = {
      {"", 0, true},
      {"half a li", 0, true},
      {"half a li", kRecentChangeSeconds - 2, true},
      {"half a li", kRecentChangeSeconds - 0.5, true},
      {"half a li", kRecentChangeSeconds + 0.5, false},
      {"half a li", -kRecentChangeSeconds + 0.5, true},
      {"half a li", -kRecentChangeSeconds - 0.5, false},
      {"whole\n", 0, false},
      {"whole\r", 0, false},
      {"whole\nhalf of the next", 0, false},
      {"", kRecentChangeSeconds + 2, false},
      {"half a li", 3600, false},
      {"half a li", -3600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.content + "\", " + std::to_string(c.seconds_ago) + " s ago");
    dir.write("file", c.content);
    const auto now = fs::file_time_type::clock::now();
    // This sets the modification time only; the system stamps the inode's own change time with the
    // present. The old cases can therefore pass only if the age is judged by the modification
    // time.
    fs::last_write_time(dir.path() / "file",
                        now - std::chrono::duration_cast<fs::file_time_type::duration>(
                                  std::chrono::duration<double>(c.seconds_ago)));
    std::string line;
    bool has_line = false;
    const IoStatus left =
        read_first_line("file", line, has_line, nullptr, Unfinished::kLeaveWhileRecent);
    EXPECT_EQ(still_being_written(left), c.left);
    EXPECT_EQ(left.ok, !c.left);
    std::string taken;
    bool taken_has_line = false;
    // The default, Unfinished::kTake, must accept the same file whatever its age, and serves as
    // the reference for the files that are not left.
    ASSERT_TRUE(read_first_line("file", taken, taken_has_line).ok);
    if (!c.left) {
      EXPECT_EQ(line, taken);
      EXPECT_EQ(has_line, taken_has_line);
    }
  }
}

// A link of a user who is neither the run's nor the directory's owner is never followed, by any
// reading call, dangling or not: it is a name that cannot be read.
TEST(Reading, NeverFollowsALinkOfAnotherUser) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a link to another owner";
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("file", "secret\n");
  for (const char* link : {"to-file", "dangling"}) {
    fs::create_symlink(link == std::string("dangling") ? "nowhere" : "file", link);
    // lchown changes the link itself, where chown would follow it and fail on the dangling one.
    // The target keeps its owner, so only the link's owner can cause the refusal.
    ASSERT_EQ(lchown(link, 4242, 4242), 0);
    SCOPED_TRACE(link);
    EntryKind kind = EntryKind::kMissing;
    // The owner is checked before the link is followed, so the choice for dangling links must make
    // no difference, not even for the link that points nowhere.
    for (const DanglingLink dangling : {DanglingLink::kMissing, DanglingLink::kUnreadable}) {
      const IoStatus inspected = inspect_entry(link, kind, dangling);
      EXPECT_EQ(inspected.reason, "Permission denied");
      EXPECT_EQ(kind, EntryKind::kOther);
    }
    std::string line = "stale";
    bool has_line = true;
    EXPECT_EQ(read_first_line(link, line, has_line).reason, "Permission denied");
    EXPECT_EQ(line, "");
    std::vector<std::string> lines;
    EXPECT_EQ(all_lines(link, lines).reason, "Permission denied");
    EXPECT_TRUE(lines.empty());
  }
}

}  // namespace
}  // namespace vantora
