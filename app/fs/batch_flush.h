// The flush of a batch of files written in the working directory: one flush that makes every
// file of the batch durable, chosen for the file system.
#ifndef VANTORA_APP_FS_BATCH_FLUSH_H
#define VANTORA_APP_FS_BATCH_FLUSH_H

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fs/io_status.h"

namespace vantora {

// How a batch flushes is chosen by the working directory's file system and by the batch:
//   - on a memory file system (tmpfs, ramfs), where nothing is ever written back, each file is
//     only written and closed, and flush_batch is one syncfs;
//   - where one syncfs is known to write back every file and to report a failed write-back
//     (ext4, XFS, Btrfs, F2FS, FAT and exFAT, on Linux 5.8 and later), each file's write-back is
//     started as it is written (a writeout-only sync_file_range) and the file is kept open. A
//     batch of at most kFewBatchFiles files is then flushed by an fsync of each, which costs what
//     its own files cost. A larger batch is flushed by one syncfs while the system holds less
//     than kQuietDirtyBytes of data not yet written back; with more, a syncfs would write all of
//     it back, another program's too, so the larger batch is flushed file by file as well (the
//     files kept open at most kKeptBatchFiles at a time);
//   - elsewhere (FUSE, network file systems, anything unknown, or a kernel whose syncfs reports
//     no failed write-back) each file is fsynced as it is closed.
// The files' fsyncs leave the directory to the flush that follows the files' renames (a crash
// before it loses at most the new names, and no input goes before it): flush_batch fsyncs the
// directory too only when a file of the batch must not take its name before an earlier change
// in the directory is durable (require_directory_flush). A syncfs covers the directory anyway.
//
// The working directory is opened when the batch begins: a syncfs reports the write-backs that
// failed since its descriptor was opened, so every file of the batch is covered.
enum class BatchFlushWay {
  kEachFileAsClosed,  // an fsync of each file as it is closed
  kEachFileAtFlush,   // write-back started as written; an fsync of each at the flush
  kFileSystem,        // one syncfs
};

constexpr std::size_t kFewBatchFiles = 8;
constexpr std::uint64_t kQuietDirtyBytes = 32 * 1024 * 1024;
constexpr std::size_t kKeptBatchFiles = 64;

// The way for a batch of files on the file system of type file_system_type (statfs's f_type),
// under the kernel release (uname's), while the system holds dirty_bytes not yet written back.
BatchFlushWay choose_batch_flush(long file_system_type, const char* release, std::size_t files,
                                 std::uint64_t dirty_bytes);

// The bytes not yet written back that a text of memory figures tells: the sum of its "Dirty:" and
// "Writeback:" lines (in KiB), each line led by "Node N " in a memory node's figures.
// kUnknownDirtyBytes when either line is missing or unreadable.
constexpr std::uint64_t kUnknownDirtyBytes = UINT64_MAX;
std::uint64_t unwritten_bytes_told(std::string_view figures);

class BatchFlush {
 public:
  // Chooses the flush for the working directory's file system. A directory that cannot be
  // opened or examined gets the fsyncs, and flush_batch then fails with the reason.
  BatchFlush();
  ~BatchFlush();
  BatchFlush(const BatchFlush&) = delete;
  BatchFlush& operator=(const BatchFlush&) = delete;

  // The way chosen so far: it can change once the batch has more than kFewBatchFiles files.
  BatchFlushWay way() const { return way_; }
  // Whether flush_batch is one syncfs, which makes every file of the file system durable (a
  // journal appended to since the batch began too), so that such a file needs no fsync of its
  // own. Asked once every file of the batch is staged, since the way can still change until then.
  bool flushes_file_system() const { return way_ == BatchFlushWay::kFileSystem; }
  // Makes every file finished in the batch durable; and the earlier changes in the directory
  // too, when a syncfs flushes the batch or require_directory_flush was called.
  IoStatus flush_batch();
  // A file of the batch depends on a change already made in the directory (the claim of the
  // pending readings laid over it): flush_batch makes the directory durable too.
  void require_directory_flush() { directory_first_ = true; }

 private:
  friend class StagedFile;
  // Takes the descriptor of a file of the batch, written in full, and closes it in its time.
  IoStatus stage(int file);
  // Fsyncs and closes the files kept open. Never retried: a failure stays the batch's failure.
  void sync_kept_files();

  int directory_ = -1;
  int open_error_ = 0;
  long file_system_type_ = 0;
  BatchFlushWay way_ = BatchFlushWay::kEachFileAsClosed;
  std::size_t files_ = 0;
  std::vector<int> kept_;
  IoStatus failed_;  // the first failure of a file's flush before flush_batch
  bool directory_first_ = false;
};

}  // namespace vantora

#endif  // VANTORA_APP_FS_BATCH_FLUSH_H
