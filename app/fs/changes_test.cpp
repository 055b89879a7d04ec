/*
 * Runs durable renames and deletions against a real scratch directory, checking both the resulting
 * entries and the system's error text for each failure.
 */
#include "fs/changes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace vantora {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedChdir;
using test_support::ScratchDir;

TEST(RenameAndDelete, ReplaceTargetsAndReportFailures) {
  ScratchDir dir;
  // The functions under test act on the working directory and fsync ".", so the test must enter
  // the scratch directory first.
  ScopedChdir in(dir.path());
  dir.write("a.tx", "new");
  dir.write("a.txt", "old");
  ASSERT_TRUE(rename_file("a.tx", "a.txt").ok);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(dir.read("a.txt"), "new");

  // The first rename consumed a.tx, so the source is missing here.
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
  // Deletion goes through unlink, which on Linux refuses a directory with EISDIR.
  status = delete_file("d.txt");
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.reason, "Is a directory");
}

}  // namespace
}  // namespace vantora
