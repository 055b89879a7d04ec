// The dry run as a mode of the layer: each change noted instead of made, in order, and every
// reading call answering as the changes noted leave the directory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fs/changes.h"
#include "fs/directory.h"
#include "fs/dry_run.h"
#include "fs/journal_file.h"
#include "fs/reading.h"
#include "fs/writing.h"
#include "journal_format.h"
#include "test_support.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedChdir;
using test_support::ScratchDir;

// Leaves the mode as a real run has it however the test ends.
struct DryRunMode {
  DryRunMode() { set_dry_run(true); }
  ~DryRunMode() { set_dry_run(false); }
};

// The "would ..." lines noted since they were last taken.
std::vector<std::string> taken() {
  std::vector<std::string> lines;
  take_noted_changes([&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

std::string first_line(const std::string& name, IoStatus* status = nullptr) {
  std::string line;
  bool has_line = false;
  const IoStatus read = read_first_line(name, line, has_line);
  if (status != nullptr)
    *status = read;
  return line;
}

TEST(DryRunOverlay, NotesEachChangeAndAnswersAsTheChangesLeaveTheDirectory) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  dir.write("CTO-Observations1.tx", "first\n");
  dir.write("CTO-Observations2.tx", "second\n");
  fs::create_symlink("CTO-Observations2.txt", dir.path() / "CTO-Observations9.tx");
  dir.write("CTO-Observations2.txt", "on disk\n");
  const std::vector<std::string> before = dir.names();
  const DryRunMode dry;

  ASSERT_TRUE(rename_entry("CTO-Observations1.tx", "CTO-Observations1.txt").ok);
  EXPECT_EQ(entry_kind("CTO-Observations1.tx"), EntryKind::kMissing);
  EXPECT_EQ(first_line("CTO-Observations1.txt"), "first");  // the bytes on disk, renamed
  // The journal is neither opened nor made: its record is noted.
  const std::string journal_name = "Vantora-CTO-202701.journal";
  JournalFile journal;
  JournalOpening opening;
  EXPECT_FALSE(journal.open(journal_name, "header\n", {}, opening).ok);
  EXPECT_TRUE(note_journal_append(journal_name, "CTO-Observations1.tx", {}).ok);

  BatchFlush flush;
  StagedFile output;
  ASSERT_TRUE(output.write("CTO-Observations2.txt", "written\n", {}, flush).ok);
  ASSERT_TRUE(flush.flush_batch().ok);
  ASSERT_TRUE(output.commit().ok);
  // A link finds what its target has become, its bytes as far as the run keeps them.
  EXPECT_EQ(first_line("CTO-Observations9.tx"), "written");
  RawBytes raw;
  std::string line;
  bool has_line = false;
  ASSERT_TRUE(
      read_first_line("CTO-Observations9.tx", line, has_line, nullptr, Unfinished::kTake, &raw).ok);
  EXPECT_EQ(raw.head, "written\n");
  EXPECT_EQ(raw.size, 8u);
  ASSERT_TRUE(delete_entry("CTO-Observations2.tx").ok);
  ASSERT_TRUE(sync_directory().ok);
  IoStatus gone;
  first_line("CTO-Observations2.tx", &gone);
  EXPECT_TRUE(names_nothing(gone));
  ASSERT_TRUE(write_file_durably(
                  "Vantora-YOW.ini",
                  [given = false](std::string& piece) mutable {
                    piece = "2\nline\n";
                    return !std::exchange(given, true);
                  },
                  {}, "2 readings")
                  .ok);
  EXPECT_EQ(first_line("Vantora-YOW.ini"), "2");

  std::vector<std::string> waiting;
  ASSERT_TRUE(list_waiting_files("CTO", waiting).ok);
  EXPECT_EQ(waiting, std::vector<std::string>{"CTO-Observations9.tx"});

  EXPECT_EQ(taken(),
            (std::vector<std::string>{"would rename CTO-Observations1.tx to CTO-Observations1.txt",
                                      "would append " + journal_name + ": CTO-Observations1.tx",
                                      "would write CTO-Observations2.txt: written",
                                      "would delete CTO-Observations2.tx",
                                      "would write Vantora-YOW.ini: 2 readings"}));
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(dir.names(), before);
  EXPECT_EQ(dir.read("CTO-Observations2.txt"), "on disk\n");
}

// Many changes, each name's record found again among them, and lines longer than the pieces in
// which the memory file is read back: every reading and every line as noted, in order.
TEST(DryRunOverlay, KeepsEveryChangeOfALargeBacklog) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  constexpr int kFiles = 3000;
  for (int i = 0; i < kFiles; i += 7)
    dir.write("CTO-Observations" + std::to_string(i) + ".tx", "on disk\n");
  const DryRunMode dry;
  std::vector<std::string> want;
  const std::string long_line(100 * 1024, 'x');
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "CTO-Observations" + std::to_string(i);
    const std::string line = i % 1000 == 999 ? long_line : "line " + std::to_string(i);
    ASSERT_TRUE(write_file_durably(name + ".txt", line + "\nsecond\n").ok);
    ASSERT_TRUE(delete_entry(name + ".tx").ok);
    want.push_back("would write " + name + ".txt: " + line);
    want.push_back("would delete " + name + ".tx");
  }
  for (int i = 0; i < kFiles; ++i) {
    const std::string name = "CTO-Observations" + std::to_string(i);
    SCOPED_TRACE(name);
    EXPECT_EQ(first_line(name + ".txt"), i % 1000 == 999 ? long_line : "line " + std::to_string(i));
    EXPECT_EQ(entry_kind(name + ".tx"), EntryKind::kMissing);
  }
  std::vector<std::string> waiting;
  ASSERT_TRUE(list_waiting_files("CTO", waiting).ok);
  EXPECT_TRUE(waiting.empty());
  EXPECT_EQ(taken(), want);
}

