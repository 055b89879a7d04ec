#include "store.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "filesystem.h"
#include "globals.h"
#include "tovstring.h"
#include "trace.h"

namespace vantora {

namespace {

// Reads the count line: digits only, at least one, leading zeros allowed. Counts past the
// table's size are reported as such rather than read in full, so no count can overflow.
bool read_count(const std::string& line, std::size_t& count) {
  if (line.empty())
    return false;
  count = 0;
  for (const char c : line) {
    if (c < '0' || c > '9')
      return false;
    if (count <= kMaxReadings)
      count = count * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

// One reading of the donor table, held as the line the store writes for it: a reading loaded from
// the store keeps the line it was stored as when that is the written form, and a capture writes
// every stored line back as it found it. A reading is read into a record only when it is used (a
// process run looks at one donor reading per observation), and only one record is kept at a time
// (reading_in_slot), so that a full table of the longest lines stays small.
struct StoredReading {
  std::string line;           // the line the store writes for the reading
  std::size_t date_size = 0;  // its first field's: the reading's RDT, the table's key

  std::string_view date() const { return std::string_view(line).substr(0, date_size); }
  // The reading as merged, kept only when its line would not read back as it (a record made
  // otherwise than by reading a line).
  std::unique_ptr<RREC> reading;
};

// The donor table READINGS and what the run keeps with it, in one record: clear_readings puts all
// of it back as it is when a run starts.
struct DonorTable {
  // Element P - 1 holds slot P. The table's own size is its count, and bounds every access to it.
  // A double-ended queue of pointers: a merge moves the slots on the shorter side of the new one,
  // a pointer each, and most merges put a reading in slot 1 and drop the last one.
  std::deque<std::unique_ptr<StoredReading>> slots;
  // True while no slot's date is greater than the one before it, as in every store this program
  // writes; only a store edited by hand is in another order. Kept by every change to the slots.
  bool newest_first = true;
  // Whether the last load found no store file at all.
  bool no_store = false;
  // The mode of the store as it was loaded: every rewrite of the run gives it back. Unknown when
  // there was no store, so that a new one gets the default mode.
  FileMode store_mode;
  // The one reading read into a record from its line (reading_in_slot), and its slot; 0 once the
  // slots change, so that it is never taken for a reading that has since moved or gone.
  RREC kept;
  uint16_t kept_slot = 0;
};
DonorTable READINGS;

StoredReading& slot(uint16_t P) {
  return *READINGS.slots[P - 1u];
}

bool dates_newest_first() {
  for (uint16_t P = 2; P <= READINGSCOUNT(); ++P)
    if (slot(P).date() > slot(P - 1).date())
      return false;
  return true;
}

// The first slot, from slot 1 on, whose date is not greater than DATE; one past the last used
// slot when there is none. Both the merge and the look-up stop there. In a table newest first
// the slots before it are exactly those with greater dates, so it is found by bisection; a table
// in any other order is scanned from slot 1, which gives the same answer there too. (Trying the
// last answer first saves some 50 ns of a file's 300 us: not worth the state.)
uint16_t first_slot_not_after(const std::string& DATE) {
  const auto& slots = READINGS.slots;
  if (READINGS.newest_first) {
    const auto found = std::partition_point(
        slots.begin(), slots.end(),
        [&DATE](const std::unique_ptr<StoredReading>& stored) { return stored->date() > DATE; });
    return static_cast<uint16_t>(found - slots.begin() + 1);
  }
  uint16_t R = 1;
  while (R <= READINGSCOUNT() && DATE < slot(R).date())
    ++R;
  return R;
}

StoredReading merged_reading(RREC&& RR) {
  StoredReading stored;
  // The line begins with the date and its comma.
  stored.line = PARSEFROMRREC(RR);
  stored.date_size = RR.RDT.size();
  std::string_view date;
  if (!is_written_form(stored.line, date))
    stored.reading = std::make_unique<RREC>(std::move(RR));
  return stored;
}

// The table's entry for a line of the store.
StoredReading loaded_reading(std::string&& line) {
  std::string_view date;
  StoredReading loaded;
  if (is_written_form(line, date)) {
    loaded.date_size = date.size();  // the line's first field
    loaded.line = std::move(line);
  } else {
    // A line the store would not write as it stands (edited by hand, say) is read now, and
    // written back as the store writes its reading.
    RREC reading;
    PARSEINTORREC(reading, std::move(line), true);
    loaded = merged_reading(std::move(reading));
  }
  return loaded;
}

// The store's text a piece of about 64 KiB at a time, so that a store of the longest lines is
// never held whole: the count line, then every reading's line, newest first.
class StorePieces {
 public:
  bool operator()(std::string& piece) {
    piece.clear();
    if (next_ == 0)
      piece = tovstring::N2S(READINGSCOUNT()) + "\n";
    else if (next_ > READINGSCOUNT())
      return false;
    for (next_ = std::max<uint16_t>(next_, 1); next_ <= READINGSCOUNT() && piece.size() < kPiece;
         ++next_) {
      piece += slot(next_).line;
      piece += '\n';
    }
    return true;
  }

 private:
  static constexpr std::size_t kPiece = 64 * 1024;
  uint16_t next_ = 0;
};

}  // namespace

std::string store_file_name(const std::string& code) {
  return kStoreNamePrefix + code + kStoreNameSuffix;
}

bool store_missing() {
  return READINGS.no_store;
}

uint16_t READINGSCOUNT() {
  return static_cast<uint16_t>(READINGS.slots.size());
}

Failure read_store_file(const std::string& name, const StoreLineTaker& take, StoreFile& file) {
  file = StoreFile{};
  // A link whose target is missing is a store that cannot be read (a share that is not mounted),
  // never an empty one: a capture would replace it by a store of one reading.
  EntryKind kind = EntryKind::kMissing;
  Failure failure =
      failure_of(Attempt::kRead, name, inspect_entry(name, kind, DanglingLink::kUnreadable));
  if (failure.failed() || kind == EntryKind::kMissing)
    return failure;
  file.exists = true;
  // The lines are taken as they are read, up to what the count line asks for and the table
  // holds; the others are only counted.
  std::size_t count = 0;
  bool count_readable = false;
  std::size_t lines = 0;
  const IoStatus status = read_lines(
      name,
      [&](std::size_t index, std::string&& line) {
        if (index == 0)
          count_readable = read_count(line, count);
        else
          take(std::move(line));
        const std::size_t wanted = count_readable ? count : kMaxReadings;
        return index < wanted && index < kMaxReadings;
      },
      lines, &file.mode);
  if (!status)
    return failure_of(Attempt::kRead, name, status);
  const std::size_t following = lines == 0 ? 0 : lines - 1;
  file.damaged = !count_readable || count > kMaxReadings || following < count;
  return {};
}

Failure READINI() {
  const std::string name = store_file_name(DONORLOCCODE);
  clear_readings();
  StoreFile file;
  const Failure failure = read_store_file(
      name,
      [](std::string&& line) {
        READINGS.slots.push_back(std::make_unique<StoredReading>(loaded_reading(std::move(line))));
      },
      file);
  if (failure.failed()) {
    clear_readings();
    return failure;
  }
  READINGS.no_store = !file.exists;
  if (!file.exists)
    return {};
  READINGS.store_mode = file.mode;
  // A damaged store still gives up the readings it holds, in file order; the next store write
  // repairs it.
  if (file.damaged)
    report(problem_found(Problem::kDamagedStore, name));
  READINGS.newest_first = dates_newest_first();
  return {};
}

void INSERTINFOORDERED(RREC RR, StoreChange* change) {
  READINGS.kept_slot = 0;
  // The first slot whose date is the same as RR's or older.
  const uint16_t P = first_slot_not_after(RR.RDT);
  if (P <= READINGSCOUNT() && slot(P).date() == RR.RDT) {
    // A reading captured later wins over an earlier one of the same date and time.
    if (change != nullptr)
      *change = {"replaced", P, slot(P).line};
    slot(P) = merged_reading(std::move(RR));
    return;
  }
  if (P > kMaxReadings) {
    if (change != nullptr)
      *change = {"dropped", std::nullopt, std::nullopt};
    return;  // older than every reading of a full table
  }
  // Slots P.. move one further back; in a full table the oldest reading falls out.
  auto& slots = READINGS.slots;
  slots.insert(slots.begin() + (P - 1),
               std::make_unique<StoredReading>(merged_reading(std::move(RR))));
  if (change != nullptr)
    *change = {"added", P, std::nullopt};
  if (slots.size() > kMaxReadings) {
    if (change != nullptr)
      *change = {"pushed out", P, std::move(slots.back()->line)};
    slots.pop_back();
  }
  // RR sits below every greater date and above every smaller one, so a table newest first stays
  // so; a table in another order may have lost its last misplaced reading.
  if (!READINGS.newest_first)
    READINGS.newest_first = dates_newest_first();
}

void undo_merge(const StoreChange& change) {
  READINGS.kept_slot = 0;
  auto& slots = READINGS.slots;
  if (!change.position || *change.position == 0 || *change.position > slots.size())
    return;  // dropped: nothing was merged
  const auto at = slots.begin() + (*change.position - 1);
  if (change.action == "replaced" && change.displaced) {
    **at = loaded_reading(std::string(*change.displaced));
  } else {
    slots.erase(at);
    if (change.action == "pushed out" && change.displaced)
      slots.push_back(
          std::make_unique<StoredReading>(loaded_reading(std::string(*change.displaced))));
  }
  READINGS.newest_first = dates_newest_first();
}

const FileMode& store_mode() {
  return READINGS.store_mode;
}

const std::string& line_in_slot(uint16_t position) {
  static const std::string kNoLine;
  if (position == 0 || position > READINGSCOUNT())
    return kNoLine;
  return slot(position).line;
}

const RREC& reading_in_slot(uint16_t position) {
  static const RREC kNoReading;
  if (position == 0 || position > READINGSCOUNT())
    return kNoReading;
  const StoredReading& stored = slot(position);
  if (stored.reading)
    return *stored.reading;
  if (READINGS.kept_slot != position) {
    PARSEINTORREC(READINGS.kept, stored.line, true);  // a dated line sets every field
    READINGS.kept_slot = position;
  }
  return READINGS.kept;
}

void clear_readings() {
  READINGS = DonorTable{};
}

Failure write_store(const std::string& LOCCODE) {
  const std::string store = store_file_name(LOCCODE);
  return failure_of(Attempt::kWrite, store,
                    write_file_durably(store, StorePieces(), READINGS.store_mode,
                                       tovstring::N2S(READINGSCOUNT()) + " readings"));
}

uint16_t FINDREADING(const std::string& DATE) {
  if (READINGSCOUNT() == 0)
    return 0;
  print_line("RC > 0");
  const uint16_t R = first_slot_not_after(DATE);
  if (R <= READINGSCOUNT()) {
    print_line({"We have a winner at position ", tovstring::N2S(R)});
    return R;
  }
  print_line("Well, no winner");
  return 0;
}

}  // namespace vantora
