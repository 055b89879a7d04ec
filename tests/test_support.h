// The one support library of the tests: scratch directories and their byte-exact snapshots,
// runs of the built program (or of the program under a tracer), and the helpers of the tests
// that call the program's routines in-process (working directory, captured trace).
#ifndef VANTORA_TESTS_TEST_SUPPORT_H
#define VANTORA_TESTS_TEST_SUPPORT_H

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vantora::test_support {

namespace fs = std::filesystem;

// Every file the tests write (ScratchDir::write, populate) is dated this long back, as a file
// that arrived before the run is: a run leaves a file changed in its last seconds whose first
// line has no line end yet, as one still being written. A test of that dates its file now.
// Half an hour: well inside vantora-status's silent limit (an hour), so that no second a slow
// machine takes makes a fixture's station silent.
constexpr int kWrittenSecondsAgo = 1800;
// Sets the access and modification times of a file seconds_ago back (0: now).
void date_file(const fs::path& file, int seconds_ago);

// Whether the running kernel is release major.minor or later.
bool kernel_at_least(unsigned major, unsigned minor);

// How many times what stands in text, counted from each place it starts.
std::size_t occurrences(const std::string& text, const std::string& what);

// The whole of a report handed over a piece at a time (next gives each piece; false at the end).
std::string all_pieces(const std::function<bool(std::string& piece)>& next);

// Sets TZ for as long as it lives, and gives back what TZ was (or its absence) after.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// A fresh directory under the system's temporary directory, removed with everything in it (after
// giving back any permission a test took away).
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const;
  // The file's bytes, or "<missing>".
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names in the directory, sorted, but the run lock (kLockFileName) and the journals.
  std::vector<std::string> names() const;

 private:
  fs::path path_;
};

// The run lock every run leaves behind, an empty file that no test compares: names() and
// snapshot() leave it out while it is an empty regular file, and show anything else so named.
inline const std::string kLockFileName = ".vantora.lock";
bool is_run_lock(const fs::directory_entry& entry);
// The journals every run appends to ("Vantora-{code}-{YYYYMM}.journal"), which name the time of
// each run: names() and snapshot() leave out each that is a regular file, and the tests of the
// journal read them with journals_of, every journal of dir one after another, by name.
bool is_run_journal(const fs::directory_entry& entry);
std::string journals_of(const fs::path& dir);
// The month a run started now journals to ("YYYYMM", UTC), and code's journal of it.
std::string this_month();
std::string this_months_journal(const std::string& code);
// Takes the run lock of dir as a run does (its lock file, made when missing), waiting for it;
// returns the descriptor that holds it until closed, or -1.
int hold_run_lock(const fs::path& dir);

// Every entry of a directory by name: a regular file's bytes, or a marker for other kinds.
using Snapshot = std::map<std::string, std::string>;

inline const std::string kDirectoryMarker = "<directory>";
inline const std::string kOtherMarker = "<not a regular file>";

Snapshot snapshot(const fs::path& dir);
// Creates the regular files of files in dir (directory markers become empty directories).
void populate(const fs::path& dir, const Snapshot& files);
// The names whose entries differ between two snapshots, one per line, for failure messages.
std::string describe_difference(const Snapshot& want, const Snapshot& got);

// A file's bytes; "" when it cannot be read.
std::string file_bytes(const fs::path& file);

// The lines of a text that ends each line with a line feed.
std::vector<std::string> lines_of(const std::string& text);

// How many files a run's standard error says it left waiting: N of its "N files left waiting"
// summary, 0 without one, -1 for "every waiting file left waiting".
int waiting_in_summary(const std::string& err);

// How many of the waiting observation files of code a directory holds.
int waiting_in(const Snapshot& files, const std::string& code);

// How a started program is set up.
struct StartOptions {
  bool unprivileged = false;  // as the user nobody when the tests run as root
  std::string out_path;       // standard output to this file; "" for /dev/null
  int out_fd = -1;            // when set, standard output to this descriptor instead of out_path
  std::string err_path;       // standard error to this file; "" for /dev/null
  bool err_to_out = false;    // standard error to standard output instead, the lines interleaved
  bool no_standard_input = false;   // descriptor 0 left closed rather than /dev/null
  bool no_standard_output = false;  // descriptor 1 left closed (out_path then stays empty)
  bool no_standard_error = false;   // descriptor 2 left closed (err_path then stays empty)
  int gate = -1;                    // when set, the program starts once a byte can be read from it
  // The limits of its address space and of the largest file it may write, in bytes, each kept
  // within the hard limit the tests inherited; RLIM_INFINITY leaves the inherited limit alone.
  rlim_t address_space = RLIM_INFINITY;
  rlim_t file_size = RLIM_INFINITY;
};

