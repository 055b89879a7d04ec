// The store loader on arbitrary file contents, written to a scratch directory.
//
// Whatever the file holds, the load succeeds, never fills past slot 1000, reports a damaged store
// exactly once and exactly when the count line is not digits only, passes 1000 or promises more
// lines than follow, and loads the lines that are there, in file order, each read as a dated line.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "globals.h"
#include "record.h"
#include "store.h"

namespace {

const std::string kCode = "FZ";

// Lines end at LF, CR or CR LF; a last line without an ending still counts.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      lines.push_back(line);
      line.clear();
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else {
      line += text[i];
    }
  }
  if (!line.empty())
    lines.push_back(line);
  return lines;
}

bool all_digits(const std::string& s) {
  if (s.empty())
    return false;
  for (char c : s) {
    if (c < '0' || c > '9')
      return false;
  }
  return true;
}

// The count line's value, saturated just past the table's size.
std::size_t count_value(const std::string& s) {
  std::size_t value = 0;
  for (char c : s) {
    value = value * 10 + static_cast<std::size_t>(c - '0');
    if (value > 1001)
      value = 1001;
  }
  return value;
}

// A scratch directory that the store is written to and loaded from. The fuzzer's own working
// directory is put back after each input: libFuzzer reads and writes its corpus by relative names.
class Scratch {
 public:
  Scratch() : home_(std::filesystem::current_path()) {
    const std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/vantora-fuzz-store-XXXXXX";
    FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
    path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  void enter() const { std::filesystem::current_path(path_); }
  void leave() const { std::filesystem::current_path(home_); }

 private:
  std::filesystem::path home_;
  std::filesystem::path path_;
};

void write_store(const std::string& content) {
  const std::string name = vantora::store_file_name(kCode);
  const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  FUZZ_CHECK(fd >= 0);
  FUZZ_CHECK(write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()));
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static Scratch scratch;
  static std::ostringstream trace;
  static std::streambuf* const stdout_buffer = std::cout.rdbuf(trace.rdbuf());
  (void)stdout_buffer;
  trace.str("");

  const std::string content(reinterpret_cast<const char*>(data), size);
  scratch.enter();
  write_store(content);
  vantora::clear_readings();
  vantora::DONORLOCCODE = kCode;
  FUZZ_CHECK(!vantora::READINI().failed());
  scratch.leave();
  std::cout.flush();

  const std::vector<std::string> lines = split_lines(content);
  const std::size_t following = lines.empty() ? 0 : lines.size() - 1;
  const bool count_readable = !lines.empty() && all_digits(lines[0]);
  const std::size_t counted = count_readable ? count_value(lines[0]) : 0;
  const bool damaged = !count_readable || counted > 1000 || following < counted;
  std::size_t expected = count_readable ? std::min(counted, following) : following;
  if (expected > 1000)
    expected = 1000;

  const std::string message = "Store file damaged: " + vantora::store_file_name(kCode) + "\n";
  FUZZ_CHECK(trace.str() == (damaged ? message : std::string()));
  FUZZ_CHECK(vantora::READINGSCOUNT() == expected);
  for (std::size_t slot = 1; slot <= expected; ++slot) {
    vantora::RREC want;
    vantora::INITRREC(want);
    vantora::PARSEINTORREC(want, lines[slot], true);
    FUZZ_CHECK(vantora::reading_in_slot(static_cast<uint16_t>(slot)) == want);
  }
  return 0;
}
