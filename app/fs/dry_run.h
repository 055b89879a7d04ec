// The dry run: a mode of the file-system layer in which no call changes the working directory.
//
// Each change a job asks for is noted as a "would ..." line instead of being made, in the order
// the calls come: "would write NAME: LINE" for a file written with one line,
// "would write NAME: WHAT" for one whose content the writer summarises (the store's
// "N readings"), "would rename FROM to TO", "would delete NAME", and "would append JOURNAL: FILE"
// for the record of a file handled (note_journal_append). A change the run's user may not
// make (the directory not writable, another's file in a sticky directory) is not noted: it fails
// as it would in a real run. Flushes do nothing. Every reading call answers as the directory
// would stand after the changes noted so far: a name renamed or deleted is gone, one written
// holds what was written, a link finds what its target has become (the links that may be followed
// only: the rule of opening.h's may_follow holds for every link the overlay follows). So a job
// runs the same code in both modes, and its trace is the real run's.
//
// The lines and what the changes left are written to a memory file as they are noted, which the
// system may page out; the process keeps only a slot of eight bytes for each name changed, which
// leads to the name's latest state in that file. A backlog of any size costs little memory.
#ifndef VANTORA_APP_FS_DRY_RUN_H
#define VANTORA_APP_FS_DRY_RUN_H

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "fs/io_status.h"
#include "fs/reading.h"

namespace vantora {

// Whether this run is a dry run; set once at the start of a run (vantora-dry-run's are), which
// forgets every change noted before.
bool dry_run();
void set_dry_run(bool dry);

// Hands take the "would ..." lines noted since they were last taken, in order. None in a real
// run. What the changes left stays noted for the readings that follow.
using NotedChange = std::function<void(std::string_view line)>;
void take_noted_changes(const NotedChange& take);

// Notes, in a dry run, the record of the file handled that a real run would append to the journal
// ("would append JOURNAL: FILE"), in order among the other changes noted, or the failure the run
// would meet opening the journal: one the runs refuse, or cannot open for reading and writing, a
// new one the user may not make, or read bits that the record of files of the modes quoted would
// take from another user's journal. The journal itself is neither opened nor read. Nothing in a
// real run.
IoStatus note_journal_append(const std::string& journal, const std::string& file,
                             std::span<const FileMode> quoted);

}  // namespace vantora

#endif  // VANTORA_APP_FS_DRY_RUN_H
