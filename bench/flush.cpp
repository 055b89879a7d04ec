// Compares the ways of making a batch of small files durable on the working directory's file
// system, on a quiet file system and on one where another process keeps data unwritten:
//   - one syncfs (it writes back every dirty file of the file system, the other process's too);
//   - an fsync of each file, then one fsync of the directory;
//   - a writeout-only sync_file_range of each file as it is written, then an fsync of each file
//     and of the directory (the fsyncs find the data on its way and carry the device flush);
//   - a writeout-only sync_file_range of each file, then one fsync (of the last file) and one of
//     the directory: the way large version-control systems flush many small files. Shown for its
//     cost only: no interface promises that one file's fsync makes another file's data and size
//     durable.
//
//   vantora_flush FILES ROUNDS [BUSY_MIB]
//
// Each round writes FILES new files of one observation line each, then flushes them one way; the
// ways take turns, and the files are deleted (and that made durable) between rounds. With
// BUSY_MIB, a child process first writes that many MiB to a file of the directory without ever
// flushing it, then keeps rewriting it, so that the file system always holds that much dirty data
// of another program; the first round starts only once it is written. Prints the median, lowest
// and highest time of each way's flush, in milliseconds.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

const char kLine[] =
    "2019-07-14 12:00,\"Partly Cloudy\",255,1013,U,163,57,24,240,17,30,303,nil,3,0,12,mm\n";
const char kBusyName[] = ".flush-busy.dat";

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "vantora_flush: %s: %s\n", what, std::strerror(errno));
  std::exit(1);
}

void check(bool ok, const char* what) {
  if (!ok)
    die(what);
}

std::string name_of(std::size_t i) {
  return ".flush-" + std::to_string(i) + ".tmp";
}

// Writes the files and leaves them open; with writeout, starts each file's write-back at once.
std::vector<int> write_files(std::size_t count, bool writeout) {
  std::vector<int> fds;
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = ::open(name_of(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    check(fd >= 0, "cannot create a file");
    check(::write(fd, kLine, sizeof kLine - 1) == static_cast<ssize_t>(sizeof kLine - 1),
          "cannot write a file");
    if (writeout)
      check(::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) == 0, "cannot start a write-back");
    fds.push_back(fd);
  }
  return fds;
}

void sync_directory(int dir) {
  check(::fsync(dir) == 0, "cannot sync the directory");
}

void close_all(const std::vector<int>& fds) {
  for (const int fd : fds)
    ::close(fd);
}

void sync_each(const std::vector<int>& fds) {
  for (const int fd : fds)
    check(::fsync(fd) == 0, "cannot sync a file");
}

struct Way {
  const char* name;
  bool writeout;                                      // sync_file_range as each file is written
  std::function<void(int, std::vector<int>&)> flush;  // timed
  std::vector<double> times;
};

void report(const Way& way) {
  std::vector<double> times = way.times;
  std::sort(times.begin(), times.end());
  std::printf("%-44s median %9.3f ms   lowest %9.3f ms   highest %9.3f ms\n", way.name,
              times[times.size() / 2], times.front(), times.back());
}

// The other program: writes mib MiB without flushing, tells the parent through ready, and keeps
// rewriting the file until it is killed.
pid_t start_busy_writer(std::size_t mib) {
  int ready[2];
  check(::pipe(ready) == 0, "cannot make a pipe");
  const pid_t pid = ::fork();
  check(pid >= 0, "cannot fork");
  if (pid == 0) {
    ::close(ready[0]);
    const int fd = ::open(kBusyName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    check(fd >= 0, "cannot create the busy file");
    std::vector<char> block(1 << 20, 'x');
    for (bool told = false;; told = true) {
      for (std::size_t i = 0; i < mib; ++i) {
        block[0] = static_cast<char>(block[0] + 1);
        check(::pwrite(fd, block.data(), block.size(), static_cast<off_t>(i << 20)) ==
                  static_cast<ssize_t>(block.size()),
              "cannot write the busy file");
      }
      if (!told) {
        check(::write(ready[1], "r", 1) == 1, "cannot tell the parent");
        ::close(ready[1]);
      }
    }
  }
  ::close(ready[1]);
  char c = 0;
  check(::read(ready[0], &c, 1) == 1, "the busy writer stopped");
  ::close(ready[0]);
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: vantora_flush FILES ROUNDS [BUSY_MIB]\n");
    return 2;
  }
  const std::size_t files = std::strtoul(argv[1], nullptr, 10);
  const int rounds = std::atoi(argv[2]);
  const std::size_t busy_mib = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 0;
  check(files > 0 && rounds > 0, "FILES and ROUNDS must be positive");
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(dir >= 0, "cannot open the directory");
  const pid_t busy = busy_mib > 0 ? start_busy_writer(busy_mib) : 0;
  std::vector<Way> ways{
      {"one syncfs",
       false,
       [](int d, std::vector<int>&) { check(::syncfs(d) == 0, "cannot sync the file system"); },
       {}},
      {"fsync each, then the directory",
       false,
       [](int d, std::vector<int>& fds) {
         sync_each(fds);
         sync_directory(d);
       },
       {}},
      {"writeout each, fsync each, the directory",
       true,
       [](int d, std::vector<int>& fds) {
         sync_each(fds);
         sync_directory(d);
       },
       {}},
      {"writeout each, one fsync, the directory",
       true,
       [](int d, std::vector<int>& fds) {
         check(::fsync(fds.back()) == 0, "cannot sync a file");
         sync_directory(d);
       },
       {}},
  };
  for (int round = 0; round < rounds * static_cast<int>(ways.size()); ++round) {
    Way& way = ways[static_cast<std::size_t>(round) % ways.size()];
    // Quiet: start each round from a clean file system. Busy: only the own files are clean.
    if (busy == 0)
      check(::syncfs(dir) == 0, "cannot sync the file system");
    // The files are written before the clock starts, as a job computes and writes its batch
    // before it flushes; the writeout ways start their write-back as they write.
    std::vector<int> fds = write_files(files, way.writeout);
    const auto start = std::chrono::steady_clock::now();
    way.flush(dir, fds);
    way.times.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count());
    close_all(fds);
    for (std::size_t i = 0; i < files; ++i)
      check(::unlink(name_of(i).c_str()) == 0, "cannot delete a file");
    sync_directory(dir);
  }
  if (busy != 0) {
    ::kill(busy, SIGKILL);
    ::waitpid(busy, nullptr, 0);
    ::unlink(kBusyName);
  }
  std::printf("%zu files, %d rounds each, %s\n", files, rounds,
              busy_mib > 0
                  ? (std::to_string(busy_mib) + " MiB of another program's dirty data").c_str()
                  : "quiet file system");
  for (const Way& way : ways)
    report(way);
  return 0;
}
