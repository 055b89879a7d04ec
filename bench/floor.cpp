// The floor for the backlog benchmarks: a program that makes only the file-system calls a job
// cannot do without, in the same order and with the same bytes, and computes nothing. What Vantora
// costs beyond it is the price of its own work (parsing, merging, tracing).
//
//   vantora_floor capture CODE          as "Vantora -g CODE" in the working directory
//   vantora_floor process CODE DONOR    as "Vantora -p CODE DONOR ..." in the working directory
//
// Both lock the directory, list it once, read the store whole, then per waiting file read it,
// write its successor (capture: the store, as large as the one read; process: the observation
// line) through a temporary that is fsynced and renamed into place, fsync the directory, and rename
// (capture) or delete (process) the waiting file, fsyncing the directory again. The process floor
// also reads and deletes the pending file with the first file, as the job does.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const char* what, const std::string& name) {
  std::fprintf(stderr, "vantora_floor: %s %s: %s\n", what, name.c_str(), std::strerror(errno));
  std::exit(1);
}

std::string read_all(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    die("cannot open", name);
  std::string content;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0)
      die("cannot read", name);
    if (n == 0)
      break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

// An observation file holds one line: one read of a 64 KiB buffer gets it, as in the program.
std::string read_first_line(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    die("cannot open", name);
  char buffer[64 * 1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0)
    die("cannot read", name);
  ::close(fd);
  std::size_t end = 0;
  while (end < static_cast<std::size_t>(n) && buffer[end] != '\n' && buffer[end] != '\r')
    ++end;
  return std::string(buffer, end);
}

void sync_directory() {
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::fsync(dir) != 0)
    die("cannot sync", ".");
  ::close(dir);
}

void write_durably(const std::string& name, const std::string& content) {
  static unsigned counter = 0;
  const std::string temporary =
      ".floor-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    die("cannot create", temporary);
  if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
    die("cannot write", temporary);
  if (::fsync(fd) != 0)
    die("cannot sync", temporary);
  ::close(fd);
  if (::rename(temporary.c_str(), name.c_str()) != 0)
    die("cannot rename", temporary);
  sync_directory();
}

void lock_directory() {
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::flock(dir, LOCK_EX) != 0)
    die("cannot lock", ".");
  // Held until the process ends.
}

std::vector<std::string> waiting_files(const std::string& code) {
  const std::string prefix = code + "-Observations";
  std::vector<std::string> names;
  DIR* dir = ::opendir(".");
  if (dir == nullptr)
    die("cannot list", ".");
  while (const dirent* entry = ::readdir(dir)) {
    const std::size_t length = std::strlen(entry->d_name);
    if (length >= prefix.size() + 3 &&
        std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 &&
        std::strcmp(entry->d_name + length - 3, ".tx") == 0)
      names.emplace_back(entry->d_name, length);
  }
  ::closedir(dir);
  return names;
}

bool exists(const std::string& name) {
  struct stat info {};
  return ::stat(name.c_str(), &info) == 0;
}

int capture(const std::string& code) {
  lock_directory();
  const std::string store = "Vantora-" + code + ".ini";
  const std::string content = exists(store) ? read_all(store) : std::string("0\n");
  for (const std::string& name : waiting_files(code)) {
    read_first_line(name);
    write_durably(store, content);
    if (::rename(name.c_str(), (name + "t").c_str()) != 0)
      die("cannot rename", name);
    sync_directory();
  }
  return 0;
}

int process(const std::string& code, const std::string& donor) {
  lock_directory();
  const std::string store = "Vantora-" + donor + ".ini";
  if (exists(store))
    read_all(store);
  const std::string pending = code + "-kelpending.txt";
  for (const std::string& name : waiting_files(code)) {
    const std::string line = read_first_line(name);
    const bool has_pending = exists(pending);
    if (has_pending)
      read_first_line(pending);
    write_durably(name + "t", line + "\n");
    if (::unlink(name.c_str()) != 0)
      die("cannot delete", name);
    sync_directory();
    if (has_pending) {
      if (::unlink(pending.c_str()) != 0)
        die("cannot delete", pending);
      sync_directory();
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "capture") == 0)
    return capture(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "process") == 0)
    return process(argv[2], argv[3]);
  std::fprintf(stderr, "usage: vantora_floor capture CODE | process CODE DONOR\n");
  return 2;
}
