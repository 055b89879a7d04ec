// The journal's file: what opening does to what a file holds, the entries it refuses, an append
// cut short and cut back, and its permission bits narrowed.
#include "fs/journal_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "journal_format.h"
#include "test_support.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedChdir;
using test_support::ScratchDir;

// Every test works on this one name inside its own scratch directory, which it enters first, so
// the relative name resolves there.
const std::string kName = "Vantora-CTO-202701.journal";
const std::string kHeader = journal_header_line("CTO", "202701");

// A sound line, with its line feed, of about size bytes.
std::string sound_line(std::size_t size = 40) {
  // The object is left without its closing brace: seal_journal_line finishes the line in place,
  // line feed included.
  std::string body = "{\"type\":\"" + std::string(size, 'r') + "\"";
  seal_journal_line(body);
  return body;
}

// The line with its check spoilt.
std::string damaged(std::string line) {
  // Index 2 is the t of "type", after the brace and the quote. Replacing a byte keeps the length,
  // so a cut of a damaged line is still counted as the sound line's size.
  line[2] = 'X';
  return line;
}

std::string without_feed(const std::string& line) {
  return line.substr(0, line.size() - 1);
}

IoStatus open_journal(JournalFile& journal, JournalOpening& opening) {
  return journal.open(kName, kHeader, journal_line_sound, opening);
}

// One file before opening, the bytes expected after it, and the three fields expected in
// JournalOpening.
struct OpeningCase {
  std::string what;
  // An empty string is a file of no bytes, which is a case of its own beside no file at all.
  std::optional<std::string> before;  // none: no file
  std::string after;
  bool created;
  std::uint64_t cut;
  bool damaged_before;
};

TEST(JournalFile, OpeningCutsOffOnlyALastLineCutShort) {
  const std::string a = sound_line();
  // The body is ten bytes longer than that of a, so that the count of bytes cut tells which of the
  // two lines went.
  const std::string b = sound_line(50);
  // Longer than every piece the end is read in, with lines before and after it.
  const std::string long_line = sound_line(300 * 1024);
  // The feed is already gone here, so the case below expects a cut of torn_long.size(), where
  // those that strip b in place expect b.size() - 1.
  const std::string torn_long = without_feed(sound_line(200 * 1024));
  // Only scanned for its start, never held.
  const std::string huge = sound_line(17 * 1024 * 1024);
  // At most one line goes per opening: with two bad lines last, b is cut while the damaged a stays
  // in the file and is only reported through damaged_before. A header cut short leaves no bytes
  // once cut, so that file counts as created although it existed, and its cut is still reported as
  // kHeader.size() - 1.
  const OpeningCase cases[] = {
      {"no file", std::nullopt, kHeader, true, 0, false},
      {"an empty file", "", kHeader, true, 0, false},
      {"sound lines", kHeader + a + b, kHeader + a + b, false, 0, false},
      {"a last line without its feed", kHeader + a + without_feed(b), kHeader + a, false,
       b.size() - 1, false},
      {"a last line failing its check", kHeader + a + damaged(b), kHeader + a, false, b.size(),
       false},
      {"an empty last line", kHeader + a + "\n", kHeader + a, false, 1, false},
      {"two bad lines last", kHeader + damaged(a) + damaged(b), kHeader + damaged(a), false,
       b.size(), true},
      {"a damaged line, then one cut short", kHeader + damaged(a) + without_feed(b),
       kHeader + damaged(a), false, b.size() - 1, true},
      {"a long sound line last", kHeader + a + long_line, kHeader + a + long_line, false, 0, false},
      {"a long line cut short after a long one", kHeader + long_line + torn_long,
       kHeader + long_line, false, torn_long.size(), false},
      {"a long damaged line before one cut short", kHeader + damaged(long_line) + damaged(a),
       kHeader + damaged(long_line), false, a.size(), true},
      {"a damaged line, then a line past any a run writes", kHeader + damaged(a) + huge,
       kHeader + damaged(a), false, huge.size(), true},
      {"only a header cut short", without_feed(kHeader), kHeader, true, kHeader.size() - 1, false},
  };
  for (const OpeningCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    ScopedChdir in(dir.path());
    if (c.before)
      dir.write(kName, *c.before);
    JournalFile journal;
    JournalOpening opening;
    ASSERT_TRUE(open_journal(journal, opening).ok);
    EXPECT_TRUE(journal.is_open());
    EXPECT_EQ(dir.read(kName), c.after);
    EXPECT_EQ(opening.created, c.created);
    EXPECT_EQ(opening.cut_bytes, c.cut);
    EXPECT_EQ(opening.damaged_before, c.damaged_before);
    // Appends go to the end, after what opening left.
    ASSERT_TRUE(journal.append(a).ok);
    ASSERT_TRUE(journal.sync().ok);
    EXPECT_EQ(dir.read(kName), c.after + a);
  }
}

