/*
 * Makes scratch directories, starts the built programs in them as child processes, and returns
 * exit status, output and directory contents for tests to compare. run_in joins start_in, which
 * forks and prepares the child, to wait_for, which reaps it or kills its process group at the time
 * limit; the output passes through files in a second scratch directory. An unprivileged run under
 * root needs two things together: the ids dropped in the child and a ReachableCopy of the program.
 * Snapshots leave out the run lock and the journals. The Scoped and Capture classes alter state of
 * the whole process and restore it when destroyed.
 */
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include "journal_format.h"

#ifndef VANTORA_BINARY
#error "VANTORA_BINARY must name the built program"
#endif
#ifndef VANTORA_STATUS_BINARY
#error "VANTORA_STATUS_BINARY must name the built vantora-status"
#endif
#ifndef VANTORA_JOURNAL_BINARY
#error "VANTORA_JOURNAL_BINARY must name the built vantora-journal"
#endif
#ifndef VANTORA_DRY_RUN_BINARY
#error "VANTORA_DRY_RUN_BINARY must name the built vantora-dry-run"
#endif

namespace vantora::test_support {

namespace {

// The uid and gid of nobody on Debian.
constexpr uid_t kUnprivilegedId = 65534;

// In a forked child: gives up root, so that permission bits apply. False when that failed.
bool drop_privileges() {
  // An ordinary user is already subject to permission bits and has nothing to give up.
  if (geteuid() != 0)
    return true;
  // The order matters: once setuid has succeeded the process may no longer change its groups, so
  // the uid goes last.
  return setgroups(0, nullptr) == 0 && setgid(kUnprivilegedId) == 0 && setuid(kUnprivilegedId) == 0;
}

// The unprivileged user cannot reach a program built under a private directory (a fresh clone in
// a folder only root may enter), so as root it runs a copy kept in a scratch directory that
// everybody may enter; the copy is removed when the tests end.
class ReachableCopy {
 public:
  ReachableCopy(const std::string& binary, const std::string& name) {
    // The caller's own user can reach the build as it is. dir_ stays empty, which tells the
    // destructor that there is nothing to remove.
    if (geteuid() != 0) {
      path_ = binary;
      return;
    }
    // mkdtemp writes the final name over the XXXXXX in place, hence a string of its own to write
    // into.
    std::string dir = (fs::temp_directory_path() / "vantora-bin-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    dir_ = dir;
    path_ = (dir_ / name).string();
    fs::copy_file(binary, path_);
    const fs::perms everybody = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
    // mkdtemp makes the directory for its owner alone (0700); the other user needs at least the
    // right to enter it.
    fs::permissions(dir_, everybody);
    fs::permissions(path_, everybody);
  }
  ~ReachableCopy() {
    std::error_code ec;
    // An empty dir_ means that path_ is the build itself. The error code keeps a failed removal
    // from throwing out of a destructor.
    if (!dir_.empty())
      fs::remove_all(dir_, ec);
  }
  // Two objects with one directory would remove it while the other still hands out its path.
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;

  const std::string& path() const { return path_; }

 private:
  fs::path dir_;
  std::string path_;
};

// Makes content fit for a failure message: the first 160 bytes, with a line feed as \n and other
// unprintable bytes in hex, 0x1b as \x1b. The bytes are taken as unsigned, so that c >> 4 stays
// within 0 to 15 and indexes the digits.
std::string shown(const std::string& content) {
  std::string s;
  for (unsigned char c : content.substr(0, 160)) {
    if (c == '\n')
      s += "\\n";
    else if (c < 32 || c > 126)
      s += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    else
      s += static_cast<char>(c);
  }
  return content.size() > 160 ? s + "..." : s;
}

// In a forked child: limits resource to wanted, or to the hard limit the process inherited when
// that is lower (a limit set for the whole test run, ulimit -v or a unit's LimitAS=). No limit
// asked for leaves the inherited one as it is.
bool limit(int resource, rlim_t wanted) {
  if (wanted == RLIM_INFINITY)
    return true;
  rlimit inherited{};
  if (getrlimit(resource, &inherited) != 0)
    return false;
  // The lower of the two: with 512 MB wanted and a hard limit of 256 MB the child gets 256 MB,
  // where asking for more would fail without privilege.
  const rlim_t value =
      inherited.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, inherited.rlim_max);
  // Soft and hard limit alike, so that an ordinary program cannot raise its soft limit again.
  const rlimit set{value, value};
  return setrlimit(resource, &set) == 0;
}

}  // namespace

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "vantora-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  // Restore permissions a test may have taken away so that everything can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Runs before increment steps down into the directory, which needs these permissions. Links
    // are passed over because changing permissions follows them and would reach outside the
    // scratch directory.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  // The iterator visits what is inside path_, never path_ itself.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

namespace {

// Writes a file as it stands when a run comes to it: written a while ago.
void write_file(const fs::path& file, const std::string& content) {
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    // A failed open shows here too, since the stream is then already in a failed state.
    if (!out.flush())
      throw std::runtime_error("cannot write " + file.string());
  }
  // Comes after the block that closes the stream; a write at closing would set the time to now
  // again.
  date_file(file, kWrittenSecondsAgo);
}

}  // namespace