// Starts argv (argv[0] looked up in PATH when it has no slash) in dir with no standard input, in
// a process group of its own, and returns its process id. A command that runs the program (a
// tracer, a new mount namespace) comes first in argv.
pid_t start_in(const fs::path& dir, const std::vector<std::string>& argv,
               const StartOptions& options = {});

// How a started program ended.
struct Ending {
  int status = -1;  // exit status, or 128 + the signal that ended the process
  int signal = 0;   // the signal that ended the process; 0 when it exited
  bool timed_out = false;
};

// Waits for a started program; one still going after timeout_seconds is killed with its process
// group and marked timed_out.
Ending wait_for(pid_t pid, int timeout_seconds);

struct Outcome : Ending {
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs argv in dir as start_in does and waits for it as wait_for does. Its standard output and
// standard error are captured, except where options send standard output elsewhere.
Outcome run_in(const fs::path& dir, const std::vector<std::string>& argv, int timeout_seconds,
               StartOptions options = {});

// The built program (for an unprivileged run, a copy that user can reach), and whether it was
// built with sanitizers (slower, and noisier under a tracer).
const std::string& vantora_binary(bool unprivileged = false);
bool vantora_sanitized();
// The built vantora-dry-run (for an unprivileged run, a copy that user can reach).
const std::string& vantora_dry_run_binary(bool unprivileged = false);

// The built vantora-status (for an unprivileged run, a copy that user can reach), and a run of it
// with args in dir.
const std::string& vantora_status_binary(bool unprivileged = false);
Outcome run_vantora_status(const fs::path& dir, const std::vector<std::string>& args);
// The built vantora-journal, and a run of it with args in dir.
const std::string& vantora_journal_binary();
Outcome run_vantora_journal(const fs::path& dir, const std::vector<std::string>& args);
// An observation line, with its line feed, dated minutes_ago before now in local time (the
// process's TZ, the zone in which vantora-status reads the dates), with these fields after the
// date.
std::string line_dated_minutes_ago(
    int minutes_ago,
    const std::string& fields = "\"Sunny\",236,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm");
// A time limit that leaves room for a sanitized build.
int run_time_limit();

// The built program's command line with args.
std::vector<std::string> vantora_command(const std::vector<std::string>& args,
                                         bool unprivileged = false);

// Runs the built program with args in dir; the unprivileged form as nobody when the tests run as
// root, so that permission bits apply (dir must be reachable by that user).
Outcome run_vantora(const fs::path& dir, const std::vector<std::string>& args);
Outcome run_vantora_unprivileged(const fs::path& dir, const std::vector<std::string>& args);
// Runs the built vantora-dry-run with args in dir, as run_vantora or run_vantora_unprivileged
// runs the program.
Outcome run_vantora_dry_run(const fs::path& dir, const std::vector<std::string>& args,
                            bool unprivileged = false);

// Runs body in a child process, as the unprivileged user when the tests run as root, and
// returns its result (or -1 when the child did not end normally).
int run_unprivileged(const std::function<int()>& body);

// Runs body in a child process of the same user, for what lasts as long as a process does (the
// run lock, a change of directory): returns the child's exit status, body's result (or -1 when
// the child did not end normally). A test makes each step of body return its own number, to see
// which step failed.
int run_in_child(const std::function<int()>& body);

// Changes the working directory for the lifetime of the object, for tests that call the
// program's routines directly.
class ScopedChdir {
 public:
  explicit ScopedChdir(const fs::path& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  fs::path previous_;
};

// Captures what is written to a descriptor (standard error, or standard output's descriptor once
// the trace writes there itself) while the object lives.
class CaptureDescriptor {
 public:
  explicit CaptureDescriptor(int fd);
  ~CaptureDescriptor();
  CaptureDescriptor(const CaptureDescriptor&) = delete;
  CaptureDescriptor& operator=(const CaptureDescriptor&) = delete;
  // What was written so far.
  std::string text() const;

 private:
  int fd_;
  int saved_;
  int file_;
};

// What is written to standard error while it lives: the operator's lines.
class CaptureStderr : public CaptureDescriptor {
 public:
  CaptureStderr();
};

// Captures what the routines print to standard output while the object lives.
class CaptureStdout {
 public:
  CaptureStdout();
  ~CaptureStdout();
  CaptureStdout(const CaptureStdout&) = delete;
  CaptureStdout& operator=(const CaptureStdout&) = delete;
  // What was printed so far.
  std::string text() const;

 private:
  std::streambuf* previous_;
  std::stringbuf buffer_;
};

}  // namespace vantora::test_support

#endif  // VANTORA_TESTS_TEST_SUPPORT_H
