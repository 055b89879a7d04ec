#include "fs/writing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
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

// The flush of a batch by its file system, its kernel, its size and the system's unwritten data.
TEST(ChooseBatchFlush, ByFileSystemBatchAndUnwrittenData) {
  constexpr long kExt4 = 0xEF53;
  constexpr long kXfs = 0x58465342;
  constexpr long kTmpfs = 0x01021994;
  constexpr long kFuse = 0x65735546;
  constexpr long kNfs = 0x6969;
  constexpr std::uint64_t kBusy = 2ull << 30;
  struct Case {
    long type;
    const char* release;
    std::size_t files;
    std::uint64_t dirty;
    BatchFlushWay way;
  };
  const Case cases[] = {
      // A few files cost what they cost, however quiet the system.
      {kExt4, "6.1.0-13-amd64", 1, 0, BatchFlushWay::kEachFileAtFlush},
      {kExt4, "6.1.0-13-amd64", kFewBatchFiles, 0, BatchFlushWay::kEachFileAtFlush},
      {kXfs, "5.8.0", kFewBatchFiles, kBusy, BatchFlushWay::kEachFileAtFlush},
      // More, on a quiet system: one syncfs.
      {kExt4, "6.1.0-13-amd64", kFewBatchFiles + 1, 0, BatchFlushWay::kFileSystem},
      {kXfs, "5.8.0", 256, kQuietDirtyBytes - 1, BatchFlushWay::kFileSystem},
      // More, with another program's data waiting: never written back on its behalf.
      {kExt4, "6.1.0-13-amd64", 256, kQuietDirtyBytes, BatchFlushWay::kEachFileAtFlush},
      {kExt4, "6.1.0-13-amd64", 256, UINT64_MAX, BatchFlushWay::kEachFileAtFlush},
      // A syncfs that reports no failed write-back, or no syncfs to trust: each file as closed.
      {kExt4, "5.7.19", 256, 0, BatchFlushWay::kEachFileAsClosed},
      {kExt4, "", 256, 0, BatchFlushWay::kEachFileAsClosed},
      // A memory file system writes nothing back, anyone's: one syncfs, however many files.
      {kTmpfs, "6.1.0", 1, kBusy, BatchFlushWay::kFileSystem},
      {kTmpfs, "5.4.0", 256, 0, BatchFlushWay::kFileSystem},
      {kFuse, "6.1.0", 256, 0, BatchFlushWay::kEachFileAsClosed},
      {kNfs, "6.1.0", 256, 0, BatchFlushWay::kEachFileAsClosed},
  };
  for (const Case& c : cases)
    EXPECT_EQ(choose_batch_flush(c.type, c.release, c.files, c.dirty), c.way)
        << std::hex << c.type << std::dec << " " << c.release << " " << c.files << " files, "
        << c.dirty << " bytes unwritten";
}

// The unwritten data as /proc/meminfo tells it, and as a memory node's meminfo in /sys does.
TEST(ChooseBatchFlush, UnwrittenDataIsDirtyAndWritebackInEitherForm) {
  const struct {
    const char* figures;
    std::uint64_t bytes;
  } cases[] = {
      {"MemTotal:       24677024 kB\nDirty:               100 kB\nWriteback:        28 kB\n"
       "WritebackTmp:        9 kB\n",
       128 * 1024},
      {"Dirty: 1 kB\nWriteback: 2 kB", 3 * 1024},  // the first line and an unended last one
      {"Node 0 MemTotal: 24677024 kB\nNode 0 Dirty:  100 kB\nNode 0 Writeback:  0 kB\n",
       100 * 1024},
      {"Node 12 Writeback: 5 kB\nNode 12 Dirty: 0 kB\n", 5 * 1024},
      {"Dirty: 100 kB\nWritebackTmp: 5 kB\n", kUnknownDirtyBytes},  // one of the two missing
      {"Dirty: kB\nWriteback: 0 kB\n", kUnknownDirtyBytes},         // no figure
      {"Dirty: 99999999999999999999 kB\nWriteback: 0 kB\n", kUnknownDirtyBytes},
      {"", kUnknownDirtyBytes},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unwritten_bytes_told(c.figures), c.bytes) << c.figures;
}

// Whichever way the batch is flushed, every staged file takes its name with its content, and
// nothing else is left.
TEST(BatchFlush, StagedFilesTakeTheirNamesAfterTheFlush) {
  for (const std::size_t files : {std::size_t{1}, kFewBatchFiles + 1, kKeptBatchFiles + 10}) {
    ScratchDir dir;
    ScopedChdir in(dir.path());
    BatchFlush flush;
    std::vector<std::unique_ptr<StagedFile>> staged;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < files; ++i) {
      names.push_back("out" + std::to_string(1000 + i));
      staged.push_back(std::make_unique<StagedFile>());
      ASSERT_TRUE(
          staged.back()->write(names.back(), "line " + std::to_string(i) + "\n", {}, flush).ok);
    }
    ASSERT_TRUE(flush.flush_batch().ok);
    for (std::size_t i = 0; i < files; ++i)
      ASSERT_TRUE(staged[i]->commit().ok);
    EXPECT_EQ(dir.names(), names) << files << " files";
    EXPECT_EQ(dir.read(names.back()), "line " + std::to_string(files - 1) + "\n");
  }
}

}  // namespace
}  // namespace vantora
