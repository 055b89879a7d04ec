// Compares the two ways of making a batch of small files durable on the working directory's file
// system: one syncfs, or an fsync of each file followed by one fsync of the directory.
//
//   vantora_flush FILES ROUNDS
//
// Each round writes FILES new files of one observation line each, then flushes them one way; the
// two ways take turns, and the files are deleted (and that made durable) between rounds. Prints
// the median, lowest and highest time of each way's flush, in milliseconds.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kLine[] =
    "2019-07-14 12:00,\"Partly Cloudy\",255,1013,U,163,57,24,240,17,30,303,nil,3,0,12,mm\n";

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

// Writes the files and leaves them open.
std::vector<int> write_files(std::size_t count) {
  std::vector<int> fds;
  for (std::size_t i = 0; i < count; ++i) {
    const int fd = ::open(name_of(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    check(fd >= 0, "cannot create a file");
    check(::write(fd, kLine, sizeof kLine - 1) == static_cast<ssize_t>(sizeof kLine - 1),
          "cannot write a file");
    fds.push_back(fd);
  }
  return fds;
}

void sync_directory(int dir) {
  check(::fsync(dir) == 0, "cannot sync the directory");
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

double flush_by_syncfs(int dir, std::vector<int>& fds) {
  for (const int fd : fds)
    ::close(fd);
  const auto start = std::chrono::steady_clock::now();
  check(::syncfs(dir) == 0, "cannot sync the file system");
  return milliseconds_since(start);
}

double flush_by_fsync(int dir, std::vector<int>& fds) {
  const auto start = std::chrono::steady_clock::now();
  for (const int fd : fds)
    check(::fsync(fd) == 0, "cannot sync a file");
  sync_directory(dir);
  const double elapsed = milliseconds_since(start);
  for (const int fd : fds)
    ::close(fd);
  return elapsed;
}

void report(const char* way, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%-32s median %8.3f ms   lowest %8.3f ms   highest %8.3f ms\n", way,
              times[times.size() / 2], times.front(), times.back());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vantora_flush FILES ROUNDS\n");
    return 2;
  }
  const std::size_t files = std::strtoul(argv[1], nullptr, 10);
  const int rounds = std::atoi(argv[2]);
  check(files > 0 && rounds > 0, "FILES and ROUNDS must be positive");
  const int dir = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(dir >= 0, "cannot open the directory");
  std::vector<double> by_syncfs;
  std::vector<double> by_fsync;
  for (int round = 0; round < 2 * rounds; ++round) {
    // Start each round from a clean file system.
    check(::syncfs(dir) == 0, "cannot sync the file system");
    std::vector<int> fds = write_files(files);
    if (round % 2 == 0)
      by_syncfs.push_back(flush_by_syncfs(dir, fds));
    else
      by_fsync.push_back(flush_by_fsync(dir, fds));
    for (std::size_t i = 0; i < files; ++i)
      check(::unlink(name_of(i).c_str()) == 0, "cannot delete a file");
    sync_directory(dir);
  }
  std::printf("%zu files, %d rounds each\n", files, rounds);
  report("one syncfs", by_syncfs);
  report("fsync each, then the directory", by_fsync);
  return 0;
}
