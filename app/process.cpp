#include "process.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "derived.h"
#include "failure.h"
#include "file_names.h"
#include "filesystem.h"
#include "globals.h"
#include "instructions.h"
#include "journal.h"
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

// What a derived field is computed from.
std::vector<std::string> derived_from(std::string RREC::*field) {
  if (field == &RREC::RDP)
    return {"RTE", "RRH"};
  if (field == &RREC::RHX)
    return {"RTE", "RDP"};
  if (field == &RREC::RWC)
    return {"RTE", "RWN"};
  return {};
}

// Notes in the record the change of the field in column of the line from was to is, with cause
// (and the group's label and letter, for a donor's value).
void note_change(JournalRecord& record, std::size_t column, const std::string& was,
                 const std::string& is, const char* cause, const InstructionGroup* group) {
  FieldChange& change = record.changes.emplace_back();
  change.field = kFieldNames[column];
  change.before = was;
  change.after = is;
  change.cause = is.empty() ? "emptied" : cause;
  if (is.empty())
    change.by = cause;
  if (group != nullptr) {
    change.label = group->label->label;
    change.letter = group->INSTRUCTION;
  }
  if (std::string_view(cause) == "recomputed")
    change.from = derived_from(kLineOrder[column]);
}

// Notes in the record each field that differs between before and OBS, in line order.
void note_changes(const RREC& before, const RREC& OBS, JournalRecord& record, const char* cause) {
  for (std::size_t i = 0; i < kLineOrder.size(); ++i) {
    if (before.*kLineOrder[i] != OBS.*kLineOrder[i])
      note_change(record, i, before.*kLineOrder[i], OBS.*kLineOrder[i], cause, nullptr);
  }
}

// The fields a group can change, and their values when last taken: its datum (with its
// companion) and the derived fields its label computes again. A group's record compares these
// alone, which is what keeps journalling cheap beside the group's own work.
class GroupFields {
 public:
  explicit GroupFields(const DatumLabel& entry) {
    for (std::size_t i = 0; i < kLineOrder.size(); ++i) {
      const auto field = kLineOrder[i];
      if (field == entry.field || field == entry.companion || field == &RREC::RDP ||
          field == &RREC::RHX || field == &RREC::RWC)
        columns_[count_++] = i;
    }
  }
  void take(const RREC& OBS) {
    for (std::size_t k = 0; k < count_; ++k)
      values_[k] = OBS.*kLineOrder[columns_[k]];
  }
  // Notes what changed since they were taken, in line order.
  void note(const RREC& OBS, JournalRecord& record, const char* cause,
            const InstructionGroup* group) const {
    for (std::size_t k = 0; k < count_; ++k) {
      const std::string& is = OBS.*kLineOrder[columns_[k]];
      if (values_[k] != is)
        note_change(record, columns_[k], values_[k], is, cause, group);
    }
  }

 private:
  static constexpr std::size_t kMost = 5;  // a pair's two fields and three derived ones
  std::array<std::size_t, kMost> columns_{};
  std::array<std::string, kMost> values_;
  std::size_t count_ = 0;
};

