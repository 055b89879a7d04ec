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
// Every floor that handles a file keeps the month's journal as the jobs do: it opens it once, at
// its first record (O_RDWR | O_APPEND | O_CREAT), and reads its end back once (one pread of at
// most 64 KiB) to see that its last line is whole; a new journal is given its header, fsynced,
// and the directory fsynced. Each file gets a record of the size the jobs write for the
// backlog's files (about 890 bytes for process, 540 for inject and capture): a fixed text with the
// file's names and lines put in, no JSON work and no CRC. The floor's journal is named
// ".floor-CODE-YYYYMM.journal", so that the program's journal, in the year's directory that the
// runs share, never ends with a line of the floor's.
//
// The per-file floors then, for each waiting file, read it and write its successor (capture: the
// store, as large as the one read; process and inject: the observation line) through a temporary
// that is fsynced and renamed into place, fsync the directory, and rename (capture) or delete
// (process, inject) the waiting file, fsyncing the directory again. The file's record is appended
// in a write of its own and the journal fsynced before anything is renamed: before the store's
// temporary is written (capture), or once the output's temporary is durable (process, inject).
// Process and inject also read and delete the pending file with the first file, with one more
// directory fsync.
//
// The batched floors make the same work durable once per batch of kBatch files, and look for the
// pending file at every file as the per-file floors do (a pending file written while a job goes
// on goes to the next observation). Each batch's records go in one write:
//   capture: read every file of the batch, append the records, fsync the journal, write the
//            store's temporary once, fsync it, rename it, fsync the directory, rename every ".tx"
//            to ".txt", fsync the directory;
//   process, inject: read every file and write every output's temporary (the first file that
//            finds the pending file reads it and renames it to a hidden claim), append the
//            records, one syncfs (which makes the journal durable too), rename them all into
//            place, fsync the directory, delete every input (and the claim), fsync the directory.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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

// The month's journal, as a run keeps it: opened once, at the run's first record, for appending;
// its end read back once (one pread of at most 64 KiB) to see that its last line is whole; a new
// one given its header, fsynced, and its entry fsynced with the directory. The floor's journal
// has a name of its own, so that the year's directory, which the runs share, never holds a line
// of the floor's (its CRC is not computed) at the end of the program's journal.
class Journal {
 public:
  // The records name the run's start, and it names the month: the calendar of UTC worked out
  // from the seconds, as the program does, without the C library's, which reads the time zone.
  explicit Journal(const std::string& code) : code_(code) {
    const long long seconds = static_cast<long long>(std::time(nullptr));
    const long long days = seconds / 86400;
    const long long of_day = seconds % 86400;
    // Days since 1970-01-01 to a civil date, in eras of 400 years from 0000-03-01.
    const long long z = days + 719468;
    const long long era = z / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld%02lld", year, month);
    month_ = text;
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", year, month, day,
                  of_day / 3600, of_day / 60 % 60, of_day % 60);
    time_ = text;
  }
  ~Journal() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Journal(const Journal&) = delete;
  Journal& operator=(const Journal&) = delete;

  // Appends the records in one write.
  void append(const std::string& records) {
    if (fd_ < 0)
      open();
    if (::write(fd_, records.data(), records.size()) != static_cast<ssize_t>(records.size()))
      die("cannot write", name_);
  }
  void sync() {
    if (::fsync(fd_) != 0)
      die("cannot sync", name_);
  }

  // A record of the size the jobs write for a file of the backlog's: a fixed text with the
  // file's names, its line as read and the output's line put in, no JSON work beyond that (its
  // quotes are left as they are, and the CRC is not computed).
  void add_record(std::string& to, const std::string& kind, const std::string& name,
                  const std::string& line, const std::string& output_line) const {
    to += R"({"type":")";
    to += kind == "capture" ? "capture" : kind == "process" ? "process" : "inject-only";
    to += R"(","time":")" + time_ + R"(","file":")" + name + R"(","output":")" + name + "t" +
          R"(","raw":")" + line + R"(\u000a","size":)" + std::to_string(line.size() + 1) +
          R"(,"cut":0,"cut_crc":null,)";
    if (kind == "capture") {
      // The store's change: a reading pushed out, its line as long as the one captured.
      to += R"("outcome":"captured","line":")" + output_line + R"(","store":"Vantora-)" + code_ +
            R"(.ini","action":"pushed out","position":1,"displaced":")" + line;
    } else if (kind == "process") {
      // Four groups (TeM#RHM#BPM#WnM), a donor line as long as the observation's, and no
      // change, as for nine files in ten of the backlog's.
      to += R"("outcome":"written","donor":"YOW","donor_line":")" + line +
            R"(","donor_lag":30,"instructions":"TeM#RHM#BPM#WnM","preference":"O","groups":[)"
            R"({"label":"Te","letter":"M","argument":"","result":true,"value":"198"},)"
            R"({"label":"RH","letter":"M","argument":"","result":true,"value":"52"},)"
            R"({"label":"BP","letter":"M","argument":"","result":null,"value":"1000"},)"
            R"({"label":"Wn","letter":"M","argument":"","result":false,"value":"0"}],)"
            R"("skipped":null,"pending":null,"changes":[],)"
            R"("line":")" +
            output_line;
    } else {
      to += R"("outcome":"written","donor":null,"donor_line":null,"donor_lag":null,)"
            R"("instructions":null,"preference":"O","groups":[],"skipped":"inject-only",)"
            R"("pending":null,"changes":[],"line":")" +
            output_line;
    }
    to += R"(","crc":"00000000"})"
          "\n";
  }

 private:
  void open() {
    name_ = ".floor-" + code_ + "-" + month_ + ".journal";
    fd_ = ::open(name_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode))
      die("cannot open", name_);
    if (info.st_size == 0) {
      const std::string header = R"({"format":"vantora-journal","version":1,"station":")" + code_ +
                                 R"(","month":")" + month_ +
                                 R"(","crc":"00000000"})"
                                 "\n";
      if (::write(fd_, header.data(), header.size()) != static_cast<ssize_t>(header.size()))
        die("cannot write", name_);
      sync();
      sync_directory();
      return;
    }
    char tail[64 * 1024];
    const std::size_t n =
        std::min<std::size_t>(sizeof tail, static_cast<std::size_t>(info.st_size));
    if (::pread(fd_, tail, n, info.st_size - static_cast<off_t>(n)) != static_cast<ssize_t>(n) ||
        tail[n - 1] != '\n')
      die("cannot read the last line of", name_);
  }

  std::string code_;
  std::string name_;
  std::string month_;
  std::string time_;
  int fd_ = -1;
};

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
  Journal journal(code);
  std::string record;
  for (const std::string& name : waiting_files(code)) {
    const std::string line = read_first_line(name);
    // The record is durable before the store changes.
    record.clear();
    journal.add_record(record, "capture", name, line, line);
    journal.append(record);
    journal.sync();
    write_durably(store, content);
    rename_or_die(name, name + "t");
    sync_directory();
  }
  return 0;
}

