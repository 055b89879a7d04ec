#include "process.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "derived.h"
#include "failure.h"
#include "file_names.h"
#include "filesystem.h"
#include "globals.h"
#include "instructions.h"
#include "observation.h"
#include "pending.h"
#include "record.h"
#include "rules.h"
#include "store.h"
#include "trace.h"

namespace vantora {

namespace {

// A derived value as it is stored: "nil" for INIL, plain decimal text otherwise.
std::string derived_text(int32_t value) {
  return value == INIL ? "nil" : std::to_string(value);
}

// The temperature in degrees: the quotient is formed in extended precision, kept as a double.
double degrees(int32_t tenths) {
  return static_cast<double>(static_cast<long double>(tenths) / 10.0L);
}

// The dew point from the temperature (tenths) and the humidity (per cent), then the humidex from
// the temperature and that dew point, unless the dew point is missing.
void dew_point_then_humidex(RREC& OBS, int32_t temperature, int32_t humidity) {
  const double TE = degrees(temperature);
  const double RH = humidity;
  int32_t FRES = INIL;
  CALCDEWPOINT(TE, RH, FRES);
  OBS.RDP = derived_text(FRES);
  if (FRES != INIL)
    OBS.RHX = derived_text(CALCHUMIDEX(temperature, FRES));
}

// After a Te group that took a donor-derived value.
void temperature_chain(RREC& OBS) {
  int32_t temperature = 0;
  if (!whole_number(OBS.RTE, temperature))
    return;
  print_line("Te = " + general_number_text(degrees(temperature)));
  int32_t humidity = 0;
  if (whole_number(OBS.RRH, humidity))
    dew_point_then_humidex(OBS, temperature, humidity);
  int32_t wind = 0;
  if (whole_number(OBS.RWN, wind))
    OBS.RWC = derived_text(WINDCHILLINDEX(temperature, wind));
}

// After an RH group that took a donor-derived value; the wind chill is not touched.
void humidity_chain(RREC& OBS) {
  int32_t temperature = 0;
  int32_t humidity = 0;
  if (whole_number(OBS.RTE, temperature) && whole_number(OBS.RRH, humidity))
    dew_point_then_humidex(OBS, temperature, humidity);
}

// After a DP group that took a donor-derived value.
void humidex_step(RREC& OBS) {
  int32_t temperature = 0;
  int32_t dew_point = 0;
  if (whole_number(OBS.RTE, temperature) && whole_number(OBS.RDP, dew_point))
    OBS.RHX = derived_text(CALCHUMIDEX(temperature, dew_point));
}

// After every Wn group, whatever its result.
void wind_chill_step(RREC& OBS) {
  int32_t temperature = 0;
  int32_t wind = 0;
  if (whole_number(OBS.RTE, temperature) && whole_number(OBS.RWN, wind))
    OBS.RWC = derived_text(WINDCHILLINDEX(temperature, wind));
}

// Carries out one group of the instruction string on OBS with the donor reading DONOR, as the
// label's entry says. The scanner only yields the twelve known labels.
void carry_out_group(RREC& OBS, const RREC& DONOR, const InstructionGroup& group) {
  const DatumLabel* entry = group.label;
  if (entry == nullptr)
    return;
  const std::string& INSTRUCTION = group.INSTRUCTION;
  const std::string& ARGUMENT = group.ARGUMENT;
  if (entry->companion != nullptr) {
    PROCESSDATUM(OBS.*entry->field, OBS.*entry->companion, DONOR.*entry->field,
                 DONOR.*entry->companion, INSTRUCTION, ARGUMENT);
    return;
  }
  if (entry->after == AfterGroup::kHumidityChain) {
    print_line("RH");
    print_line({"Instruction = ", INSTRUCTION, "; Argument = ", ARGUMENT});
  }
  const bool taken = PROCESSDATUM(OBS.*entry->field, DONOR.*entry->field, INSTRUCTION, ARGUMENT);
  switch (entry->after) {
    case AfterGroup::kNothing:
      break;
    case AfterGroup::kTemperatureChain:
      if (taken)
        temperature_chain(OBS);
      break;
    case AfterGroup::kHumidityChain:
      if (taken)
        humidity_chain(OBS);
      else
        print_line("Error Processing Datum");
      break;
    case AfterGroup::kHumidex:
      if (taken)
        humidex_step(OBS);
      break;
    case AfterGroup::kWindChill:
      wind_chill_step(OBS);
      break;
  }
}

// Runs the instruction string over OBS, group by group, with the donor reading DONOR. Returns
// false when the string is malformed; the scanner has then said why.
// The string is scanned once, and again only when it changes.
bool carry_out_groups(RREC& OBS, const RREC& DONOR) {
  static std::string scanned_text;
  static ScannedInstructions scanned;
  static bool scanned_once = false;
  if (!scanned_once || scanned_text != INSTRSTR) {
    scanned = scan_instructions(INSTRSTR);
    scanned_text = INSTRSTR;
    scanned_once = true;
  }
  for (const InstructionGroup& group : scanned.groups)
    carry_out_group(OBS, DONOR, group);
  if (scanned.error_line.empty())
    return true;
  print_line(scanned.error_line);
  return false;
}

// The processing of one file up to its output, step by step; the first failure ends it and
// leaves the file waiting. The output is written to its temporary, which the batch's commit
// makes durable before anything is removed.
Failure process_file(const std::string& LOCCODE, BatchFile& file, ProcessJob::File& record,
                     bool INJECT, PendingState& pending, Batch& batch) {
  const std::string& FILENAME = file.FILENAME;
  // The output takes the mode of the file it succeeds, as read: a planted link to a private file
  // never yields a file that more people can read.
  const WaitingObservation observation = look_at_observation(FILENAME, file.kind);
  if (observation.gone())
    return {};  // gone since the listing: nothing is waiting any more
  if (observation.failure.failed())
    return observation.failure;
  if (!observation.has_line) {
    // No observation to lay manual readings over: they wait for the next real one.
    print_line("Source file empty");
    file.next = NextStep::kRename;
    return {};
  }

  // Kept from file to file: its fields' storage serves the next file's. A dated line sets every
  // field, so nothing of the file before stays.
  static RREC OBS;
  PARSEINTORREC(OBS, observation.line, true);
  const uint16_t DIDX = FINDREADING(OBS.RDT);
  if (DIDX != 0 && INJECT && !carry_out_groups(OBS, reading_in_slot(DIDX)))
    return problem_found(Problem::kInstructionString, FILENAME, INSTRSTR);
  // An output that cannot take its name must not take the pending readings: they would be held
  // for it on every run.
  std::string OUTPUTNAME = handled_name(FILENAME);
  if (Failure failure = failure_of(Attempt::kWrite, OUTPUTNAME, observation.output_name);
      failure.failed())
    return failure;
  // The observation now takes the pending readings, as takes_pending_readings foresees.
  // PendingStep::kClaim, before the output is written; the batch's commit takes the others.
  if (Failure failure = claim_pending_readings(LOCCODE, FILENAME, record.claim, pending);
      failure.failed())
    return failure;
  if (record.claim.has_line)
    GETPENDING(record.claim.line, OBS);
  // An output carrying claimed readings takes its name only once the claim is durable: else a
  // power cut could keep the output and undo the claim, and the pending file, back in place,
  // could give the readings to another observation too.
  if (record.claim.present)
    batch.flush().require_directory_flush();
  file.next = NextStep::kReplace;
  record.output = std::make_unique<StagedFile>();
  const IoStatus written =
      record.output->write(std::move(OUTPUTNAME), file_line(OBS), observation.mode, batch.flush());
  return failure_of(Attempt::kWrite, record.output->name(), written);
}

// The trace line that opens each file, built again only when the instruction string changes.
const std::string& instruction_line() {
  static std::string line;
  static std::string built_for;
  if (line.empty() || built_for != INSTRSTR) {
    built_for = INSTRSTR;
    line = "Instruction String = " + INSTRSTR;
  }
  return line;
}

// Each file of the batch whose next step is one of steps, in order, with the job's record of it.
template <typename Step>
void for_each_to_commit(Batch& batch, ProcessJob& job, std::initializer_list<NextStep> steps,
                        Step step) {
  for (std::size_t i = 0; i < batch.files.size(); ++i) {
    BatchFile& file = batch.files[i];
    for (const NextStep next : steps) {
      if (file.next == next) {
        step(file, job.files[i]);
        break;
      }
    }
  }
}

// Records a failure of the file, which stays waiting; its output, if any, goes.
void fail(BatchFile& file, ProcessJob::File& record, Failure failure) {
  Batch::fail(file, std::move(failure));
  record.output.reset();
}

// Fails every file of the batch whose next step is one of steps with the failure of attempt on
// its name (or on its output's name) for why.
void fail_each(Batch& batch, ProcessJob& job, std::initializer_list<NextStep> steps,
               const IoStatus& why) {
  for_each_to_commit(batch, job, steps, [&why](BatchFile& file, ProcessJob::File& record) {
    if (file.next == NextStep::kReplace)
      fail(file, record, failure_of(Attempt::kWrite, handled_name(file.FILENAME), why));
    else
      fail(file, record, failure_of(Attempt::kRename, file.FILENAME, why));
  });
}

}  // namespace

void process_into_batch(Batch& batch, const std::string& LOCCODE, const std::string& FILENAME,
                        EntryKind kind, bool INJECT, ProcessJob& job) {
  BatchFile& file = batch.begin_file(FILENAME, kind);
  // The job's records follow the batch's files one for one.
  job.files.resize(batch.files.size() - 1);
  ProcessJob::File& record = job.files.emplace_back();
  print_line(instruction_line());
  if (Failure failure = process_file(LOCCODE, file, record, INJECT, job.pending, batch);
      failure.failed())
    fail(file, record, std::move(failure));
  batch.end_file();
}

void commit_process_batch(Batch& batch, ProcessJob& job) {
  // The records of the batch's files are forgotten however the commit ends; an output not in
  // place by then removes its temporary.
  struct Forget {
    ProcessJob& job;
    ~Forget() { job.files.clear(); }
  } forget{job};
  job.files.resize(batch.files.size());
  // PendingStep::kOutputDurable: the outputs, and the claim of the pending readings laid over one
  // of them, reach the disk.
  if (batch.has_flush()) {
    if (const IoStatus flushed = batch.flush().flush_batch(); !flushed)
      fail_each(batch, job, {NextStep::kReplace}, flushed);
  }
  // Each output takes its name; an empty file takes its handled name.
  for_each_to_commit(
      batch, job, {NextStep::kReplace, NextStep::kRename},
      [](BatchFile& file, ProcessJob::File& record) {
        Failure failure =
            file.next == NextStep::kReplace
                ? failure_of(Attempt::kWrite, record.output->name(), record.output->commit())
                : failure_of(Attempt::kRename, file.FILENAME,
                             rename_entry(file.FILENAME, handled_name(file.FILENAME)));
        if (failure.failed())
          fail(file, record, std::move(failure));
      });
  // The new names are durable before any input goes. An input that stays is still waiting;
  // an empty file renamed is handled, and the next run settles what a crash would undo.
  if (const IoStatus synced = sync_directory(); !synced) {
    fail_each(batch, job, {NextStep::kReplace}, synced);
    if (std::any_of(batch.files.begin(), batch.files.end(),
                    [](const BatchFile& file) { return file.next == NextStep::kRename; }))
      batch.problems.push_back(
          failure_of(Attempt::kMakeRenamesDurable, working_directory_name(), synced));
  }
  // PendingStep::kInputDeleted: each input written goes. A failed deletion of an input that is
  // gone all the same is reported, and its claim released, since no rerun reproduces the output
  // once the input is gone; while the input stays, so does the claim, for the rerun.
  bool deleted = false;
  for_each_to_commit(
      batch, job, {NextStep::kReplace}, [&deleted](BatchFile& file, ProcessJob::File& record) {
        Failure failure = failure_of(Attempt::kDelete, file.FILENAME, delete_entry(file.FILENAME));
        if (failure.failed() && entry_kind(file.FILENAME) != EntryKind::kMissing) {
          fail(file, record, std::move(failure));
          return;
        }
        Batch::report_handled(file, std::move(failure));
        deleted = true;
      });
  // The deletions are durable before a claim goes. When they cannot be made durable the claims
  // stay: the next run removes each whose input is gone, and gives one that a crash brought back
  // its values again.
  bool durable = true;
  if (deleted) {
    if (const IoStatus synced = sync_directory(); !synced) {
      batch.problems.push_back(
          failure_of(Attempt::kMakeDeletionsDurable, working_directory_name(), synced));
      durable = false;
    }
  }
  // PendingStep::kRelease: the claim goes.
  for_each_to_commit(batch, job, {NextStep::kReplace},
                     [durable](BatchFile& file, ProcessJob::File& record) {
                       if (durable)
                         Batch::report_handled(file, release_pending_claim(record.claim));
                       file.next = NextStep::kNone;
                     });
}

void PUTINFO(const std::string& LOCCODE, const std::string& FILENAME, bool INJECT) {
  Batch batch;
  ProcessJob job;
  process_into_batch(batch, LOCCODE, FILENAME, EntryKind::kUnexamined, INJECT, job);
  commit_process_batch(batch, job);
  report_batch(batch);
}

}  // namespace vantora
