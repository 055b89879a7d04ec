// The dry run: a mode of the file-system layer in which no call changes the working directory.
//
// Each change a job asks for is noted as a "would ..." line instead of being made, in the order
// the calls come: "would write NAME: LINE" for a file written with one line,
// "would write NAME: WHAT" for one whose content the writer summarises (the store's
// "N readings"), "would rename FROM to TO", "would delete NAME". A change the run's user may not
// make (the directory not writable, another's file in a sticky directory) is not noted: it fails
// as it would in a real run. Flushes do nothing. Every reading call answers as the directory
// would stand after the changes noted so far: a name renamed or deleted is gone, one written
// holds what was written, a link finds what its target has become. So a job runs the same code
// in both modes, and its trace is the real run's.
#ifndef VANTORA_APP_FS_DRY_RUN_H
#define VANTORA_APP_FS_DRY_RUN_H

#include <string>
#include <vector>

namespace vantora {

// Whether this run is a dry run; set once at the start of a run (vantora-dry-run's are), which
// forgets every change noted before.
bool dry_run();
void set_dry_run(bool dry);

// The "would ..." lines noted so far, in order; they are forgotten. Empty in a real run.
std::vector<std::string> take_noted_changes();

}  // namespace vantora

#endif  // VANTORA_APP_FS_DRY_RUN_H
