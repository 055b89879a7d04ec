#include "trace.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "text_controls.h"

namespace vantora {

namespace {

// Set once main has sent the trace to standard output's descriptor.
bool to_descriptor = false;
// Lines not yet written out.
std::string held;
// The first failed write; after it the trace is dropped, the run goes on, and its end reports it.
int first_error = 0;
// Written out at this size even within a file, so that the trace holds bounded memory, unless
// a batch holds it.
constexpr std::size_t kHeldLimit = 64 * 1024;
bool holding = false;
// The program's name at the head of each line on standard error.
std::string error_line_sign = "Vantora";

// Writes all of text to the descriptor, going on after interruptions and short writes. Returns 0,
// or the errno of the write that failed.
int write_all(int descriptor, std::string_view text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(descriptor, data, left);
    if (n < 0) {
      if (errno != EINTR)
        return errno;
      continue;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The output kept while keep_output holds it: each write as a record (the descriptor's byte, the
// length in eight bytes, the bytes), in an anonymous memory file that the system may page out, so
// a large backlog's trace costs the program no heap; in memory only where no such file can be
// made or written.
struct KeptOutput {
  bool keeping = false;
  int file = -1;
  std::uint64_t file_size = 0;
  std::string in_memory;  // the records after the file's
};
KeptOutput kept;

void append_record(std::string& records, int descriptor, std::string_view text) {
  records += static_cast<char>(descriptor);
  const std::uint64_t size = text.size();
  for (int shift = 0; shift < 64; shift += 8)
    records += static_cast<char>((size >> shift) & 0xff);
  records.append(text);
}

void keep_record(int descriptor, std::string_view text) {
  if (kept.file >= 0 && kept.in_memory.empty()) {
    std::string record;
    append_record(record, descriptor, text);
    if (write_all(kept.file, record) == 0) {
      kept.file_size += record.size();
      return;
    }
    // What a failed write left of the record is cut off when the file is read back.
  }
  append_record(kept.in_memory, descriptor, text);
}

// Writes text to descriptor, or keeps it while output is kept. For standard output, a failed
// write is the trace's first error.
void emit(int descriptor, std::string_view text) {
  if (kept.keeping) {
    keep_record(descriptor, text);
    return;
  }
  if (descriptor != STDOUT_FILENO) {
    static_cast<void>(write_all(descriptor, text));
    return;
  }
  if (first_error == 0)
    first_error = write_all(STDOUT_FILENO, text);
}

// Writes out the whole records at the start of records (as append_record makes them), in order,
// and returns how many bytes they take; a record cut off is left.
std::size_t emit_records(std::string_view records) {
  std::size_t done = 0;
  while (records.size() - done >= 9) {
    std::uint64_t size = 0;
    for (int i = 0; i < 8; ++i)
      size |= std::uint64_t{static_cast<unsigned char>(records[done + 1 + i])} << (8 * i);
    if (records.size() - done - 9 < size)
      break;
    emit(static_cast<unsigned char>(records[done]),
         records.substr(done + 9, static_cast<std::size_t>(size)));
    done += 9 + static_cast<std::size_t>(size);
  }
  return done;
}

// Writes out the records of the kept file, a piece at a time.
void emit_kept_file() {
  constexpr std::size_t kPiece = 64 * 1024;
  std::string records;
  std::uint64_t offset = 0;
  while (offset < kept.file_size) {
    const std::size_t old_size = records.size();
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, kept.file_size - offset));
    records.resize(old_size + piece);
    const ssize_t n =
        ::pread(kept.file, records.data() + old_size, piece, static_cast<off_t>(offset));
    records.resize(old_size + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    offset += static_cast<std::uint64_t>(n);
    records.erase(0, emit_records(records));
  }
}

// Each byte of piece as \xHH, in lower case.
void append_hex_bytes(std::string& out, std::string_view piece) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  for (const char c : piece) {
    const auto byte = static_cast<unsigned char>(c);
    out += {'\\', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 15]};
  }
}

}  // namespace

void print_line(std::string_view text) {
  if (!to_descriptor) {
    print_line_before_set_up(text);
    return;
  }
  held.append(text);
  held += '\n';
  if (held.size() >= kHeldLimit && !holding)
    flush_trace();
}

void print_line(std::initializer_list<std::string_view> pieces) {
  if (!to_descriptor) {
    std::string text;
    for (const std::string_view piece : pieces)
      text.append(piece);
    print_line_before_set_up(text);
    return;
  }
  for (const std::string_view piece : pieces)
    held.append(piece);
  held += '\n';
  if (held.size() >= kHeldLimit && !holding)
    flush_trace();
}

void print_lines(std::string_view lines) {
  if (!to_descriptor) {
    put_trace_lines(lines);
    return;
  }
  held.append(lines);
  if (held.size() >= kHeldLimit && !holding)
    flush_trace();
}

void trace_to_standard_output() {
  to_descriptor = true;
}

void flush_trace() {
  if (!held.empty())
    emit(STDOUT_FILENO, held);
  held.clear();
}

void keep_output(bool keep) {
  if (keep == kept.keeping)
    return;
  if (keep) {
    kept.keeping = true;
    kept.file = ::memfd_create("vantora-output", MFD_CLOEXEC);
    return;
  }
  kept.keeping = false;
  if (kept.file >= 0) {
    emit_kept_file();
    ::close(kept.file);
  }
  emit_records(kept.in_memory);
  kept = KeptOutput{};
}

void hold_trace(bool hold) {
  holding = hold;
}

void take_trace_lines(std::string& into) {
  // Copied out: the held buffer keeps its room for the lines that follow.
  into += held;
  held.clear();
}

void put_trace_lines(std::string_view lines) {
  if (!to_descriptor) {
    // Each line ends with its line feed.
    std::string_view rest = lines;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      print_line_before_set_up(rest.substr(0, end));
      rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return;
  }
  held += lines;
}

std::string trace_write_failure() {
  return first_error == 0 ? "" : std::strerror(first_error);
}

std::string shown_name(std::string_view name) {
  if (!holds_control(name))
    return std::string(name);
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t length = utf8_sequence(name, at);
    const std::string_view piece = name.substr(at, std::max<std::size_t>(length, 1));
    at += piece.size();
    const auto c = static_cast<unsigned char>(piece[0]);
    if (c == '\n')
      shown += "\\n";
    else if (c == '\t')
      shown += "\\t";
    else if (c == '\r')
      shown += "\\r";
    else if (c == '\\')
      shown += "\\\\";
    else if (is_control_character(piece, 0, length))
      append_hex_bytes(shown, piece);
    else
      shown += piece;
  }
  return shown;
}

void print_error_line(std::string_view text) {
  std::string line = error_line_sign;
  line += ": ";
  line.append(text);
  line += '\n';
  emit(STDERR_FILENO, line);
}

void sign_error_lines(std::string_view name) {
  error_line_sign = name;
}

}  // namespace vantora