// Throws on failure, so a test cannot go on with a wrong date. Negative seconds date the file
// ahead.
void date_file(const fs::path& file, int seconds_ago) {
  std::error_code error;
  fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::seconds(seconds_ago),
                      error);
  if (error)
    throw std::runtime_error("cannot date " + file.string() + ": " + error.message());
}

void ScratchDir::write(const std::string& name, const std::string& content) const {
  write_file(path_ / name, content);
}

// A missing file reads as "<missing>", which tells it apart from an empty one; file_bytes gives an
// empty string for both.
std::string ScratchDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  if (!in)
    return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Looks at the entry itself, so a link whose target is gone still exists.
bool ScratchDir::exists(const std::string& name) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path_ / name, ec));
}

// Only an empty regular file of that name qualifies. A link, a FIFO or a lock file with bytes in
// it still shows in snapshots and names.
bool is_run_lock(const fs::directory_entry& entry) {
  std::error_code ec;
  return entry.path().filename() == kLockFileName &&
         fs::is_regular_file(fs::symlink_status(entry.path(), ec)) &&
         fs::file_size(entry.path(), ec) == 0;
}

bool is_run_journal(const fs::directory_entry& entry) {
  std::error_code ec;
  const std::string name = entry.path().filename().string();
  return name.starts_with("Vantora-") && name.ends_with(".journal") &&
         fs::is_regular_file(fs::symlink_status(entry.path(), ec));
}

std::string journals_of(const fs::path& dir) {
  std::vector<fs::path> journals;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (is_run_journal(entry))
      journals.push_back(entry.path());
  }
  // A directory is listed in no fixed order; sorting gives the same text for the same files.
  std::sort(journals.begin(), journals.end());
  std::string text;
  for (const fs::path& journal : journals)
    text += file_bytes(journal);
  return text;
}

std::string this_month() {
  return journal_month(static_cast<std::int64_t>(std::time(nullptr)));
}

std::string this_months_journal(const std::string& code) {
  return journal_file_name(code, this_month());
}

// Local time, as the TZ in force at the call has it. The date takes 16 characters and the
// terminating null, well within the buffer.
std::string line_dated_minutes_ago(int minutes_ago, const std::string& fields) {
  const time_t at = time(nullptr) - static_cast<time_t>(minutes_ago) * 60;
  struct tm local {};
  localtime_r(&at, &local);
  char date[32];
  strftime(date, sizeof date, "%Y-%m-%d %H:%M", &local);
  return std::string(date) + "," + fields + "\n";
}