// The link-owner rule holds for every link the overlay follows, a link to a name it noted as
// written, a link on the way to one, and a link renamed, as it holds on disk.
TEST(DryRunOverlay, FollowsOnlyTheLinksTheOwnerRuleAllows) {
  if (geteuid() != 0)
    GTEST_SKIP() << "a stranger's link needs root to make";
  ScratchDir dir;
  ScopedChdir in(dir.path());
  constexpr uid_t kStranger = 65534;
  const auto link = [&](const std::string& target, const std::string& name, bool strangers) {
    fs::create_symlink(target, dir.path() / name);
    if (strangers) {
      ASSERT_EQ(lchown((dir.path() / name).c_str(), kStranger, kStranger), 0);
    }
  };
  link("CTO-Observations1.txt", "own.tx", false);
  link("CTO-Observations1.txt", "strangers.tx", true);
  link("strangers.tx", "own-to-strangers.tx", false);
  link("CTO-Observations1.txt", "strangers-renamed.tx", true);
  const DryRunMode dry;
  ASSERT_TRUE(write_file_durably("CTO-Observations1.txt", "written\n").ok);
  ASSERT_TRUE(rename_entry("strangers-renamed.tx", "renamed.tx").ok);
  EXPECT_EQ(first_line("own.tx"), "written");
  for (const std::string name : {"strangers.tx", "own-to-strangers.tx", "renamed.tx"}) {
    SCOPED_TRACE(name);
    IoStatus read;
    first_line(name, &read);
    EXPECT_EQ(read.error, EACCES);
    EntryKind kind = EntryKind::kMissing;
    EXPECT_EQ(inspect_entry(name, kind).error, EACCES);
    std::size_t count = 0;
    EXPECT_EQ(read_lines(
                  name, [](std::size_t, std::string&&) { return true; }, count)
                  .error,
              EACCES);
  }
}

}  // namespace
}  // namespace vantora