// Process and inject (kind) differ only in the store that process reads first, and in their
// records.
int rewrite(const std::string& kind, const std::string& code) {
  const std::string pending = code + "-kelpending.txt";
  Journal journal(code);
  std::string record;
  for (const std::string& name : waiting_files(code)) {
    const std::string line = read_first_line(name);
    const bool has_pending = exists(pending);
    if (has_pending)
      read_first_line(pending);
    const std::string temporary = write_temporary(line + "\n", true);
    // The record is durable before the output takes its name and the input goes.
    record.clear();
    journal.add_record(record, kind, name, line, line);
    journal.append(record);
    journal.sync();
    rename_or_die(temporary, name + "t");
    sync_directory();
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
  Journal journal(code);
  std::string records;
  for (const std::vector<std::string>& batch : batches_of(waiting_files(code))) {
    records.clear();
    for (const std::string& name : batch) {
      const std::string line = read_first_line(name);
      journal.add_record(records, "capture", name, line, line);
    }
    // The batch's records are durable before the store changes: no syncfs to ride on.
    journal.append(records);
    journal.sync();
    write_durably(store, content);
    for (const std::string& name : batch)
      rename_or_die(name, name + "t");
    sync_directory();
  }
  return 0;
}

int batched_rewrite(const std::string& kind, const std::string& code) {
  const std::string pending = code + "-kelpending.txt";
  // The first file that finds the pending file takes it under a hidden name until its batch is
  // durable, as the jobs do, so the files after it look for the pending file in vain.
  const std::string claim = ".floor-claim";
  bool claimed = false;
  Journal journal(code);
  std::string records;
  for (const std::vector<std::string>& batch : batches_of(waiting_files(code))) {
    std::vector<std::string> temporaries;
    records.clear();
    for (const std::string& name : batch) {
      const std::string line = read_first_line(name);
      if (exists(pending)) {
        read_first_line(pending);
        rename_or_die(pending, claim);
        claimed = true;
      }
      temporaries.push_back(write_temporary(line + "\n", false));
      journal.add_record(records, kind, name, line, line);
    }
    // The batch's records, appended once its outputs are staged, are made durable by its syncfs.
    journal.append(records);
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
    return batched ? batched_rewrite(job, codes[0]) : rewrite(job, codes[0]);
  if (job == "process" && count == 2) {
    read_store(codes[1]);
    return batched ? batched_rewrite(job, codes[0]) : rewrite(job, codes[0]);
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
