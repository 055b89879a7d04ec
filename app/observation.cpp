#include "observation.h"

#include "file_names.h"

namespace vantora {

WaitingObservation look_at_observation(const std::string& FILENAME, EntryKind listed,
                                       bool keep_raw) {
  WaitingObservation observation;
  observation.kind = listed;
  if (listed == EntryKind::kUnexamined) {
    observation.failure =
        failure_of(Attempt::kRead, FILENAME, inspect_entry(FILENAME, observation.kind));
    if (observation.failure.failed())
      return observation;
  }
  if (observation.kind == EntryKind::kMissing)
    return observation;
  if (observation.kind == EntryKind::kOther) {
    observation.failure = problem_found(Problem::kNotRegularFile, FILENAME);
    return observation;
  }
  // A first line without its line end, changed in the last seconds, is most likely still being
  // written: the file is left as if it had not come yet.
  const IoStatus read =
      read_first_line(FILENAME, observation.line, observation.has_line, &observation.mode,
                      Unfinished::kLeaveWhileRecent, keep_raw ? &observation.raw : nullptr);
  if (names_nothing(read)) {
    observation.kind = EntryKind::kMissing;  // gone since the listing
    return observation;
  }
  observation.failure = failure_of(Attempt::kRead, FILENAME, read);
  if (!observation.failure.failed() && observation.has_line)
    observation.output_name = name_can_exist(handled_name(FILENAME));
  return observation;
}

bool takes_pending_readings(const WaitingObservation& observation) {
  return observation.kind == EntryKind::kRegular && !observation.failure.failed() &&
         observation.has_line && observation.output_name.ok;
}

bool waits_out_its_quiet_time(const WaitingObservation& observation) {
  return observation.failure.problem == Problem::kStillBeingWritten;
}

}  // namespace vantora
