// Writing the working directory's files crash-safely: one file durable on its own, or the files
// of a batch staged and made durable by one flush.
#ifndef VANTORA_APP_FS_WRITING_H
#define VANTORA_APP_FS_WRITING_H

#include <functional>
#include <memory>
#include <string>

#include "fs/io_status.h"
#include "fs/reading.h"

namespace vantora {

// Replaces (or creates) the file with exactly content, crash-safely: a hidden temporary in the
// working directory is written, flushed and fsynced, renamed over the name, and the directory is
// fsynced. On any failure the old file is untouched and no temporary is left, except that a
// failure of the final directory fsync is reported after the rename has taken place.
//
// The new file takes the mode like (the file it replaces or succeeds), and its owner and group
// too when the run is root; both are set on the temporary before anything is written to it.
// Without a known mode it gets the default mode. A name that is a symbolic link is replaced by
// the file; the link's target is left as it was.
IoStatus write_file_durably(const std::string& name, const std::string& content,
                            const FileMode& like = {});

// The same for content given a piece at a time: next_piece fills its argument with the next
// piece and returns false when there is none. A dry run tells the write as told, or, when told
// is empty, as the content's first line (dry_run.h).
using ContentPieces = std::function<bool(std::string& piece)>;
IoStatus write_file_durably(const std::string& name, const ContentPieces& next_piece,
                            const FileMode& like = {}, const std::string& told = {});

// A file written in a batch: a hidden temporary in the working directory that becomes durable
// with the batch's flush and then takes its name. Until commit() has renamed it over the name,
// the destructor removes it, so no path out of a batch leaves one behind.
//
// How a batch flushes is chosen for the working directory's file system when the batch begins:
// where one syncfs is known to write back every file and to report a failed write-back (ext4,
// XFS, Btrfs, F2FS, FAT and exFAT, on Linux 5.8 and later), each file is only written and closed,
// and flush_batch is one syncfs. Elsewhere (a memory file system, FUSE, network file systems,
// anything unknown) each file is fsynced as it is closed, and flush_batch fsyncs the directory.
// Either way flush_batch also makes the renames and deletions made before it durable.
//
// The working directory is opened when the batch begins: a syncfs reports the write-backs that
// failed since its descriptor was opened, so every file of the batch is covered.
class BatchFlush {
 public:
  // Chooses the flush for the working directory's file system. A directory that cannot be
  // opened or examined gets the fsyncs, and flush_batch then fails with the reason.
  BatchFlush();
  ~BatchFlush();
  BatchFlush(const BatchFlush&) = delete;
  BatchFlush& operator=(const BatchFlush&) = delete;

  // True when each file is fsynced as it is closed.
  bool file_by_file() const { return !by_file_system_; }
  // Makes every file finished in the batch, and every earlier change in the directory, durable.
  IoStatus flush_batch() const;

 private:
  int directory_ = -1;
  int open_error_ = 0;
  bool by_file_system_ = false;
};

class Temporary;

class StagedFile {
 public:
  StagedFile();
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary of the file name with the mode like (as write_file_durably does),
  // writes content and closes it, fsynced first when the batch flushes file by file. A dry run
  // tells the write here, as the content's first line.
  IoStatus write(const std::string& name, const std::string& content, const FileMode& like,
                 const BatchFlush& flush);
  // Once the batch is flushed: renames the temporary over the name. Durable once the directory
  // is synced.
  IoStatus commit();

 private:
  std::string name_;
  std::unique_ptr<Temporary> temporary_;
};

}  // namespace vantora

#endif  // VANTORA_APP_FS_WRITING_H