// Carries out one group of the instruction string on OBS with the donor reading DONOR, as the
// label's entry says; with a record, notes the group's outcome and what it changed. The scanner
// only yields the twelve known labels.
void carry_out_group(RREC& OBS, const RREC& DONOR, const InstructionGroup& group,
                     JournalRecord* record) {
  const DatumLabel* entry = group.label;
  if (entry == nullptr)
    return;
  const std::string& INSTRUCTION = group.INSTRUCTION;
  const std::string& ARGUMENT = group.ARGUMENT;
  std::optional<GroupFields> before;
  GroupOutcome* outcome = nullptr;
  if (record != nullptr) {
    before.emplace(*entry);
    before->take(OBS);
    outcome = &record->groups.emplace_back();
    outcome->label = entry->label;
    outcome->letter = INSTRUCTION;
    outcome->argument = ARGUMENT;
  }
  if (entry->companion != nullptr) {
    PROCESSDATUM(OBS.*entry->field, OBS.*entry->companion, DONOR.*entry->field,
                 DONOR.*entry->companion, INSTRUCTION, ARGUMENT);
    if (record != nullptr) {
      outcome->value = OBS.*entry->field;
      before->note(OBS, *record, "donor", &group);
    }
    return;
  }
  if (entry->after == AfterGroup::kHumidityChain) {
    print_line("RH");
    print_line({"Instruction = ", INSTRUCTION, "; Argument = ", ARGUMENT});
  }
  const bool taken = PROCESSDATUM(OBS.*entry->field, DONOR.*entry->field, INSTRUCTION, ARGUMENT);
  if (record != nullptr) {
    outcome->result = taken;
    outcome->value = OBS.*entry->field;
    before->note(OBS, *record, "donor", &group);
    before->take(OBS);
  }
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
  if (record != nullptr)
    before->note(OBS, *record, "recomputed", nullptr);
}

// The processing of one file up to its output, step by step; the first failure ends it and
// leaves the file waiting. The output is written to its temporary, which the batch's commit
// makes durable before anything is removed.
Failure process_file(const std::string& LOCCODE, BatchFile& file, ProcessJob& job, Batch& batch) {
  const std::string& FILENAME = file.FILENAME;
  JournalRecord* record = start_record(batch, file, job.INJECT ? "process" : "inject-only");
  // The output takes the mode of the file it succeeds, as read: a planted link to a private file
  // never yields a file that more people can read.
  WaitingObservation observation = look_at_observation(FILENAME, file.kind, record != nullptr);
  if (observation.gone())
    return {};  // gone since the listing: nothing is waiting any more
  if (observation.failure.failed())
    return observation.failure;
  file.quoted[0] = observation.mode;
  if (record != nullptr) {
    record->raw = std::move(observation.raw);
    batch.journal_bytes += record->raw.head.size();
    record->output = handled_name(FILENAME);
    start_process_record(job, *record);
  }
  if (!observation.has_line) {
    // No observation to lay manual readings over: they wait for the next real one.
    print_line("Source file empty");
    file.next = NextStep::kRename;
    if (record != nullptr) {
      record->outcome = "empty";
      record->skipped = "empty file";
    }
    return {};
  }

  RREC& OBS = job.OBS;
  PARSEINTORREC(OBS, observation.line, true);
  const uint16_t DIDX = job.INJECT ? FINDREADING(OBS.RDT) : 0;
  if (record != nullptr) {
    record->outcome = "written";
    if (job.INJECT && DIDX != 0) {
      note_donor_reading(*record, line_in_slot(DIDX), reading_in_slot(DIDX).RDT, OBS.RDT);
      file.quoted[1] = store_mode();
    } else if (job.INJECT)
      record->skipped = store_missing() ? "no store" : "no donor reading";
  }
  if (DIDX != 0 && !carry_out_instructions(job, OBS, reading_in_slot(DIDX), record))
    return problem_found(Problem::kInstructionString, FILENAME, INSTRSTR);
  // An output that cannot take its name must not take the pending readings: they would be held
  // for it on every run.
  std::string OUTPUTNAME = handled_name(FILENAME);
  if (Failure failure = failure_of(Attempt::kWrite, OUTPUTNAME, observation.output_name);
      failure.failed())
    return failure;
  // The observation now takes the pending readings, as takes_pending_readings foresees.
  // PendingStep::kClaim, before the output is written; the batch's commit takes the others.
  if (Failure failure = claim_pending_readings(LOCCODE, FILENAME, file.claim, job.pending);
      failure.failed())
    return failure;
  if (file.claim.has_line) {
    lay_pending_readings(OBS, file.claim.line, pending_claim_name(FILENAME), record);
    file.quoted[2] = file.claim.mode;
  }
  // An output carrying claimed readings takes its name only once the claim is durable: else a
  // power cut could keep the output and undo the claim, and the pending file, back in place,
  // could give the readings to another observation too.
  if (file.claim.present)
    batch.flush().require_directory_flush();
  file.next = NextStep::kReplace;
  file.output = std::make_unique<StagedFile>();
  std::string line = file_line(OBS);
  if (record != nullptr)
    record->line.assign(line, 0, line.size() - 1);
  const IoStatus written =
      file.output->write(std::move(OUTPUTNAME), std::move(line), observation.mode, batch.flush());
  return failure_of(Attempt::kWrite, file.output->name(), written);
}