TEST(JournalFile, RefusesWhatTheRunsWouldRefuseForTheirLockFile) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  struct Case {
    std::string what;
    std::function<void()> make;
    std::string reason;
  };
  const Case cases[] = {
      {"a link",
       [&] {
         dir.write("other.journal", kHeader);
         fs::create_symlink("other.journal", dir.path() / kName);
       },
       kName + " is a link"},
      {"a link that points nowhere", [&] { fs::create_symlink("nowhere", dir.path() / kName); },
       kName + " is a link"},
      {"a file with two names",
       [&] {
         dir.write("other.journal", kHeader);
         fs::create_hard_link(dir.path() / "other.journal", dir.path() / kName);
       },
       kName + " is not a regular file"},
      {"a FIFO", [&] { ASSERT_EQ(mkfifo(kName.c_str(), 0600), 0); },
       kName + " is not a regular file"},
      {"a directory", [&] { fs::create_directory(dir.path() / kName); },
       kName + " is not a regular file"},
      {"another user's file",
       [&] {
         dir.write(kName, kHeader);
         // Without root the file keeps the test's own user, which is no refusal; the reason below
         // is then empty and the loop skips the case.
         if (geteuid() == 0) {
           ASSERT_EQ(chown(kName.c_str(), 65534, 65534), 0);
         }
       },
       geteuid() == 0 ? kName + " belongs to another user" : ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // names() leaves the journals out.
    for (const std::string& name : dir.names())
      fs::remove_all(dir.path() / name);
    // remove_all takes away a link itself and not its target, clears a directory as well as a
    // file, and does not fail where nothing is there, as in the first round.
    fs::remove_all(dir.path() / kName);
    c.make();
    if (c.reason.empty())
      continue;  // only root can give a file to another user
    // Taken after make, so the comparison at the end shows what the refused calls themselves did.
    // For the link that points nowhere, it would show a file "nowhere" created through the link.
    const std::vector<std::string> before = dir.names();
    JournalFile journal;
    JournalOpening opening;
    const IoStatus opened = open_journal(journal, opening);
    EXPECT_FALSE(opened.ok);
    EXPECT_EQ(opened.reason, c.reason);
    EXPECT_FALSE(journal.is_open());
    std::string bytes;
    const IoStatus read = read_journal_file(kName, bytes);
    EXPECT_EQ(read.reason, c.reason);
    EXPECT_EQ(dir.names(), before);
  }
  // The entry of the last case is still there; it has to go before a missing journal can be read.
  fs::remove_all(dir.path() / kName);
  std::string bytes;
  EXPECT_TRUE(names_nothing(read_journal_file(kName, bytes)));
  dir.write(kName, kHeader + sound_line());
  ASSERT_TRUE(read_journal_file(kName, bytes).ok);
  EXPECT_EQ(bytes, kHeader + sound_line());
}

