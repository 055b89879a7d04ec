// vantora-journal replay CODE DONOR INSTR [-pr A|O] [--file NAME...] [--from DATE] [--to DATE]
// [--dry-run]: the outputs of station CODE computed again from the observations their records
// kept, with another donor or instruction string, by the steps the process job takes.
#include <cstdint>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch.h"
#include "failure.h"
#include "filesystem.h"
#include "globals.h"
#include "journal.h"
#include "journal/commands.h"
#include "journal/handled_files.h"
#include "journal/options.h"
#include "journal/station_journals.h"
#include "process.h"
#include "record.h"
#include "status/escape.h"
#include "store.h"
#include "trace.h"

namespace vantora::journal {

namespace {

using status::terminal_text;

const char kReplayUsage[] =
    "Usage: vantora-journal replay [OPTION...] [--] CODE DONOR INSTR\n"
    "Computes the outputs of station CODE again from the observations their latest\n"
    "records kept (of the process, inject-only and replay jobs, with a line written),\n"
    "with the donor station DONOR and the instruction string INSTR, as the process\n"
    "job computes them: the donor reading at or before each observation's date from\n"
    "DONOR's store, or, for an observation older than every reading stored, from the\n"
    "readings DONOR's journals captured; the pending readings the file took laid over\n"
    "it again. Each output that changes is written, with a replay record in CODE's\n"
    "journal; an output changed since its record, or missing, is skipped and never\n"
    "written (one that a replay stopped before its renames left with the line before\n"
    "it is computed again from that line). No waiting file, pending file, claim or\n"
    "store is touched.\n"
    "  -pr A|O        favour the donor's values (A) or the source's (O, the default)\n"
    "  --file NAME    only the file NAME (as it waited, .tx, or its output, .txt);\n"
    "                 may be given more than once\n"
    "  --from DATE    only observations dated DATE or later\n"
    "  --to DATE      only observations dated DATE or earlier\n"
    "                 DATE is compared as text with the observation's date field\n"
    "                 (without its quotes, if quoted), as the jobs compare dates:\n"
    "                 written as the station writes them (\"2019-01-13 12:00\",\n"
    "                 \"201901131200\"); --to takes every date it begins\n"
    "  --dry-run      write nothing; say what would be written\n"
    "  -h, --help     print this help\n"
    "Exit status: 0 every file chosen replayed or unchanged, 1 any skipped as changed\n"
    "since its record or missing, any failed, or a malformed INSTR; 3 UNKNOWN (a code\n"
    "with no journal, or a command-line error).\n";

enum Key : int { kPreference = 256, kFile, kFrom, kTo, kDryRun };

constexpr option kReplayOptions[] = {
    {"pr", required_argument, nullptr, kPreference},
    {"file", required_argument, nullptr, kFile},
    {"from", required_argument, nullptr, kFrom},
    {"to", required_argument, nullptr, kTo},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

struct ReplayOptions {
  bool favour_original = true;
  std::set<std::string> files;
  std::string from;
  std::string to;
  bool dry_run = false;
  bool help = false;
};

bool read_replay_options(int argc, char** argv, ReplayOptions& options,
                         std::vector<std::string>& operands, std::string& error) {
  // "-pr" is the process job's flag, two letters after one dash: read as its long form.
  std::vector<std::string> words(argv, argv + argc);
  std::vector<char*> args;
  for (std::string& word : words) {
    if (word == "--")
      break;
    if (word == "-pr")
      word = "--pr";
  }
  for (std::string& word : words)
    args.push_back(word.data());
  args.push_back(nullptr);
  const auto take = [&](int key, const char* value, std::string& message) {
    const std::string given = value != nullptr ? value : "";
    switch (key) {
      case 'h':
        options.help = true;
        return true;
      case kDryRun:
        options.dry_run = true;
        return true;
      case kPreference:
        if (given != "A" && given != "O") {
          message = "-pr takes A or O, not " + (given.empty() ? "an empty value" : given);
          return false;
        }
        options.favour_original = given == "O";
        return true;
      default:
        if (given.empty()) {
          message =
              option_name(kReplayOptions, key) + (key == kFile ? " needs a name" : " needs a date");
          return false;
        }
        if (key == kFile)
          options.files.insert(given);
        else
          (key == kFrom ? options.from : options.to) = given;
        return true;
    }
  };
  const bool read = read_command_line(static_cast<int>(words.size()), args.data(), "h",
                                      kReplayOptions, take, operands, error);
  if (!read && error.starts_with("--pr "))
    error.replace(0, 4, "-pr");
  return read;
}

// Whether an observation's date lies within the bounds: compared as text, as the jobs compare
// dates, without the quotes a station may write around it; a --to bound takes every date it
// begins.
bool date_within(std::string_view date, const ReplayOptions& options) {
  date = unquoted_date(date);
  if (!options.from.empty() && date < options.from)
    return false;
  return options.to.empty() || date <= options.to || date.starts_with(options.to);
}

// Each field that differs between the line written now and the line computed again.
std::string changes_text(const std::string& now, const RREC& again) {
  RREC current;
  PARSEINTORREC(current, now, true);
  std::string text;
  for (std::size_t i = 0; i < kLineOrder.size(); ++i) {
    const std::string& was = current.*kLineOrder[i];
    const std::string& is = again.*kLineOrder[i];
    if (was != is)
      text += std::string(text.empty() ? "" : ", ") + kFieldNames[i] + " " + shown_value(was) +
              " -> " + shown_value(is);
  }
  return text;
}

// The readings DONOR's journals captured, by date: the latest capture of each date wins, as it
// won in the store.
struct CapturedReading {
  std::string line;
  std::string journal;
};
using CapturedReadings = std::map<std::string, CapturedReading>;

// Takes the captures of a journal of the donor's as it is read, and drops its records, so that
// years of journals are never held.
void take_captures(JournalReading& reading, CapturedReadings& captured) {
  for (const JournalRecord& r : reading.records) {
    if (r.type != "capture" || r.outcome != "captured")
      continue;
    RREC R;
    PARSEINTORREC(R, r.line, true);
    captured[R.RDT] = {r.line, reading.name};
  }
  reading.records.clear();
  reading.record_lines.clear();
  reading.stored_lines.clear();
}

// The donor reading for an observation of date: the store's, found as the job finds it, or for
// an observation older than every reading stored, the newest captured at or before its date.
struct DonorReading {
  bool found = false;
  std::string line;
  RREC reading;
  std::string from;  // "the store" or the journal's name
};

DonorReading donor_reading_for(const std::string& date, const CapturedReadings& captured) {
  DonorReading donor;
  if (const uint16_t DIDX = FINDREADING(date); DIDX != 0) {
    donor = {true, line_in_slot(DIDX), reading_in_slot(DIDX), "the store"};
    return donor;
  }
  auto after = captured.upper_bound(date);
  if (after == captured.begin())
    return donor;
  const CapturedReading& c = std::prev(after)->second;
  donor.found = true;
  donor.line = c.line;
  PARSEINTORREC(donor.reading, c.line, true);
  donor.from = c.journal;
  return donor;
}

// One file chosen, as the replay finds it and what it does.
enum class Fate { kWrite, kUnchanged, kSkipped, kFailed };

struct Chosen {
  const JournalRecord* original = nullptr;
  Fate fate = Fate::kFailed;
  std::string says;  // its line of the report, after its name
};

// The replay's run: its settings and what it has found so far.
struct Replay {
  const std::string& code;
  const ReplayOptions& options;
  const StationJournals& journals;
  ProcessJob job;
  CapturedReadings captured;
  int replayed = 0;
  int unchanged = 0;
  int skipped = 0;
  int failed = 0;
};

// Computes the file of original again into the batch: its output staged when it changes.
Chosen compute(Replay& replay, const JournalRecord& original, Batch& batch) {
  Chosen chosen;
  chosen.original = &original;
  const std::string& output = original.output;
  if (!names_a_file_of(replay.code, original)) {
    chosen.says = "its record names no output of " + terminal_text(replay.code);
    return chosen;
  }
  std::string line;
  bool has_line = false;
  bool ended = false;
  first_line_of(original.raw.head, line, has_line, ended);
  if (!has_line || (!ended && original.raw.cut() > 0)) {
    chosen.says = "its record kept no whole first line";
    return chosen;
  }
  std::string now;
  bool has_now = false;
  FileMode mode;
  if (const IoStatus read = read_first_line(output, now, has_now, &mode); !read) {
    chosen.fate = names_nothing(read) ? Fate::kSkipped : Fate::kFailed;
    chosen.says = names_nothing(read) ? "skipped: missing"
                                      : failure_line(failure_of(Attempt::kRead, output, read));
    return chosen;
  }
  // A replay cut short left the line before it: computed again from the record it superseded.
  const JournalRecord* held = record_held(replay.journals.readings, original, now);
  if (held == nullptr) {
    chosen.fate = Fate::kSkipped;
    chosen.says = "skipped: changed since its record of the run " + terminal_text(original.time);
    return chosen;
  }
  const bool cut_short = held != &original;

  BatchFile& file = batch.begin_file(original.file, EntryKind::kRegular);
  JournalRecord* record = replay.options.dry_run ? nullptr : start_record(batch, file, "replay");
  RREC& OBS = replay.job.OBS;
  PARSEINTORREC(OBS, line, true);
  const DonorReading donor = donor_reading_for(OBS.RDT, replay.captured);
  if (record != nullptr) {
    record->output = output;
    record->raw = original.raw;
    record->outcome = "written";
    record->supersedes_time = held->time;
    record->supersedes_file = held->file;
    start_process_record(replay.job, *record);
    if (donor.found)
      note_donor_reading(*record, donor.line, donor.reading.RDT, OBS.RDT);
    else
      record->skipped =
          store_missing() && replay.captured.empty() ? "no store" : "no donor reading";
  }
  // The string was scanned whole before any file: it is well formed.
  if (donor.found)
    static_cast<void>(carry_out_instructions(replay.job, OBS, donor.reading, record));
  if (original.has_pending)
    lay_pending_readings(OBS, original.pending_line, original.pending_claim, record);
  std::string content = file_line(OBS);
  std::string dropped;  // the job's trace: not the replay's report
  take_trace_lines(dropped);

  chosen.says = donor.found ? "donor reading " + terminal_text(donor.reading.RDT) + " from " +
                                  terminal_text(donor.from)
                            : "no donor reading";
  // After a replay cut short, even the line the output holds is written again with its record,
  // so that the latest record tells the output's line.
  if (content.compare(0, content.size() - 1, now) == 0 && !cut_short) {
    chosen.fate = Fate::kUnchanged;
    chosen.says = "unchanged, " + chosen.says;
    return chosen;
  }
  chosen.fate = Fate::kWrite;
  const std::string changes = changes_text(now, OBS);
  chosen.says += ": " + (changes.empty() ? std::string("no field changes") : changes);
  if (cut_short)
    chosen.says +=
        "; the replay of the run " + terminal_text(original.time) + " had been cut short";
  if (replay.options.dry_run)
    return chosen;
  if (record != nullptr)
    record->line.assign(content, 0, content.size() - 1);
  file.quoted[0] = mode;
  file.next = NextStep::kReplace;
  file.output = std::make_unique<StagedFile>();
  const IoStatus written = file.output->write(output, content, mode, batch.flush());
  if (!written)
    Batch::fail(file, failure_of(Attempt::kWrite, output, written));
  return chosen;
}

// Commits the batch and reports its files, each with its line, in the order chosen.
void finish_batch(Replay& replay, Batch& batch, std::vector<Chosen>& chosen) {
  // As the process job commits its outputs: their records durable before any takes its name.
  commit_outputs(batch);
  std::size_t in_batch = 0;
  for (Chosen& c : chosen) {
    if (c.fate == Fate::kWrite || c.fate == Fate::kUnchanged) {
      const BatchFile& file = batch.files[in_batch++];
      if (!file.failures.empty()) {
        c.fate = Fate::kFailed;
        c.says = failure_line(file.failures.front());
      }
    }
    const char* verb = replay.options.dry_run ? "would replay" : "replayed";
    std::string line = terminal_text(c.original->output) + ": ";
    switch (c.fate) {
      case Fate::kWrite:
        ++replay.replayed;
        line += verb + (", " + c.says);
        break;
      case Fate::kUnchanged:
        ++replay.unchanged;
        line += c.says;
        break;
      case Fate::kSkipped:
        ++replay.skipped;
        line += c.says;
        break;
      case Fate::kFailed:
        ++replay.failed;
        line += "failed: " + c.says;
        break;
    }
    print_line(line);
    if (c.fate == Fate::kSkipped || c.fate == Fate::kFailed)
      print_error_line("replay: " + line);
  }
  flush_trace();
  batch.files.clear();
  batch.trace.clear();
  chosen.clear();
}

// The records replayed: the latest of each file of the job's types with a line written, within
// the options' names and dates. A name asked for that none has is reported.
std::vector<const JournalRecord*> chosen_records(const StationJournals& journals,
                                                 const ReplayOptions& options, int& missing) {
  std::vector<const JournalRecord*> chosen;
  std::set<std::string> found;
  for (const LatestRecord& latest : latest_records(journals.readings)) {
    const JournalRecord& r = *latest.record;
    if (r.type != "process" && r.type != "inject-only" && r.type != "replay")
      continue;
    const bool named = options.files.count(r.file) > 0 || options.files.count(r.output) > 0;
    if (named) {
      found.insert(r.file);
      found.insert(r.output);
    }
    if (r.outcome != "written" || (!options.files.empty() && !named))
      continue;
    RREC R;
    std::string line;
    bool has_line = false;
    bool ended = false;
    first_line_of(r.raw.head, line, has_line, ended);
    PARSEINTORREC(R, line, true);
    if (date_within(R.RDT, options))
      chosen.push_back(&r);
  }
  for (const std::string& name : options.files) {
    if (found.count(name) == 0) {
      print_error_line("replay: " + shown_name(name) + ": no record of it");
      ++missing;
    }
  }
  return chosen;
}

int replay_station(const std::string& code, const std::string& donor,
                   const ReplayOptions& options) {
  StationJournals journals;
  if (const int read = read_journals_for("replay", code, true, journals); read != kExitOk)
    return read;
  Replay replay{code, options, journals, start_process_job(true), {}};
  if (Failure failure = READINI(); failure.failed()) {
    print_error_line("replay: " + failure_line(failure));
    return kExitWarning;
  }
  StationJournals donor_journals;
  if (read_journals_for("replay", donor, false, donor_journals,
                        [&](std::size_t, JournalReading& reading) {
                          take_captures(reading, replay.captured);
                        }) != kExitOk)
    return kExitWarning;
  int missing = 0;
  const std::vector<const JournalRecord*> records = chosen_records(journals, options, missing);
  std::unique_ptr<RunJournal> journal;
  if (!options.dry_run)
    journal = start_journal(code, static_cast<std::int64_t>(std::time(nullptr)));
  Batch batch;
  batch.journal = journal.get();
  std::vector<Chosen> chosen;
  for (const JournalRecord* record : records) {
    chosen.push_back(compute(replay, *record, batch));
    if (batch.full())
      finish_batch(replay, batch, chosen);
  }
  finish_batch(replay, batch, chosen);
  journal.reset();
  print_line(terminal_text(code) + ": " + std::to_string(replay.replayed) +
             (options.dry_run ? " to replay, " : " replayed, ") + std::to_string(replay.unchanged) +
             " unchanged, " + std::to_string(replay.skipped) + " skipped, " +
             std::to_string(replay.failed + missing) + " failed");
  flush_trace();
  return replay.skipped + replay.failed + missing > 0 ? kExitWarning : kExitOk;
}

}  // namespace

int run_replay(int argc, char** argv) {
  ReplayOptions options;
  std::vector<std::string> operands;
  std::string error;
  if (!read_replay_options(argc, argv, options, operands, error))
    return command_line_error("replay", error);
  if (options.help) {
    print_lines(kReplayUsage);
    return kExitOk;
  }
  if (operands.size() != 3)
    return command_line_error("replay", operands.size() < 3
                                            ? "needs a station code, a donor code and an "
                                              "instruction string"
                                            : "takes a station code, a donor code and an "
                                              "instruction string, no more");
  // The settings the process job reads, as its command line sets them.
  SOURCELOCCODE = operands[0];
  DONORLOCCODE = operands[1];
  INSTRSTR = operands[2];
  FAVOURORIGINAL = options.favour_original;
  if (const ScannedInstructions scanned = scan_instructions(INSTRSTR);
      !scanned.error_line.empty()) {
    print_error_line("replay: " + std::string(scanned.error_line) + ": " + shown_name(INSTRSTR));
    return kExitWarning;
  }
  lock_for("replay", options.dry_run ? LockFor::kReading : LockFor::kChanges);
  // The job's trace lines, printed as it computes, are held for each file to drop them.
  hold_trace(true);
  const int status = replay_station(SOURCELOCCODE, DONORLOCCODE, options);
  std::string dropped;
  take_trace_lines(dropped);
  hold_trace(false);
  release_working_directory();
  return status;
}

}  // namespace vantora::journal