// The commit's passes, in the order that keeps the guarantees of pending.h.

// PendingStep::kOutputDurable: the outputs, and the claim of the pending readings laid over one
// of them, reach the disk, with the batch's journal records. An output that does not stays a
// temporary, and its file waits.
void flush_outputs(Batch& batch) {
  if (!batch.has_flush()) {
    if (append_records(batch))
      make_records_durable(batch, nullptr);
    return;
  }
  // One syncfs makes the records durable with the outputs, so they are written first; the other
  // ways flush the outputs first, so that no record tells of an output that was not written,
  // and then the journal.
  BatchFlush& flush = batch.flush();
  const bool one_syncfs = flush.flushes_file_system();
  const bool journalled_first = one_syncfs && append_records(batch);
  const IoStatus flushed = flush.flush_batch();
  if (!flushed) {
    for (BatchFile& file : batch.files) {
      if (file.next == NextStep::kReplace)
        Batch::fail(file, failure_of(Attempt::kWrite, handled_name(file.FILENAME), flushed));
    }
  }
  if (journalled_first)
    make_records_durable(batch, &flushed);
  else if (!one_syncfs && append_records(batch))
    make_records_durable(batch, nullptr);
}

// Each output takes its name; an empty file takes its handled name.
void put_outputs_in_place(Batch& batch) {
  for (BatchFile& file : batch.files) {
    Failure failure;
    if (file.next == NextStep::kReplace)
      failure = failure_of(Attempt::kWrite, file.output->name(), file.output->commit());
    else if (file.next == NextStep::kRename)
      failure = failure_of(Attempt::kRename, file.FILENAME,
                           rename_entry(file.FILENAME, handled_name(file.FILENAME)));
    if (failure.failed())
      Batch::fail(file, std::move(failure));
  }
}

// The new names are durable before any input goes. An input that stays is still waiting; an
// empty file renamed is handled, and the next run settles what a crash would undo.
void make_renames_durable(Batch& batch) {
  const IoStatus synced = sync_directory();
  if (synced)
    return;
  bool renamed = false;
  for (BatchFile& file : batch.files) {
    if (file.next == NextStep::kReplace)
      Batch::fail(file, failure_of(Attempt::kWrite, handled_name(file.FILENAME), synced));
    else if (file.next == NextStep::kRename)
      renamed = true;
  }
  if (renamed)
    batch.problems.push_back(
        failure_of(Attempt::kMakeRenamesDurable, working_directory_name(), synced));
}

// PendingStep::kInputDeleted: each input written goes. A failed deletion of an input that is
// gone all the same is reported, and its claim released, since no rerun reproduces the output
// once the input is gone; while the input stays, so does the claim, for the rerun. Returns
// whether any input went.
bool delete_inputs(Batch& batch) {
  bool deleted = false;
  for (BatchFile& file : batch.files) {
    if (file.next != NextStep::kReplace)
      continue;
    Failure failure = failure_of(Attempt::kDelete, file.FILENAME, delete_entry(file.FILENAME));
    if (failure.failed() && entry_kind(file.FILENAME) != EntryKind::kMissing) {
      Batch::fail(file, std::move(failure));
      continue;
    }
    Batch::report_handled(file, std::move(failure));
    deleted = true;
  }
  return deleted;
}

// The deletions are durable before a claim goes. When they cannot be made durable the claims
// stay: the next run removes each whose input is gone, and gives one that a crash brought back
// its values again. Returns whether the claims may go.
bool make_deletions_durable(Batch& batch, bool deleted) {
  if (!deleted)
    return true;
  const IoStatus synced = sync_directory();
  if (synced)
    return true;
  batch.problems.push_back(
      failure_of(Attempt::kMakeDeletionsDurable, working_directory_name(), synced));
  return false;
}

