// vantora-journal restore CODE NAME... [--give-back-pending]: each handled file put back as it
// waited, from the bytes its latest record kept, so that the ordinary job handles it again.
#include <string>
#include <vector>

#include "filesystem.h"
#include "journal/commands.h"
#include "journal/handled_files.h"
#include "journal/options.h"
#include "journal/station_journals.h"
#include "observation.h"
#include "pending.h"
#include "status/escape.h"
#include "trace.h"

namespace vantora::journal {

namespace {

using status::terminal_text;

const char kRestoreUsage[] =
    "Usage: vantora-journal restore [OPTION...] [--] CODE NAME...\n"
    "Puts each handled file NAME of station CODE (named as it waited, .tx, or as it\n"
    "was renamed, .txt) back as it waited, with the bytes its latest record kept and\n"
    "the mode of its output, and removes the output: the next run of the job handles\n"
    "it again. Refused: a file with no record, a record that kept only part of the\n"
    "file's bytes, a file waiting already, a file that took the station's pending\n"
    "readings (unless --give-back-pending), and an output whose first line is not its\n"
    "record's (unless --force): a hand-corrected file would be lost.\n"
    "  --give-back-pending  write the pending readings such a file took back as the\n"
    "                       station's pending file, refused while one is there (its\n"
    "                       new readings would be lost); the observation that takes\n"
    "                       them, as the job chooses, is named\n"
    "  --force              restore an output whose first line differs from its\n"
    "                       record's all the same\n"
    "  -h, --help           print this help\n"
    "Exit status: 0 every file restored, 1 any refused or failed, 3 UNKNOWN (a code\n"
    "with no journal, or a command-line error).\n";

enum Key : int { kGiveBack = 256, kForce };

constexpr option kRestoreOptions[] = {
    {"give-back-pending", no_argument, nullptr, kGiveBack},
    {"force", no_argument, nullptr, kForce},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

struct RestoreOptions {
  bool give_back = false;
  bool force = false;
  bool help = false;
};

// The latest record of the file named name as it waited or as it was renamed.
const JournalRecord* latest_record_of(const std::vector<LatestRecord>& latest,
                                      const std::string& name) {
  for (const LatestRecord& l : latest) {
    if (l.record->file == name || l.record->output == name)
      return l.record;
  }
  return nullptr;
}

// What restoring one file came to: nothing when restored, else why not.
struct Restored {
  std::string refused;  // why it was not touched
  std::string failed;   // a failure part-way
};

// Why the output's first line, line (has_line false for no bytes), is not what its record r
// wrote; "" when it is (a replay cut short before its rename left the line before it: the same
// bytes wait again).
std::string output_differs(const std::vector<JournalReading>& readings, const JournalRecord& r,
                           const std::string& line, bool has_line) {
  if (r.outcome == "empty")
    return has_line ? "its output is not empty, and its record says the file was" : "";
  std::string want;
  bool want_line = false;
  bool ended = false;
  if (r.outcome == "captured")
    first_line_of(r.raw.head, want, want_line, ended);
  const bool same = r.outcome == "captured" ? has_line && line == want
                                            : has_line && record_held(readings, r, line) != nullptr;
  return same ? "" : "its output's first line is not its record's: " + terminal_text(line);
}

Restored restore_file(const std::string& code, const std::vector<JournalReading>& readings,
                      const JournalRecord& r, const RestoreOptions& options) {
  const bool give_back = options.give_back;
  const std::string& waiting = r.file;
  const std::string& output = r.output;
  if (!names_a_file_of(code, r))
    return {"its record names " + terminal_text(waiting) + ", no waiting file of " +
                terminal_text(code),
            ""};
  if (r.raw.cut() > 0)
    return {"its record kept only the first " + std::to_string(r.raw.head.size()) + " of its " +
                std::to_string(r.raw.size) + " bytes: " + std::to_string(r.raw.cut()) +
                " bytes are missing",
            ""};
  EntryKind kind = EntryKind::kOther;
  if (const IoStatus looked = inspect_entry(waiting, kind); !looked)
    return {"", failure_line(failure_of(Attempt::kRead, waiting, looked))};
  if (kind != EntryKind::kMissing)
    return {terminal_text(waiting) + " is there already", ""};
  const std::string pending = pending_file_name(code);
  if (r.has_pending) {
    if (!give_back)
      return {"it took the pending readings " + terminal_text(r.pending_line) +
                  "; --give-back-pending writes them back as " + terminal_text(pending),
              ""};
    if (const IoStatus looked = inspect_entry(pending, kind); !looked)
      return {"", failure_line(failure_of(Attempt::kRead, pending, looked))};
    if (kind != EntryKind::kMissing)
      return {"it took pending readings, and the pending file " + terminal_text(pending) +
                  " is there: its new readings would be lost",
              ""};
  }
  // The file comes back with its output's mode, as the output took the file's.
  std::string line;
  bool has_line = false;
  FileMode mode;
  const IoStatus read = read_first_line(output, line, has_line, &mode);
  const bool output_there = read.ok || !names_nothing(read);
  if (!read && output_there)
    return {"", failure_line(failure_of(Attempt::kRead, output, read))};
  if (output_there && !options.force) {
    if (const std::string differs = output_differs(readings, r, line, has_line); !differs.empty())
      return {differs + "; --force deletes it all the same", ""};
  }
  if (const IoStatus written = write_file_durably(waiting, r.raw.head, mode); !written)
    return {"", failure_line(failure_of(Attempt::kWrite, waiting, written))};
  if (r.has_pending) {
    if (const IoStatus written = write_file_durably(pending, r.pending_line + "\n", mode); !written)
      return {"", failure_line(failure_of(Attempt::kWrite, pending, written))};
  }
  // The file waits again before its output goes: a crash in between leaves both, and the job
  // writes the output anew.
  if (output_there) {
    if (const IoStatus deleted = delete_entry(output); !deleted)
      return {"", failure_line(failure_of(Attempt::kDelete, output, deleted))};
    if (const IoStatus synced = sync_directory(); !synced)
      return {"", failure_line(failure_of(Attempt::kMakeDeletionsDurable, working_directory_name(),
                                          synced))};
  }
  return {};
}

// The waiting observation that takes the pending readings at the job's next run: the first in
// listing order that takes them (a file with a claim of its own takes that instead), else the
// first left while being written, which takes them when the run tries it again. Empty for none.
std::string where_pending_goes(const std::string& code) {
  std::vector<std::string> names;
  std::vector<EntryKind> kinds;
  if (!list_waiting_files(code, names, &kinds))
    return {};
  std::string later;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (entry_kind(pending_claim_name(names[i])) != EntryKind::kMissing)
      continue;
    const WaitingObservation observation = look_at_observation(names[i], kinds[i]);
    if (takes_pending_readings(observation))
      return names[i];
    if (later.empty() && waits_out_its_quiet_time(observation))
      later = names[i];
  }
  return later;
}

bool read_restore_options(int argc, char** argv, RestoreOptions& options,
                          std::vector<std::string>& operands, std::string& error) {
  const auto take = [&](int key, const char*, std::string&) {
    if (key == 'h')
      options.help = true;
    else if (key == kForce)
      options.force = true;
    else
      options.give_back = true;
    return true;
  };
  return read_command_line(argc, argv, "h", kRestoreOptions, take, operands, error);
}

}  // namespace

int run_restore(int argc, char** argv) {
  RestoreOptions options;
  std::vector<std::string> operands;
  std::string error;
  if (!read_restore_options(argc, argv, options, operands, error))
    return command_line_error("restore", error);
  if (options.help) {
    print_lines(kRestoreUsage);
    return kExitOk;
  }
  if (operands.size() < 2)
    return command_line_error(
        "restore", operands.empty() ? "no station code given" : "no file named to restore");
  const std::string& code = operands[0];
  lock_for("restore", LockFor::kChanges);
  StationJournals journals;
  if (const int read = read_journals_for("restore", code, true, journals); read != kExitOk) {
    release_working_directory();
    return read;
  }
  const std::vector<LatestRecord> latest = latest_records(journals.readings);
  int status = kExitOk;
  bool pending_given_back = false;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    const std::string& name = operands[i];
    const JournalRecord* record = latest_record_of(latest, name);
    const Restored restored =
        record == nullptr
            ? Restored{"no record of it in the journals of " + terminal_text(code), ""}
            : restore_file(code, journals.readings, *record, options);
    std::string line = terminal_text(name) + ": ";
    if (!restored.refused.empty()) {
      line += "refused: " + restored.refused;
    } else if (!restored.failed.empty()) {
      line += "failed: " + restored.failed;
    } else {
      line += "restored as " + terminal_text(record->file) + " from the record of the run " +
              terminal_text(record->time);
      if (record->has_pending) {
        line += ", its pending readings as " + terminal_text(pending_file_name(code));
        pending_given_back = true;
      }
      print_line(line);
      continue;
    }
    print_line(line);
    print_error_line("restore: " + line);
    status = kExitWarning;
  }
  if (pending_given_back) {
    const std::string goes_to = where_pending_goes(code);
    print_line(terminal_text(pending_file_name(code)) + ": " +
               (goes_to.empty() ? "no waiting observation takes it: the next one written does"
                                : "goes to " + terminal_text(goes_to) + " at the next run"));
  }
  release_working_directory();
  return status;
}

}  // namespace vantora::journal
