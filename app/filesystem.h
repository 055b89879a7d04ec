// The one layer through which the program touches the file system, in app/fs/ one job per file.
// Every name is a bare name in the working directory. Failures come back as an IoStatus carrying
// the system's reason ("No space left on device"); nothing here prints.
#ifndef VANTORA_APP_FILESYSTEM_H
#define VANTORA_APP_FILESYSTEM_H

#include "fs/changes.h"
#include "fs/directory.h"
#include "fs/dry_run.h"
#include "fs/io_status.h"
#include "fs/lock.h"
#include "fs/reading.h"
#include "fs/writing.h"

#endif  // VANTORA_APP_FILESYSTEM_H
