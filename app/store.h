// The donor store: the table of up to 1000 readings, newest first, its file
// "Vantora-{code}.ini", and the look-up by date and time.
#ifndef VANTORA_APP_STORE_H
#define VANTORA_APP_STORE_H

#include <cstdint>
#include <functional>
#include <string>

#include "failure.h"
#include "filesystem.h"
#include "journal_format.h"
#include "record.h"

namespace vantora {

// The donor table holds at most this many readings, in slots 1 to kMaxReadings.
constexpr uint16_t kMaxReadings = 1000;

// kStoreNamePrefix + code + kStoreNameSuffix: "Vantora-YOW.ini".
inline const std::string kStoreNamePrefix = "Vantora-";
inline const std::string kStoreNameSuffix = ".ini";
std::string store_file_name(const std::string& code);

// The donor table READINGS: slots 1 to READINGSCOUNT() hold the readings, newest first, each
// date at most once, at most kMaxReadings of them. A reading loaded from the store is read into a
// record only when it is first asked for.

// The number of readings in the table.
uint16_t READINGSCOUNT();

// The reading in slot position, 1 to READINGSCOUNT(); an empty record for any other position.
const RREC& reading_in_slot(uint16_t position);

// Empties the donor table, and puts back what goes with it as a run starts: the store's mode and
// whether a store was found.
void clear_readings();

// Loads the store of DONORLOCCODE into READINGS, which it empties first. A missing store leaves
// the table empty; a damaged one gives up the readings it holds after "Store file damaged: NAME".
// Returns the failure when the store exists but cannot be read: the job must then stop before any
// observation file is touched.
Failure READINI();

// Whether the last READINI found no store file: a process run then substitutes nothing.
bool store_missing();

// What read_store_file found.
struct StoreFile {
  bool exists = false;   // false: there is no store, which is no failure
  bool damaged = false;  // READINI reports it as "Store file damaged: NAME"
  FileMode mode;         // the mode of the file read
};
using StoreLineTaker = std::function<void(std::string&& line)>;

// Reads the store file name by the rules READINI loads it by, without touching the table: take
// is handed each reading's line in file order, as many as the table would take and no more.
// Returns the failure when the store exists but cannot be read.
Failure read_store_file(const std::string& name, const StoreLineTaker& take, StoreFile& file);

// Merges one reading into the table, keeping it ordered newest first without duplicate dates.
// When change is given it receives what the merge did: the reading added at its slot, replacing
// the stored reading of the same date and time, pushing out the oldest of a full table, or dropped
// as older than every reading of a full table (journal_format.h StoreChange).
void INSERTINFOORDERED(RREC RR, StoreChange* change = nullptr);

// Takes back one merge that change tells of, the last one not yet taken back: a batch whose
// captures cannot be journalled leaves the table as it was before them.
void undo_merge(const StoreChange& change);

// The mode of the store as it was loaded (not known without one): the journal quotes its lines.
const FileMode& store_mode();

// The line the store writes for the reading in slot position, 1 to READINGSCOUNT(); empty for any
// other position.
const std::string& line_in_slot(uint16_t position);

// Writes the table durably to the store file of LOCCODE, with the mode the store was loaded with.
Failure write_store(const std::string& LOCCODE);

// The slot of the newest reading whose RDT is not greater than DATE, or 0 when there is none.
uint16_t FINDREADING(const std::string& DATE);

}  // namespace vantora

#endif  // VANTORA_APP_STORE_H
