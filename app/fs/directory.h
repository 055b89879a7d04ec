// The working directory itself: the listings of its waiting files and hidden entries, the names
// it can hold, and its name. The run's lock on it: lock.h.
#ifndef VANTORA_APP_FS_DIRECTORY_H
#define VANTORA_APP_FS_DIRECTORY_H

#include <string>
#include <vector>

#include "fs/io_status.h"
#include "fs/reading.h"

namespace vantora {

// The entries of the working directory whose name begins with code + "-Observations" and ends
// with ".tx", in listing order. The code is literal text: no character in it is a wildcard.
// Entries of every kind are listed; links that point nowhere are left out. When kinds is given it
// receives each name's kind as far as the listing tells it: kRegular, kOther, or kUnexamined for
// a link (and any entry of a file system whose listing does not tell kinds).
IoStatus list_waiting_files(const std::string& code, std::vector<std::string>& names,
                            std::vector<EntryKind>* kinds = nullptr);

// The hidden entries of the working directory whose name begins with prefix (which begins with
// ".") and ends with suffix, in listing order.
IoStatus list_hidden_entries(const std::string& prefix, const std::string& suffix,
                             std::vector<std::string>& names);

// Whether a file of this name can exist in the working directory: fails with "File name too long"
// for a name longer than its file system allows (most allow 255 bytes).
IoStatus name_can_exist(const std::string& name);

// The working directory's path, for messages; "." when it cannot be found out.
std::string working_directory_name();

}  // namespace vantora

#endif  // VANTORA_APP_FS_DIRECTORY_H
