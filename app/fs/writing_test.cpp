#include "fs/writing.h"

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
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Vantora-YOW.ini", "empty"}));
}

TEST(WriteFileDurably, FailureLeavesTargetAndNoTemporary) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  fs::create_directories("target/inside");
  const IoStatus status = write_file_durably("target", "data\n");
  EXPECT_FALSE(status.ok);
  EXPECT_EQ(status.reason, "Is a directory");
  EXPECT_TRUE(fs::is_directory("target/inside"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"target"});
}

}  // namespace
}  // namespace vantora