// PendingStep::kRelease: the claim goes, when durable says it may; the file is done.
void release_claims(Batch& batch, bool durable) {
  for (BatchFile& file : batch.files) {
    if (file.next != NextStep::kReplace)
      continue;
    if (durable)
      Batch::report_handled(file, release_pending_claim(file.claim));
    file.next = NextStep::kNone;
  }
}

}  // namespace

void start_process_record(const ProcessJob& job, JournalRecord& record) {
  record.preference = FAVOURORIGINAL ? "O" : "A";
  if (job.INJECT) {
    record.donor = DONORLOCCODE;
    record.instructions = INSTRSTR;
  } else {
    record.skipped = "inject-only";
  }
}

void note_donor_reading(JournalRecord& record, const std::string& donor_line,
                        const std::string& donor_date, const std::string& observation_date) {
  record.donor_line = donor_line;
  record.donor_lag = minutes_between(donor_date, observation_date);
}

bool carry_out_instructions(const ProcessJob& job, RREC& OBS, const RREC& DONOR,
                            JournalRecord* record) {
  if (!job.INJECT)
    return true;
  for (const InstructionGroup& group : job.instructions.groups)
    carry_out_group(OBS, DONOR, group, record);
  if (job.instructions.error_line.empty())
    return true;
  print_line(job.instructions.error_line);
  return false;
}

void lay_pending_readings(RREC& OBS, const std::string& line, const std::string& claim,
                          JournalRecord* record) {
  if (record == nullptr) {
    GETPENDING(line, OBS);
    return;
  }
  const RREC before = OBS;
  GETPENDING(line, OBS);
  record->has_pending = true;
  record->pending_line = line;
  record->pending_claim = claim;
  note_changes(before, OBS, *record, "manual");
}

ProcessJob start_process_job(bool INJECT) {
  ProcessJob job;
  job.INJECT = INJECT;
  if (INJECT)
    job.instructions = scan_instructions(INSTRSTR);
  job.instruction_line = "Instruction String = " + INSTRSTR;
  return job;
}

Failure prepare_process_job(const std::string& LOCCODE, ProcessJob& job) {
  if (job.INJECT) {
    if (Failure failure = READINI(); failure.failed())
      return failure;
  }
  return settle_pending_claims(LOCCODE, job.pending);
}

void process_into_batch(Batch& batch, const std::string& LOCCODE, const std::string& FILENAME,
                        EntryKind kind, ProcessJob& job) {
  BatchFile& file = batch.begin_file(FILENAME, kind);
  print_line(job.instruction_line);
  if (Failure failure = process_file(LOCCODE, file, job, batch); failure.failed())
    Batch::fail(file, std::move(failure));
  batch.end_file();
}

void commit_outputs(Batch& batch) {
  flush_outputs(batch);
  put_outputs_in_place(batch);
  make_renames_durable(batch);
}

void commit_process_batch(Batch& batch) {
  commit_outputs(batch);
  const bool deleted = delete_inputs(batch);
  release_claims(batch, make_deletions_durable(batch, deleted));
}

void tell_files_without_donor(const ProcessJob& job, int handled) {
  if (job.INJECT && handled > 0 && store_missing())
    print_error_line(shown_name(SOURCELOCCODE) + ": no store " +
                     shown_name(store_file_name(DONORLOCCODE)) + ": " + std::to_string(handled) +
                     (handled == 1 ? " file" : " files") + " handled without donor readings");
}

void PUTINFO(const std::string& LOCCODE, const std::string& FILENAME, bool INJECT) {
  Batch batch;
  ProcessJob job = start_process_job(INJECT);
  process_into_batch(batch, LOCCODE, FILENAME, EntryKind::kUnexamined, job);
  commit_process_batch(batch);
  report_batch(batch);
}

}  // namespace vantora
