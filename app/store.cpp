#include "store.h"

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

// One slot of the donor table. A reading loaded from the store keeps the line it was stored as,
// which is exactly the line the store writes for it, and is read into a record only when it is
// used: a process run looks at one donor reading per observation, and a capture writes every other
// stored line back as it found it.
struct Slot {
  std::string date;               // the reading's RDT, the table's key
  std::string line;               // the line the store writes for the reading
  std::unique_ptr<RREC> reading;  // the reading as a record, once read or merged
};

// Element SLOT holds slot SLOT; element 0 stands for slot 0, which holds nothing.
std::vector<Slot> READINGS(1);

// The slots in use. READINGSCOUNT says the same to the rest of the program; the table's own size
// is what bounds every access to it.
uint16_t used_slots() {
  return static_cast<uint16_t>(READINGS.size() - 1);
}

Slot merged_slot(RREC&& RR) {
  Slot slot;
  slot.date = RR.RDT;
  slot.line = PARSEFROMRREC(RR);
  slot.reading = std::make_unique<RREC>(std::move(RR));
  return slot;
}

// The mode of the store as it was loaded: every rewrite of the run gives it back. Unknown when
// there was no store, so that a new one gets the default mode.
FileMode store_mode;

// The slot for a line of the store.
Slot loaded_slot(std::string&& line) {
  std::string_view date;
  Slot loaded;
  if (is_written_form(line, date)) {
    loaded.date = date;
    loaded.line = std::move(line);
  } else {
    // A line the store would not write as it stands (edited by hand, say) is read now, and
    // written back as the store writes its reading.
    RREC reading;
    PARSEINTORREC(reading, std::move(line), true);
    loaded = merged_slot(std::move(reading));
  }
  return loaded;
}

// The store's text, in one buffer of its exact size.
std::string store_content() {
  const uint16_t used = used_slots();
  std::string content = tovstring::N2S(used);
  content += '\n';
  std::size_t size = content.size();
  for (uint16_t slot = 1; slot <= used; ++slot)
    size += READINGS[slot].line.size() + 1;
  content.reserve(size);
  for (uint16_t slot = 1; slot <= used; ++slot) {
    content += READINGS[slot].line;
    content += '\n';
  }
  return content;
}

}  // namespace

std::string store_file_name(const std::string& code) {
  return "Vantora-" + code + ".ini";
}

bool READINI() {
  const std::string name = store_file_name(DONORLOCCODE);
  store_mode = {};
  // A link whose target is missing is a store that cannot be read (a share that is not mounted),
  // never an empty one: a capture would replace it by a store of one reading.
  EntryKind kind = EntryKind::kMissing;
  if (const IoStatus status = inspect_entry(name, kind, DanglingLink::kUnreadable); !status) {
    print_line("Cannot read " + name + ": " + status.reason);
    return false;
  }
  if (kind == EntryKind::kMissing)
    return true;
  // The lines are loaded as they are read, up to what the count line asks for and the table
  // holds; the others are only counted.
  clear_readings();
  std::size_t count = 0;
  bool count_readable = false;
  std::size_t lines = 0;
  const IoStatus status = read_lines(
      name,
      [&](std::size_t index, std::string&& line) {
        if (index == 0)
          count_readable = read_count(line, count);
        else
          READINGS.push_back(loaded_slot(std::move(line)));
        const std::size_t wanted = count_readable ? count : kMaxReadings;
        return index < wanted && index < kMaxReadings;
      },
      lines, &store_mode);
  if (!status) {
    clear_readings();
    print_line("Cannot read " + name + ": " + status.reason);
    return false;
  }
  // A damaged store still gives up the readings it holds, in file order; the next store write
  // repairs it.
  const std::size_t following = lines == 0 ? 0 : lines - 1;
  const bool damaged = !count_readable || count > kMaxReadings || following < count;
  if (damaged)
    print_line("Store file damaged: " + name);
  READINGSCOUNT = used_slots();
  return true;
}

void INSERTINFOORDERED(RREC RR) {
  uint16_t P = 1;
  while (P <= used_slots()) {
    if (READINGS[P].date == RR.RDT) {
      // A reading captured later wins over an earlier one of the same date and time.
      READINGS[P] = merged_slot(std::move(RR));
      return;
    }
    if (RR.RDT > READINGS[P].date)
      break;
    ++P;
  }
  if (P > kMaxReadings)
    return;  // older than every reading of a full table
  // Slots P.. move one further back; in a full table the oldest reading falls out.
  READINGS.insert(READINGS.begin() + P, merged_slot(std::move(RR)));
  if (READINGS.size() > kMaxReadings + 1u)
    READINGS.pop_back();
  READINGSCOUNT = used_slots();
}

const RREC& reading_in_slot(uint16_t SLOT) {
  static const RREC kNoReading;
  if (SLOT == 0 || SLOT > used_slots())
    return kNoReading;
  Slot& slot = READINGS[SLOT];
  if (!slot.reading) {
    slot.reading = std::make_unique<RREC>();
    PARSEINTORREC(*slot.reading, slot.line, true);
  }
  return *slot.reading;
}

void clear_readings() {
  READINGS.clear();
  READINGS.emplace_back();
  READINGSCOUNT = 0;
}

void GETINFO(const std::string& LOCCODE, const std::string& FILENAME) {
  print_line("FileName = " + FILENAME);
  EntryKind kind = EntryKind::kMissing;
  if (const IoStatus status = inspect_entry(FILENAME, kind); !status) {
    print_line("Cannot read " + FILENAME + ": " + status.reason);
    file_left_unhandled = true;
    return;
  }
  if (kind == EntryKind::kOther) {
    print_line("Not a regular file: " + FILENAME);
    file_left_unhandled = true;
    return;
  }
  if (kind == EntryKind::kMissing) {
    print_line("Source File not found");
  } else {
    std::string line;
    bool has_line = false;
    if (const IoStatus status = read_first_line(FILENAME, line, has_line); !status) {
      print_line("Cannot read " + FILENAME + ": " + status.reason);
      file_left_unhandled = true;
      return;
    }
    if (has_line) {
      RREC reading;
      INITRREC(reading);
      PARSEINTORREC(reading, std::move(line), true);
      INSERTINFOORDERED(std::move(reading));
    } else {
      print_line("Source file empty");
    }
  }
  // The store is written before the file is marked as captured: a crash in between leaves the
  // file waiting, and capturing it again replaces its reading in place.
  const std::string store = store_file_name(LOCCODE);
  if (const IoStatus status = write_file_durably(store, store_content(), store_mode); !status) {
    print_line("Cannot write " + store + ": " + status.reason);
    file_left_unhandled = true;
    return;
  }
  if (kind == EntryKind::kMissing)
    return;  // nothing left to rename
  if (const IoStatus status = rename_file(FILENAME, FILENAME + "t"); !status) {
    print_line("Cannot rename " + FILENAME + ": " + status.reason);
    file_left_unhandled = true;
  }
}

uint16_t FINDREADING(const std::string& DATE) {
  if (used_slots() == 0)
    return 0;
  print_line("RC > 0");
  for (uint16_t R = 1; R <= used_slots(); ++R) {
    if (DATE >= READINGS[R].date) {
      print_line("We have a winner at position " + tovstring::N2S(R));
      return R;
    }
  }
  print_line("Well, no winner");
  return 0;
}

}  // namespace vantora
