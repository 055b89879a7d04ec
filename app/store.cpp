#include "store.h"

#include <array>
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

// The line of each reading as the store writes it, kept beside the table so that a capture,
// which rewrites the whole store after every file, writes each reading out once rather than once
// per file. Only the routines here keep it in step with the table; it counts as valid only while
// they have and the table still holds as many readings, and is otherwise built again.
std::array<std::string, kMaxReadings + 1> stored_lines;
bool stored_lines_valid = false;
uint16_t stored_lines_count = 0;

bool stored_lines_in_step() {
  return stored_lines_valid && stored_lines_count == READINGSCOUNT;
}

// The store's text, in one buffer of its exact size: grown by doubling, a full store's text
// would pass the allocator's mapping threshold and cost fresh pages for every captured file.
std::string store_content() {
  if (!stored_lines_in_step()) {
    for (uint16_t slot = 1; slot <= READINGSCOUNT; ++slot)
      stored_lines[slot] = PARSEFROMRREC(READINGS[slot]);
    stored_lines_valid = true;
    stored_lines_count = READINGSCOUNT;
  }
  std::string content = tovstring::N2S(READINGSCOUNT);
  content += '\n';
  std::size_t size = content.size();
  for (uint16_t slot = 1; slot <= READINGSCOUNT; ++slot)
    size += stored_lines[slot].size() + 1;
  content.reserve(size);
  for (uint16_t slot = 1; slot <= READINGSCOUNT; ++slot) {
    content += stored_lines[slot];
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
  EntryKind kind = EntryKind::kMissing;
  if (const IoStatus status = inspect_entry(name, kind); !status) {
    print_line("Cannot read " + name + ": " + status.reason);
    return false;
  }
  if (kind == EntryKind::kMissing)
    return true;
  std::vector<std::string> lines;
  if (const IoStatus status = read_lines(name, lines); !status) {
    print_line("Cannot read " + name + ": " + status.reason);
    return false;
  }
  // A damaged store still gives up the readings it holds, in file order; the next store write
  // repairs it.
  std::size_t count = 0;
  const bool count_readable = !lines.empty() && read_count(lines[0], count);
  const std::size_t following = lines.empty() ? 0 : lines.size() - 1;
  std::size_t wanted = count_readable ? count : following;
  const bool damaged = !count_readable || count > kMaxReadings || following < count;
  if (damaged)
    print_line("Store file damaged: " + name);
  if (wanted > following)
    wanted = following;
  if (wanted > kMaxReadings)
    wanted = kMaxReadings;
  // A dated line assigns every field of the record, so the reader needs no fresh record first.
  for (std::size_t slot = 1; slot <= wanted; ++slot)
    PARSEINTORREC(READINGS[slot], std::move(lines[slot]), true);
  READINGSCOUNT = static_cast<uint16_t>(wanted);
  stored_lines_valid = false;
  return true;
}

void INSERTINFOORDERED(RREC RR) {
  const bool lines_in_step = stored_lines_in_step();
  stored_lines_valid = false;
  uint16_t P = 1;
  while (P <= READINGSCOUNT) {
    if (READINGS[P].RDT == RR.RDT) {
      // A reading captured later wins over an earlier one of the same date and time.
      READINGS[P] = std::move(RR);
      if (lines_in_step) {
        stored_lines[P] = PARSEFROMRREC(READINGS[P]);
        stored_lines_valid = true;
      }
      return;
    }
    if (RR.RDT > READINGS[P].RDT)
      break;
    ++P;
  }
  if (P > kMaxReadings) {
    stored_lines_valid = lines_in_step;
    return;  // older than every reading of a full table
  }
  // Shift slots P.. one further back; in a full table the oldest reading falls out.
  const uint16_t last = READINGSCOUNT < kMaxReadings ? READINGSCOUNT + 1 : kMaxReadings;
  for (uint16_t slot = last; slot > P; --slot)
    READINGS[slot] = std::move(READINGS[slot - 1]);
  READINGS[P] = std::move(RR);
  READINGSCOUNT = last;
  if (lines_in_step) {
    for (uint16_t slot = last; slot > P; --slot)
      stored_lines[slot] = std::move(stored_lines[slot - 1]);
    stored_lines[P] = PARSEFROMRREC(READINGS[P]);
    stored_lines_valid = true;
    stored_lines_count = READINGSCOUNT;
  }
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
  if (const IoStatus status = write_file_durably(store, store_content()); !status) {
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
  if (READINGSCOUNT == 0)
    return 0;
  print_line("RC > 0");
  for (uint16_t R = 1; R <= READINGSCOUNT; ++R) {
    if (DATE >= READINGS[R].RDT) {
      print_line("We have a winner at position " + tovstring::N2S(R));
      return R;
    }
  }
  print_line("Well, no winner");
  return 0;
}

}  // namespace vantora
