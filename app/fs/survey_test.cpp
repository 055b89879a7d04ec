// The survey: one walk over the working directory, and the reports written beside a path of the
// caller's choosing through the layer's own temporaries.
#include "fs/survey.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedChdir;
using test_support::ScratchDir;

// The names in dir that the layer takes for its temporaries.
std::vector<std::string> temporaries_in(const fs::path& dir) {
  std::vector<std::string> found;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    if (is_layer_temporary(entry.path().filename().string()))
      found.push_back(entry.path().filename().string());
  }
  return found;
}

TEST(Survey, HandsEveryEntryWithItsKindAndExaminesOnlyWhatIsAskedFor) {
  ScratchDir dir;
  dir.write("CTO-Observations1.tx", "12345");
  dir.write("unasked", "x");
  fs::create_directory(dir.path() / "CTO-Observations2.tx");
  fs::create_symlink("nowhere", dir.path() / "CTO-Observations3.tx");
  ScopedChdir in(dir.path());
  std::map<std::string, std::pair<EntryKind, std::int64_t>> seen;
  ASSERT_TRUE(survey_directory([](std::string_view name) { return name != "unasked"; },
                               [&](const SurveyEntry& entry) {
                                 EXPECT_TRUE(entry.examined.ok);
                                 seen[std::string(entry.name)] = {entry.kind, entry.size};
                               })
                  .ok);
  const std::map<std::string, std::pair<EntryKind, std::int64_t>> want{
      {"CTO-Observations1.tx", {EntryKind::kRegular, 5}},
      {"CTO-Observations2.tx", {EntryKind::kOther, seen["CTO-Observations2.tx"].second}},
      {"CTO-Observations3.tx", {EntryKind::kMissing, 0}},
      {"unasked", {EntryKind::kUnexamined, 0}},
  };
  EXPECT_EQ(seen, want);
}

// The report's temporary is made in the report's folder, not the working directory, and named
// as the layer names its temporaries, so that the sweep of a run there knows it.
TEST(ReportWrite, MakesTheLayersTemporaryBesideTheReport) {
  ScratchDir work, reports;
  ScopedChdir in(work.path());
  const fs::path path = reports.path() / "vantora.prom";
  std::vector<std::string> beside, here;
  int pieces = 0;
  ASSERT_TRUE(write_report_durably(path.string(), [&](std::string& piece) {
                if (pieces++ == 1)
                  return false;
                beside = temporaries_in(reports.path());
                here = temporaries_in(work.path());
                piece = "metrics\n";
                return true;
              }).ok);
  EXPECT_EQ(beside.size(), 1u);
  EXPECT_TRUE(here.empty());
  EXPECT_EQ(reports.names(), std::vector<std::string>{"vantora.prom"});
  EXPECT_EQ(reports.read("vantora.prom"), "metrics\n");
  // A name relative to the working directory, in a folder of it.
  fs::create_directory(work.path() / "sub");
  ASSERT_TRUE(write_report_durably("sub/page.html", "page\n").ok);
  EXPECT_EQ(work.read("sub/page.html"), "page\n");
  EXPECT_FALSE(write_report_durably("sub/", "page\n").ok);
}

// Temporaries left by a killed process of the same id are passed over and left where they are
// (a run's sweep there removes them); the report is written all the same.
TEST(ReportWrite, PassesOverTemporariesLeftByAProcessOfTheSameId) {
  ScratchDir reports;
  const std::string process = std::to_string(getpid());
  for (int counter = 0; counter < 200; ++counter)
    reports.write(".vantora-" + process + "-" + std::to_string(counter) + ".tmp", "left\n");
  const std::vector<std::string> left = reports.names();
  ASSERT_TRUE(write_report_durably((reports.path() / "vantora.prom").string(), "metrics\n").ok);
  EXPECT_EQ(reports.read("vantora.prom"), "metrics\n");
  std::vector<std::string> after = reports.names();
  std::erase(after, "vantora.prom");
  EXPECT_EQ(after, left);
  EXPECT_EQ(reports.read(".vantora-" + process + "-0.tmp"), "left\n");
}

}  // namespace
}  // namespace vantora

namespace vantora {
namespace {

// The kernel's table as /proc/locks writes it: the device's major and minor in hex, the inode in
// decimal; a waiter's line ("->") and a shared lock hold nothing exclusive.
TEST(LockTable, FindsTheExclusiveHolderOfTheInode) {
  const std::string table =
      "1: POSIX  ADVISORY  WRITE 3587 fe:00:11034619 1073741824 1073742335\n"
      "2: FLOCK  ADVISORY  READ  4001 fe:00:77 0 EOF\n"
      "3: FLOCK  ADVISORY  WRITE 4242 fe:00:77 0 EOF\n"
      "3: -> FLOCK  ADVISORY  WRITE 5000 fe:00:88 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 6000 00:2a:77 0 EOF\n"
      "5: OFDLCK ADVISORY  WRITE -1 08:11:99 0 EOF\n";
  EXPECT_EQ(exclusive_lock_holder(table, 0xfe, 0, 77), 4242);
  EXPECT_EQ(exclusive_lock_holder(table, 0, 0x2a, 77), 6000);
  EXPECT_EQ(exclusive_lock_holder(table, 0xfe, 0, 88), 0);  // only waited for
  EXPECT_EQ(exclusive_lock_holder(table, 0xfe, 0, 7), 0);
  EXPECT_EQ(exclusive_lock_holder(table, 8, 0x11, 99), -1);  // held, by no process seen here
  EXPECT_EQ(exclusive_lock_holder("", 0xfe, 0, 77), 0);
  // By the inode alone, for a file shown under another device than the table names: only where
  // one of the two is anonymous (major 0), never between two block devices.
  EXPECT_EQ(exclusive_lock_holder(table, 0, 0x31, 77), 0);
  EXPECT_EQ(exclusive_lock_holder(table, 0, 0x31, 77, true), 4242);
  EXPECT_EQ(exclusive_lock_holder(table, 0x27, 0, 77, true), 6000);
  EXPECT_EQ(exclusive_lock_holder(table, 0, 0x31, 88, true), 0);
  EXPECT_EQ(exclusive_lock_holder("garbage\n1: FLOCK\n", 0xfe, 0, 77), 0);
}

}  // namespace
}  // namespace vantora