TEST(JournalFile, AnAppendCutShortIsCutBack) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write(kName, kHeader);
  const std::string line = sound_line(200);
  // The ignored signal and the file size limit hold for a whole process, so they are set in a
  // child. Its return value tells which step failed: 1 opening, 2 the limit, 3 the append, 4 the
  // size left.
  const int result = test_support::run_in_child([&] {
    // By default this signal ends the process that writes past the limit; ignored, it lets write
    // fail with an error instead.
    signal(SIGXFSZ, SIG_IGN);
    JournalFile journal;
    JournalOpening opening;
    if (!open_journal(journal, opening))
      return 1;
    // Room for part of the line only: the write is cut short. Then for none of it.
    for (const rlim_t room : {rlim_t{10}, rlim_t{0}}) {
      // The limit is on the file's size, not on one write. With room 10 the first ten bytes of the
      // line fit and the write comes back short; with room 0 the file already stands at the limit
      // and the write fails outright.
      const rlimit limit{kHeader.size() + room, RLIM_INFINITY};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 2;
      const IoStatus appended = journal.append(line);
      // The cut back succeeds here, so the journal has to stay open; the second round appends
      // through the same descriptor.
      if (appended.ok || !journal.is_open())
        return 3;
      struct stat info {};
      if (stat(kName.c_str(), &info) != 0 || info.st_size != static_cast<off_t>(kHeader.size()))
        return 4;
    }
    return 0;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(dir.read(kName), kHeader);
}

// The file type bits are masked off. EXPECT is used because ASSERT cannot return from a function
// that gives a value.
mode_t bits_of(const std::string& name) {
  struct stat info {};
  EXPECT_EQ(stat(name.c_str(), &info), 0);
  return info.st_mode & 07777;
}

TEST(JournalFile, StartsAsTheLockFileAndNarrowsToWhatItQuotes) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  const gid_t group = getegid();
  for (const mode_t directory : {mode_t{0755}, mode_t{0775}}) {
    SCOPED_TRACE(directory);
    ASSERT_EQ(chmod(".", directory), 0);
    // Permission bits are chosen only at creation, so the second round needs the file gone.
    fs::remove(dir.path() / kName);
    JournalFile journal;
    JournalOpening opening;
    ASSERT_TRUE(open_journal(journal, opening).ok);
    EXPECT_EQ(bits_of(kName), directory == 0775 ? 0660u : 0600u);
  }
  struct Case {
    mode_t journal;
    mode_t quoted;
    bool same_group;
    mode_t after;
  };
  // Worked through: 0660 quoting 0640 of another group loses 0040 and becomes 0620, since that
  // group's read says nothing of the journal's group. Quoting 0604 it keeps 0660, since others'
  // read covers any group. 0666 quoting 0600 loses 0044 and keeps both write bits, giving 0622.
  const Case cases[] = {
      {0660, 0640, true, 0660},                              // the group may read the file quoted
      {0660, 0640, false, 0620},                             // another group may
      {0660, 0600, true, 0620},  {0660, 0604, false, 0660},  // everyone may, the group too
      {0644, 0640, true, 0640},  {0600, 0666, true, 0600},   // never widened
      {0666, 0600, true, 0622},                              // only read bits go
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(journal_bits_narrowed(c.journal, group,
                                    FileMode{true, c.quoted, 0, c.same_group ? group : group + 1}),
              c.after);
  }
  // A default FileMode is a mode not known, so group and others both lose read: 0664 less 0044 is
  // 0620.
  EXPECT_EQ(journal_bits_narrowed(0664, group, FileMode{}), 0620u);
  // The file is the one left by the 0775 round, with mode 0660, so narrowing by 0600 has the
  // group's read bit to remove on disk.
  JournalFile journal;
  JournalOpening opening;
  ASSERT_TRUE(open_journal(journal, opening).ok);
  ASSERT_TRUE(journal.narrow_to(FileMode{true, 0600, 0, group}).ok);
  EXPECT_EQ(bits_of(kName), 0620u);
}

}  // namespace
}  // namespace vantora
