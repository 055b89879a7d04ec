// Changing the working directory's entries: renames and deletions, durable one at a time or made
// durable together.
#ifndef VANTORA_APP_FS_CHANGES_H
#define VANTORA_APP_FS_CHANGES_H

#include <string>

#include "fs/io_status.h"

namespace vantora {

// Renames a file, replacing an existing target, and makes the rename durable.
IoStatus rename_file(const std::string& from, const std::string& to);

// Deletes a file and makes the deletion durable.
IoStatus delete_file(const std::string& name);

// The same two without making the change durable: a batch makes many of them durable at once
// with sync_directory.
IoStatus rename_entry(const std::string& from, const std::string& to);
IoStatus delete_entry(const std::string& name);

// Makes the renames and deletions made so far in the working directory durable.
IoStatus sync_directory();

}  // namespace vantora

#endif  // VANTORA_APP_FS_CHANGES_H
