// Helpers for the system tests: scratch directories, byte-exact snapshots of a directory, and runs
// of the built program (or of the program under a tracer) with a time limit.
#ifndef VANTORA_TESTS_SYSTEM_SUPPORT_H
#define VANTORA_TESTS_SYSTEM_SUPPORT_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vantora::system_test {

namespace fs = std::filesystem;

// A fresh directory under the system's temporary directory, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Every entry of a directory by name: a regular file's bytes, or a marker for other kinds.
using Snapshot = std::map<std::string, std::string>;

inline const std::string kDirectoryMarker = "<directory>";
inline const std::string kOtherMarker = "<not a regular file>";

Snapshot snapshot(const fs::path& dir);
// Creates the regular files of files in dir (directory markers become empty directories).
void populate(const fs::path& dir, const Snapshot& files);
// The names whose entries differ between two snapshots, one per line, for failure messages.
std::string describe_difference(const Snapshot& want, const Snapshot& got);

struct Outcome {
  int status = -1;  // exit status, or 128 + the signal that ended the process
  bool timed_out = false;
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs argv (argv[0] looked up in PATH when it has no slash) in dir with no standard input; a run
// still going after timeout_seconds is killed with its process group and marked timed_out.
Outcome run_in(const fs::path& dir, const std::vector<std::string>& argv, int timeout_seconds);

// The built program, and whether it was built with sanitizers (slower, and noisier under a tracer).
const std::string& vantora_binary();
bool vantora_sanitized();
// A time limit that leaves room for a sanitized build.
int run_time_limit();

// Runs the built program with args in dir.
Outcome run_vantora(const fs::path& dir, const std::vector<std::string>& args);

// The lines of a text that ends each line with a line feed.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace vantora::system_test

#endif  // VANTORA_TESTS_SYSTEM_SUPPORT_H
