// The dry run as a mode of the layer: each change noted instead of made, in order, and every
// reading call answering as the changes noted leave the directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fs/changes.h"
#include "fs/directory.h"
#include "fs/dry_run.h"
#include "fs/reading.h"
#include "fs/writing.h"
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

  BatchFlush flush;
  StagedFile output;
  ASSERT_TRUE(output.write("CTO-Observations2.txt", "written\n", {}, flush).ok);
  ASSERT_TRUE(flush.flush_batch().ok);
  ASSERT_TRUE(output.commit().ok);
  // A link finds what its target has become.
  EXPECT_EQ(first_line("CTO-Observations9.tx"), "written");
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
                                      "would write CTO-Observations2.txt: written",
                                      "would delete CTO-Observations2.tx",
                                      "would write Vantora-YOW.ini: 2 readings"}));
  EXPECT_TRUE(taken().empty());
  EXPECT_EQ(dir.names(), before);
  EXPECT_EQ(dir.read("CTO-Observations2.txt"), "on disk\n");
}

}  // namespace
}  // namespace vantora
