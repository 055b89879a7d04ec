// Helpers for the program's tests: scratch directories and runs of the built program in them.
#ifndef VANTORA_APP_TEST_SUPPORT_H
#define VANTORA_APP_TEST_SUPPORT_H

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vantora::testing {

// A fresh directory under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void write(const std::string& name, const std::string& content) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names in the directory, sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

// Changes the working directory for the lifetime of the object, for tests that call the
// program's routines directly.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::filesystem::path& dir);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::filesystem::path previous_;
};

struct RunResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the built Vantora program with args in dir, with no standard input.
RunResult run_vantora_in(const std::filesystem::path& dir, const std::vector<std::string>& args);

// Runs the built Vantora program like run_vantora_in, but as an unprivileged user (nobody) when
// the tests run as root, so that permission bits apply. dir must be reachable by that user.
RunResult run_vantora_unprivileged_in(const std::filesystem::path& dir,
                                      const std::vector<std::string>& args);

// Runs body in a child process, as the unprivileged user when the tests run as root, and
// returns its result (or -1 when the child did not end normally).
int run_unprivileged(const std::function<int()>& body);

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
  struct Buffer;
  Buffer* buffer_;
};

}  // namespace vantora::testing

#endif  // VANTORA_APP_TEST_SUPPORT_H
