// Writing the working directory's files crash-safely: one file durable on its own, or the files
// of a batch staged and made durable by one flush.
#ifndef VANTORA_APP_FS_WRITING_H
#define VANTORA_APP_FS_WRITING_H

#include <functional>
#include <memory>
#include <string>

#include "fs/batch_flush.h"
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
// the destructor removes it, so no path out of a batch leaves one behind. How the batch is
// flushed: batch_flush.h.
class Temporary;

class StagedFile {
 public:
  StagedFile();
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Creates the temporary of the file name with the mode like (as write_file_durably does),
  // writes content and hands it to the batch's flush (fsynced and closed at once when each file
  // is fsynced as it is closed). A dry run tells the write here, as the content's first line.
  IoStatus write(std::string name, const std::string& content, const FileMode& like,
                 BatchFlush& flush);
  // The name the file takes.
  const std::string& name() const { return name_; }
  // Once the batch is flushed: renames the temporary over the name. Durable once the directory
  // is synced.
  IoStatus commit();

 private:
  std::string name_;
  std::unique_ptr<Temporary> temporary_;
};

}  // namespace vantora

#endif  // VANTORA_APP_FS_WRITING_H
