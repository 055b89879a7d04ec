#include "trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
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

}  // namespace

void print_line(std::string_view text) {
  if (!to_descriptor) {
    std::cout << text << '\n';
    return;
  }
  held.append(text);
  held += '\n';
  if (held.size() >= kHeldLimit && !holding)
    flush_trace();
}

void trace_to_standard_output() {
  std::cout.flush();
  to_descriptor = true;
}

void flush_trace() {
  if (!to_descriptor) {
    std::cout.flush();
    return;
  }
  const char* data = held.data();
  std::size_t left = held.size();
  while (left > 0 && first_error == 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, left);
    if (n < 0) {
      if (errno != EINTR)
        first_error = errno;
      continue;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  held.clear();
}

void hold_trace(bool hold) {
  holding = hold;
}

std::string take_trace_lines() {
  return std::exchange(held, std::string());
}

void put_trace_lines(const std::string& lines) {
  if (!to_descriptor) {
    std::cout << lines;
    return;
  }
  held += lines;
}

std::string trace_write_failure() {
  return first_error == 0 ? "" : std::strerror(first_error);
}

}  // namespace vantora
