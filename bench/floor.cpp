// The floors for the backlog benchmarks: programs that make only the file-system calls a job
// cannot do without, with the same bytes, and compute nothing. What Vantora costs beyond a floor is
// the price of its own work (parsing, merging, tracing) and of its own calls.
//
//   vantora_floor [batched] capture CODE          as "Vantora -g CODE" in the working directory
//   vantora_floor [batched] process CODE DONOR    as "Vantora -p CODE DONOR ..."
//   vantora_floor [batched] inject CODE           as "Vantora -ps CODE"
//
// Every floor locks the directory, lists it once and reads the store whole (capture, process).
// Every file it reads it first examines through the open descriptor, as the jobs do: only a
// regular file is read, and an output takes the owner and mode of the file it succeeds.
//
// The per-file floors then, for each waiting file, read it and write its successor (capture: the
// store, as large as the one read; process and inject: the observation line) through a temporary
// that is fsynced and renamed into place, fsync the directory, and rename (capture) or delete
// (process, inject) the waiting file, fsyncing the directory again. Process and inject also read
// and delete the pending file with the first file, with one more directory fsync.
//
// The batched floors make the same work durable once per batch of kBatch files, and look for the
// pending file at every file as the per-file floors do (a pending file written while a job goes
// on goes to the next observation):
//   capture: read every file of the batch, write the store's temporary once, fsync it, rename it,
//            fsync the directory, rename every ".tx" to ".txt", fsync the directory;
//   process, inject: read every file and write every output's temporary (the first file that
//            finds the pending file reads it and renames it to a hidden claim), one syncfs,
//            rename them all into place, fsync the directory, delete every input (and the
//            claim), fsync the directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

// Opens name for reading, a regular file only.
int open_regular(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    die("cannot open", name);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    die("not a regular file:", name);
  return fd;
}

std::string read_all(const std::string& name) {
  const int fd = open_regular(name);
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
  const int fd = open_regular(name);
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

// Writes content to a fresh temporary, fsynced first when `sync` is set; returns its name.
std::string write_temporary(const std::string& content, bool sync) {
  static unsigned counter = 0;
  const std::string temporary =
      ".floor-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    die("cannot create", temporary);
  if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
    die("cannot write", temporary);
  if (sync && ::fsync(fd) != 0)
    die("cannot sync", temporary);
  ::close(fd);
  return temporary;
}

void rename_or_die(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0)
    die("cannot rename", from);
}

void unlink_or_die(const std::string& name) {
  if (::unlink(name.c_str()) != 0)
    die("cannot delete", name);
}

void write_durably(const std::string& name, const std::string& content) {
  rename_or_die(write_temporary(content, true), name);
  sync_directory();
}

// Flushes everything written on the working directory's file system.
void sync_file_system() {
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || ::syncfs(dir) != 0)
    die("cannot sync the file system of", ".");
  ::close(dir);
}

// Files per batch in the batched floors.
constexpr std::size_t kBatch = 256;

void lock_directory() {
  // The jobs' lock: a hidden file of the directory's own, kept for good.
  const int lock = ::open(".vantora.lock", O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
    die("cannot lock", ".vantora.lock");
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

std::string read_store(const std::string& code) {
  const std::string store = "Vantora-" + code + ".ini";
  return exists(store) ? read_all(store) : std::string("0\n");
}

int capture(const std::string& code) {
  const std::string store = "Vantora-" + code + ".ini";
  const std::string content = read_store(code);
  for (const std::string& name : waiting_files(code)) {
    read_first_line(name);
    write_durably(store, content);
    rename_or_die(name, name + "t");
    sync_directory();
  }
  return 0;
}

// Process and inject differ only in the store that process reads first.
int rewrite(const std::string& code) {
  const std::string pending = code + "-kelpending.txt";
  for (const std::string& name : waiting_files(code)) {
    const std::string line = read_first_line(name);
    const bool has_pending = exists(pending);
    if (has_pending)
      read_first_line(pending);
    write_durably(name + "t", line + "\n");
    unlink_or_die(name);
    sync_directory();
    if (has_pending) {
      unlink_or_die(pending);
      sync_directory();
    }
  }
  return 0;
}

// The waiting files in batches of at most kBatch, in listing order.
std::vector<std::vector<std::string>> batches_of(const std::vector<std::string>& names) {
  std::vector<std::vector<std::string>> batches;
  for (std::size_t first = 0; first < names.size(); first += kBatch)
    batches.emplace_back(
        names.begin() + static_cast<std::ptrdiff_t>(first),
        names.begin() + static_cast<std::ptrdiff_t>(std::min(names.size(), first + kBatch)));
  return batches;
}

int batched_capture(const std::string& code) {
  const std::string store = "Vantora-" + code + ".ini";
  const std::string content = read_store(code);
  for (const std::vector<std::string>& batch : batches_of(waiting_files(code))) {
    for (const std::string& name : batch)
      read_first_line(name);
    write_durably(store, content);
    for (const std::string& name : batch)
      rename_or_die(name, name + "t");
    sync_directory();
  }
  return 0;
}

int batched_rewrite(const std::string& code) {
  const std::string pending = code + "-kelpending.txt";
  // The first file that finds the pending file takes it under a hidden name until its batch is
  // durable, as the jobs do, so the files after it look for the pending file in vain.
  const std::string claim = ".floor-claim";
  bool claimed = false;
  for (const std::vector<std::string>& batch : batches_of(waiting_files(code))) {
    std::vector<std::string> temporaries;
    for (const std::string& name : batch) {
      const std::string line = read_first_line(name);
      if (exists(pending)) {
        read_first_line(pending);
        rename_or_die(pending, claim);
        claimed = true;
      }
      temporaries.push_back(write_temporary(line + "\n", false));
    }
    sync_file_system();
    for (std::size_t i = 0; i < batch.size(); ++i)
      rename_or_die(temporaries[i], batch[i] + "t");
    sync_directory();
    for (const std::string& name : batch)
      unlink_or_die(name);
    if (claimed) {
      unlink_or_die(claim);
      claimed = false;
    }
    sync_directory();
  }
  return 0;
}

int floor_of(bool batched, const std::string& job, char** codes, int count) {
  const bool known =
      (job == "capture" || job == "inject") ? count == 1 : job == "process" && count == 2;
  if (known)
    lock_directory();
  if (job == "capture" && count == 1)
    return batched ? batched_capture(codes[0]) : capture(codes[0]);
  if (job == "inject" && count == 1)
    return batched ? batched_rewrite(codes[0]) : rewrite(codes[0]);
  if (job == "process" && count == 2) {
    read_store(codes[1]);
    return batched ? batched_rewrite(codes[0]) : rewrite(codes[0]);
  }
  std::fprintf(stderr,
               "usage: vantora_floor [batched] capture CODE | process CODE DONOR | inject CODE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const bool batched = argc > 1 && std::strcmp(argv[1], "batched") == 0;
  const int job = batched ? 2 : 1;
  if (argc <= job)
    return floor_of(batched, "", nullptr, 0);
  return floor_of(batched, argv[job], argv + job + 1, argc - job - 1);
}
