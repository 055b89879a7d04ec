// The flush of a batch of files written in the working directory: one flush that makes every
// file of the batch, and every earlier change in the directory, durable, chosen for the file
// system.
#ifndef VANTORA_APP_FS_BATCH_FLUSH_H
#define VANTORA_APP_FS_BATCH_FLUSH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fs/io_status.h"

namespace vantora {

// How a batch flushes is chosen by the working directory's file system and by the batch:
//   - on a memory file system (tmpfs, ramfs), where nothing is ever written back, each file is
//     only written and closed, and flush_batch is one syncfs;
//   - where one syncfs is known to write back every file and to report a failed write-back
//     (ext4, XFS, Btrfs, F2FS, FAT and exFAT, on Linux 5.8 and later), each file's write-back is
//     started as it is written (a writeout-only sync_file_range) and the file is kept open. A
//     batch of at most kFewBatchFiles files is then flushed by an fsync of each and one of the
//     directory, which costs what its own files cost. A larger batch is flushed by one syncfs
//     while the system holds less than kQuietDirtyBytes of data not yet written back; with more,
//     a syncfs would write all of it back, another program's too, so the larger batch is flushed
//     file by file as well (the files kept open at most kKeptBatchFiles at a time);
//   - elsewhere (FUSE, network file systems, anything unknown, or a kernel whose syncfs reports
//     no failed write-back) each file is fsynced as it is closed, and flush_batch fsyncs the
//     directory.
// Either way flush_batch also makes the renames and deletions made before it durable.
//
// The working directory is opened when the batch begins: a syncfs reports the write-backs that
// failed since its descriptor was opened, so every file of the batch is covered.
enum class BatchFlushWay {
  kEachFileAsClosed,  // an fsync of each file as it is closed; the directory's at the flush
  kEachFileAtFlush,   // write-back started as written; at the flush an fsync of each, the directory
  kFileSystem,        // one syncfs
};

constexpr std::size_t kFewBatchFiles = 8;
constexpr std::uint64_t kQuietDirtyBytes = 32 * 1024 * 1024;
constexpr std::size_t kKeptBatchFiles = 64;

// The way for a batch of files on the file system of type file_system_type (statfs's f_type),
// under the kernel release (uname's), while the system holds dirty_bytes not yet written back.
BatchFlushWay choose_batch_flush(long file_system_type, const char* release, std::size_t files,
                                 std::uint64_t dirty_bytes);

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
  // Makes every file finished in the batch, and every earlier change in the directory, durable.
  IoStatus flush_batch();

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
};

}  // namespace vantora

#endif  // VANTORA_APP_FS_BATCH_FLUSH_H
