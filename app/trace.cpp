#include "trace.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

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

void trace_to_standard_output() {
  to_descriptor = true;
}

void flush_trace() {
  if (first_error == 0)
    first_error = write_all(STDOUT_FILENO, held);
  held.clear();
}

void hold_trace(bool hold) {
  holding = hold;
}

std::string take_trace_lines() {
  // Copied out at its size: the held buffer keeps its room for the lines that follow.
  std::string lines = held;
  held.clear();
  return lines;
}

void put_trace_lines(const std::string& lines) {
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
  const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
  if (std::none_of(name.begin(), name.end(), control))
    return std::string(name);
  static constexpr char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  for (const unsigned char c : name) {
    if (c == '\n')
      shown += "\\n";
    else if (c == '\t')
      shown += "\\t";
    else if (c == '\r')
      shown += "\\r";
    else if (c == '\\')
      shown += "\\\\";
    else if (control(c))
      shown += {'\\', 'x', kHexDigits[c >> 4], kHexDigits[c & 15]};
    else
      shown += static_cast<char>(c);
  }
  return shown;
}

void print_error_line(std::string_view text) {
  std::string line = error_line_sign;
  line += ": ";
  line.append(text);
  line += '\n';
  static_cast<void>(write_all(STDERR_FILENO, line));
}

void sign_error_lines(std::string_view name) {
  error_line_sign = name;
}

}  // namespace vantora
