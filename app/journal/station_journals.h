// A station's journals as the subcommands read them, and what reading them found.
#ifndef VANTORA_APP_JOURNAL_STATION_JOURNALS_H
#define VANTORA_APP_JOURNAL_STATION_JOURNALS_H

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/io_status.h"
#include "fs/lock.h"
#include "journal/options.h"
#include "journal_read.h"

namespace vantora::journal {

// Something a subcommand found, one line of its report: "CRITICAL NAME: MESSAGE".
struct Finding {
  int weight = kExitOk;  // an exit status; kExitOk is a note
  std::string subject;   // the name it is about, as the directory names it; "" for none
  std::string message;   // with its names shown for the terminal
};
// "NOTE", "WARNING", "CRITICAL" or "UNKNOWN", the subject shown for the terminal, the message.
std::string finding_line(const Finding& finding);
// The worst (worse_status) of the findings' weights.
int worst_of(const std::vector<Finding>& findings);

struct StationJournals {
  std::string code;
  std::size_t listed = 0;                // the station's journals in the directory
  std::vector<JournalReading> readings;  // the journals read, oldest month first
  std::size_t records = 0;               // sound records, of every journal read
  std::size_t damaged_lines = 0;
  std::size_t torn_tails = 0;
  // Journals that could not be read or are refused, damaged lines, torn last lines, headers
  // that name another station or month.
  std::vector<Finding> findings;
};

// Called with each journal as soon as it is read, before the next is: a subcommand drops there
// what it does not need of it, so that years of journals are never all held at once.
using JournalTrim = std::function<void(std::size_t index, JournalReading& reading)>;

// Reads code's journals whose month can hold runs within from and to (all of them when neither
// is given), each handed to trim when one is given. A journal that cannot be read is a critical
// finding; the listing's failure is the status returned.
IoStatus read_station_journals(const std::string& code, const TimeBound& from, const TimeBound& to,
                               bool keep_lines, StationJournals& journals,
                               const JournalTrim& trim = {});

// The codes a subcommand goes through: the one given, or every station with a journal. A listing
// that fails is said and gives kExitCritical; else kExitOk.
int codes_to_read(const std::vector<std::string>& operands, std::vector<std::string>& codes);

// The line said when the working directory cannot be listed, as every failure is said.
std::string listing_failure(const IoStatus& listed);

// Takes the working directory's lock for command ("replay"), saying so while it waits for
// another run, and when it cannot be had (the command goes on without it, as the jobs do).
void lock_for(const std::string& command, LockFor purpose);

// Reads code's journals for command, each finding said: a listing that fails is said and gives
// kExitCritical; where a journal is needed, none at all is said and gives kExitUnknown; else
// kExitOk.
int read_journals_for(const std::string& command, const std::string& code, bool needed,
                      StationJournals& journals, const JournalTrim& trim = {});

// The first line of the bytes a record kept, without its line end, as read_first_line reads a
// file's.
std::string kept_first_line(std::string_view bytes);

// A text of a record for the terminal; the empty text as "" so that it shows.
std::string shown_value(const std::string& text);

// "Vantora-CTO-202701.journal line 12", for the messages, shown for the terminal.
std::string record_place(const std::string& journal, std::size_t line);
// The same for the record of that index in reading.
std::string record_place(const JournalReading& reading, std::size_t index);

}  // namespace vantora::journal

#endif  // VANTORA_APP_JOURNAL_STATION_JOURNALS_H
