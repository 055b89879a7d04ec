#include "trace.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <streambuf>

namespace vantora {

namespace {

// A stream buffer on standard output that writes with write(2). After the first failed write the
// trace is dropped: the run goes on, and its end reports the failure.
class StandardOutputBuffer : public std::streambuf {
 public:
  StandardOutputBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }

  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override {
    write_out();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override {
    write_out();
    return 0;
  }

 private:
  void write_out() {
    const char* data = pbase();
    std::size_t left = static_cast<std::size_t>(pptr() - pbase());
    while (left > 0 && error_ == 0) {
      const ssize_t n = ::write(STDOUT_FILENO, data, left);
      if (n < 0) {
        if (errno != EINTR)
          error_ = errno;
        continue;
      }
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    setp(buffer_, buffer_ + sizeof buffer_);
  }

  char buffer_[16 * 1024];
  int error_ = 0;
};

StandardOutputBuffer* program_buffer = nullptr;

}  // namespace

void print_line(std::string_view text) {
  std::cout << text << '\n';
}

void trace_to_standard_output() {
  // Never destroyed: std::cout is flushed once more after every static object has gone.
  program_buffer = new StandardOutputBuffer;
  std::cout.rdbuf(program_buffer);
}

void flush_trace() {
  std::cout.flush();
}

std::string trace_write_failure() {
  if (program_buffer == nullptr || program_buffer->error() == 0)
    return "";
  return std::strerror(program_buffer->error());
}

}  // namespace vantora