// Returns a descriptor that the caller must close to release the lock, or -1. O_NOFOLLOW refuses a
// link in the lock's place, and O_CLOEXEC keeps the descriptor from programs started meanwhile.
int hold_run_lock(const fs::path& dir) {
  const int fd =
      open((dir / kLockFileName).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  // Without LOCK_NB this waits until any other holder has let go.
  if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

std::vector<std::string> ScratchDir::names() const {
  std::vector<std::string> result;
  for (const auto& entry : fs::directory_iterator(path_)) {
    if (!is_run_lock(entry) && !is_run_journal(entry))
      result.push_back(entry.path().filename().string());
  }
  std::sort(result.begin(), result.end());
  return result;
}

// Looks at the top level only; a subdirectory is recorded as a marker and not entered.
Snapshot snapshot(const fs::path& dir) {
  Snapshot result;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (is_run_lock(entry) || is_run_journal(entry))
      continue;
    const std::string name = entry.path().filename().string();
    // Never open anything but regular files: a FIFO would block the test.
    std::error_code ec;
    // The status of the entry itself, so a link is recorded with kOtherMarker and its target is
    // not read.
    const fs::file_status st = fs::symlink_status(entry.path(), ec);
    if (fs::is_regular_file(st))
      result[name] = file_bytes(entry.path());
    else if (fs::is_directory(st))
      result[name] = kDirectoryMarker;
    else
      result[name] = kOtherMarker;
  }
  return result;
}

// Whether the running kernel is release major.minor or later.
bool kernel_at_least(unsigned major, unsigned minor) {
  utsname system{};
  unsigned have_major = 0;
  unsigned have_minor = 0;
  // A release such as 6.1.0-18-amd64 gives 6 and 1, and the rest is ignored. The numbers are
  // compared as numbers, so 5.15 is later than 5.9; an unreadable release counts as too old.
  return uname(&system) == 0 &&
         std::sscanf(system.release, "%u.%u", &have_major, &have_minor) == 2 &&
         (have_major > major || (have_major == major && have_minor >= minor));
}

// Overlapping finds count: "aa" occurs twice in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

std::string all_pieces(const std::function<bool(std::string& piece)>& next) {
  // The same piece goes to each call with its last content still in it, so next has to replace the
  // content, not add to it.
  std::string whole;
  for (std::string piece; next(piece);)
    whole += piece;
  return whole;
}

ScopedTimeZone::ScopedTimeZone(const char* zone) {
  const char* tz = std::getenv("TZ");
  // Remembers whether TZ was set at all, since an empty TZ and none are different settings. The
  // value is copied because setenv may overwrite what getenv points to.
  had_ = tz != nullptr;
  if (had_)
    old_ = tz;
  ::setenv("TZ", zone, 1);
  ::tzset();
}

// Nested objects must end in reverse order, as block scope ensures, or an inner zone would be left
// behind.
ScopedTimeZone::~ScopedTimeZone() {
  if (had_)
    ::setenv("TZ", old_.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

void populate(const fs::path& dir, const Snapshot& files) {
  for (const auto& [name, content] : files) {
    // Only the directory marker is special; kOtherMarker would be written as a file with that
    // text.
    if (content == kDirectoryMarker) {
      fs::create_directory(dir / name);
      continue;
    }
    write_file(dir / name, content);
  }
}

std::string describe_difference(const Snapshot& want, const Snapshot& got) {
  std::string text;
  // First what is missing or changed, then below what is extra. The second line of a change is
  // indented by the name's length plus 4, for two spaces, a colon and a space, so that both
  // contents begin in the same column.
  for (const auto& [name, content] : want) {
    const auto it = got.find(name);
    if (it == got.end())
      text += "  missing " + name + "\n";
    else if (it->second != content)
      text += "  " + name + ": want \"" + shown(content) + "\"\n" +
              std::string(name.size() + 4, ' ') + "got  \"" + shown(it->second) + "\"\n";
  }
  for (const auto& [name, content] : got) {
    if (!want.count(name))
      text += "  extra " + name + ": \"" + shown(content) + "\"\n";
  }
  return text;
}

std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Reads the number from the program's summary: -1 when every file was left waiting, 0 when no line
// speaks of it.
int waiting_in_summary(const std::string& err) {
  for (const std::string& line : lines_of(err)) {
    if (line.ends_with(": every waiting file left waiting"))
      return -1;
    for (const std::string ending : {" file left waiting", " files left waiting"}) {
      if (!line.ends_with(ending))
        continue;
      // For "... 3 files left waiting" the head ends in " 3", and the last word of it is the
      // number. std::stoi throws if that word is no number.
      const std::string head = line.substr(0, line.size() - ending.size());
      return std::stoi(head.substr(head.rfind(' ') + 1));
    }
  }
  return 0;
}

int waiting_in(const Snapshot& files, const std::string& code) {
  int waiting = 0;
  for (const auto& [name, bytes] : files) {
    // The ending .tx does not match a handled file's .txt, and a claim begins with a dot, so
    // neither is counted.
    if (name.starts_with(code + "-Observations") && name.ends_with(".tx"))
      ++waiting;
  }
  return waiting;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A final line feed adds no empty line, an empty line in between is kept, and a last line
  // without a line feed still counts: "a\n\nb" gives "a", "" and "b".
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

pid_t start_in(const fs::path& dir, const std::vector<std::string>& argv_text,
               const StartOptions& options) {
  // execvp wants writable pointers. They point into these strings, so args must not change once
  // argv is filled.
  std::vector<std::string> args = argv_text;
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  // Text still buffered would be copied into the child by the fork.
  std::cout.flush();
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid > 0)
    return pid;
  // A process group of its own lets wait_for kill the program together with whatever it has
  // started.
  setpgid(0, 0);
  // Holds the child back until a byte arrives or the other end is closed, when read returns 0; a
  // read that fails, as on a signal, is tried again.
  if (options.gate >= 0) {
    char c;
    while (::read(options.gate, &c, 1) < 0) {
    }
  }
  // Used before the ids are dropped and the directory is changed: the unprivileged user could not
  // create a file in the private capture directory, and a relative path still means the test's own
  // directory.
  const auto output = [](const std::string& path) {
    return path.empty() ? open("/dev/null", O_WRONLY)
                        : open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  };
  const int in = open("/dev/null", O_RDONLY);
  const int out = options.out_fd >= 0 ? options.out_fd : output(options.out_path);
  // Sharing the descriptor shares its file position, so the two streams follow each other in one
  // file instead of overwriting each other.
  const int err = options.err_to_out ? out : output(options.err_path);
  // The ids are dropped before chdir, so the right to enter dir is tested for the user the program
  // runs as.
  if (in < 0 || out < 0 || err < 0 || (options.unprivileged && !drop_privileges()) ||
      chdir(dir.c_str()) != 0)
    _exit(127);
  dup2(out, 1);
  dup2(err, 2);
  // A closed descriptor 0 is a different case from an empty input, which /dev/null gives.
  if (options.no_standard_input)
    close(0);
  else
    dup2(in, 0);
  if (options.no_standard_output)
    close(1);
  if (options.no_standard_error)
    close(2);
  // Set last, so that they bind the program and not the preparation. 126 tells a failed limit from
  // the 127 of a failed preparation or start.
  if (!limit(RLIMIT_AS, options.address_space) || !limit(RLIMIT_FSIZE, options.file_size))
    _exit(126);
  execvp(argv[0], argv.data());
  _exit(127);
}

Ending wait_for(pid_t pid, int timeout_seconds) {
  Ending ending;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int wstatus = 0;
  for (;;) {
    // Does not block, so that the loop can watch the deadline as well.
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid)
      break;
    // Kills once and goes on looping until the child is reaped. The second kill is for a child
    // that has not yet reached setpgid and so has no group to hit.
    if (std::chrono::steady_clock::now() > deadline && !ending.timed_out) {
      ending.timed_out = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ending.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
  // A run killed at the limit ends with 128 + 9 = 137.
  ending.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + ending.signal;
  return ending;
}

Outcome run_in(const fs::path& dir, const std::vector<std::string>& argv, int timeout_seconds,
               StartOptions options) {
  // Apart from dir, so that the captured output never shows in a snapshot of it.
  ScratchDir capture;
  const std::string out_path = (capture.path() / "stdout").string();
  // A caller who sends the output elsewhere reads it there; outcome.out then stays empty, because
  // this file is never made.
  if (options.out_fd < 0 && options.out_path.empty())
    options.out_path = out_path;
  options.err_path = (capture.path() / "stderr").string();
  const pid_t pid = start_in(dir, argv, options);
  Outcome outcome;
  // Fills only the part that Outcome inherits from Ending; the texts follow once the process has
  // ended.
  static_cast<Ending&>(outcome) = wait_for(pid, timeout_seconds);
  outcome.out = file_bytes(out_path);
  outcome.err = file_bytes(options.err_path);
  return outcome;
}

const std::string& vantora_binary(bool unprivileged) {
  static const std::string binary = VANTORA_BINARY;
  if (!unprivileged)
    return binary;
  // Made at the first unprivileged call, shared by the later ones and removed when the test
  // program exits.
  static const ReachableCopy copy(binary, "Vantora");
  return copy.path();
}

const std::string& vantora_status_binary(bool unprivileged) {
  static const std::string binary = VANTORA_STATUS_BINARY;
  if (!unprivileged)
    return binary;
  static const ReachableCopy copy(binary, "vantora-status");
  return copy.path();
}

const std::string& vantora_journal_binary() {
  static const std::string binary = VANTORA_JOURNAL_BINARY;
  return binary;
}

const std::string& vantora_dry_run_binary(bool unprivileged) {
  static const std::string binary = VANTORA_DRY_RUN_BINARY;
  if (!unprivileged)
    return binary;
  static const ReachableCopy copy(binary, "vantora-dry-run");
  return copy.path();
}

bool vantora_sanitized() {
#ifdef VANTORA_SANITIZED
  return true;
#else
  return false;
#endif
}

// wait_for kills at this limit, so the sanitized build gets four times as long.
int run_time_limit() {
  return vantora_sanitized() ? 120 : 30;
}

std::vector<std::string> vantora_command(const std::vector<std::string>& args, bool unprivileged) {
  std::vector<std::string> argv{vantora_binary(unprivileged)};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

Outcome run_vantora(const fs::path& dir, const std::vector<std::string>& args) {
  return run_in(dir, vantora_command(args), run_time_limit());
}

Outcome run_vantora_unprivileged(const fs::path& dir, const std::vector<std::string>& args) {
  StartOptions options;
  options.unprivileged = true;
  // The flag and the option go together: without the copy the dropped user might not reach the
  // program.
  return run_in(dir, vantora_command(args, true), run_time_limit(), options);
}

Outcome run_vantora_dry_run(const fs::path& dir, const std::vector<std::string>& args,
                            bool unprivileged) {
  std::vector<std::string> argv{vantora_dry_run_binary(unprivileged)};
  argv.insert(argv.end(), args.begin(), args.end());
  StartOptions options;
  options.unprivileged = unprivileged;
  return run_in(dir, argv, run_time_limit(), options);
}

Outcome run_vantora_status(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{vantora_status_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_in(dir, argv, run_time_limit());
}

Outcome run_vantora_journal(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{vantora_journal_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_in(dir, argv, run_time_limit());
}

// Runs body in a child and returns what it returned, cut to 8 bits by the exit status; 126 when
// root could not be given up and -1 when a signal ended it. GoogleTest failures recorded in the
// child do not reach the parent.
int run_unprivileged(const std::function<int()>& body) {
  std::cout.flush();
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  // _exit skips the destructors of static objects; a ReachableCopy among them would otherwise
  // remove the parent's directory.
  if (pid == 0)
    _exit(drop_privileges() ? body() : 126);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

int run_in_child(const std::function<int()>& body) {
  std::cout.flush();
  // Besides std::cout this empties the C streams, whose buffers the child would inherit as well.
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0)
    _exit(body());
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

// Redirects the descriptor itself, so output from C code and child processes is caught too. The
// file has no name and vanishes with its last descriptor, and unlike a pipe it does not fill up
// and block the writer.
CaptureDescriptor::CaptureDescriptor(int fd)
    : fd_(fd),
      saved_(::dup(fd)),
      file_(::open(fs::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600)) {
  // What was written earlier must go to the old target before dup2 switches it.
  std::cout.flush();
  std::fflush(nullptr);
  if (saved_ < 0 || file_ < 0 || ::dup2(file_, fd_) < 0)
    throw std::runtime_error("cannot capture descriptor " + std::to_string(fd));
}

CaptureDescriptor::~CaptureDescriptor() {
  ::dup2(saved_, fd_);
  ::close(saved_);
  ::close(file_);
}

std::string CaptureDescriptor::text() const {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    // pread leaves the file position alone. The captured descriptor shares that position, so a
    // read that moved it would misplace the next output.
    const ssize_t n = ::pread(file_, buffer, sizeof buffer, at);
    if (n <= 0)
      return text;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

CaptureStderr::CaptureStderr() : CaptureDescriptor(STDERR_FILENO) {}

// The old directory is stored before the change. The working directory belongs to the whole
// process, so other threads see it too.
ScopedChdir::ScopedChdir(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

CaptureStdout::CaptureStdout() {
  std::cout.flush();
  // Catches only what goes through std::cout; printf and child processes still write to descriptor
  // 1.
  previous_ = std::cout.rdbuf(&buffer_);
}

CaptureStdout::~CaptureStdout() {
  // Runs before the members are destroyed, so std::cout never points to a buffer that is gone.
  std::cout.rdbuf(previous_);
}

std::string CaptureStdout::text() const {
  return buffer_.str();
}

}  // namespace vantora::test_support
