/*
 * Gives tests a private directory, a temporary current directory, captured standard output, and
 * child processes that run the built program or a function. Directory, current directory and
 * output are each restored by a destructor, so a test that leaves early cleans up too. The
 * program's output goes to files that the parent reads once the child has ended. Root is given up
 * in the child alone, so the parent keeps its rights.
 */
#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#ifndef VANTORA_BINARY
#error "VANTORA_BINARY must name the built program"
#endif

namespace vantora::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp writes the chosen name over the X's, so the pattern must be a writable string.
  std::string pattern = (fs::temp_directory_path() / "vantora-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Restore permissions a test may have taken away so that everything can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Runs before the iterator steps into the directory, which needs these rights. Links are left
    // out because the change would reach their target, perhaps outside.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& content) const {
  std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out)
    throw std::runtime_error("cannot write " + name);
}

std::string TempDir::read(const std::string& name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  // Tells an absent file from an empty one without ending the test by an exception.
  if (!in)
    return "<missing>";
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool TempDir::exists(const std::string& name) const {
  std::error_code ec;
  // Looks at the link itself, so a dangling one counts as existing.
  return fs::exists(fs::symlink_status(path_ / name, ec));
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> result;
  for (const auto& entry : fs::directory_iterator(path_)) {
    result.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(result.begin(), result.end());
  return result;
}

ScopedChdir::ScopedChdir(const fs::path& dir) : previous_(fs::current_path()) {
  fs::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
  std::error_code ec;
  fs::current_path(previous_, ec);
}

static std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

namespace {

// The uid and gid of nobody on Debian.
constexpr uid_t kUnprivilegedId = 65534;

// In a forked child: gives up root, so that permission bits apply. False when that failed.
bool drop_privileges() {
  if (geteuid() != 0)
    return true;
  // The order matters: changing groups and gid needs root, so the uid goes last.
  return setgroups(0, nullptr) == 0 && setgid(kUnprivilegedId) == 0 && setuid(kUnprivilegedId) == 0;
}

// The unprivileged user cannot reach a program built under a private directory (a fresh clone in
// a folder only root may enter), so as root it runs a copy kept in a scratch directory that
// everybody may enter; the copy is removed when the tests end.
class ReachableCopy {
 public:
  ReachableCopy() {
    if (geteuid() != 0) {
      // dir_ stays empty here, so the destructor removes nothing.
      path_ = VANTORA_BINARY;
      return;
    }
    std::string dir = (fs::temp_directory_path() / "vantora-bin-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed");
    dir_ = dir;
    path_ = dir_ / "Vantora";
    fs::copy_file(VANTORA_BINARY, path_);
    const fs::perms everybody = fs::perms::owner_all | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read |
                                fs::perms::others_exec;
    // mkdtemp lets only the owner in.
    fs::permissions(dir_, everybody);
    fs::permissions(path_, everybody);
  }
  ~ReachableCopy() {
    std::error_code ec;
    if (!dir_.empty())
      fs::remove_all(dir_, ec);
  }
  ReachableCopy(const ReachableCopy&) = delete;
  ReachableCopy& operator=(const ReachableCopy&) = delete;

  const fs::path& path() const { return path_; }

 private:
  fs::path dir_;
  fs::path path_;
};

const fs::path& unprivileged_binary() {
  // Made at the first unprivileged run, in the parent and before the fork, then shared by later
  // runs.
  static const ReachableCopy copy;
  return copy.path();
}

RunResult run_program_in(const fs::path& dir, const std::vector<std::string>& args,
                         bool unprivileged) {
  TempDir capture;
  const fs::path out_path = capture.path() / "stdout";
  const fs::path err_path = capture.path() / "stderr";
  std::vector<std::string> argv_text{unprivileged ? unprivileged_binary().string()
                                                  : std::string(VANTORA_BINARY)};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers lead into argv_text, which must not grow from here on.
  for (std::string& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  std::cout.flush();
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    // Opened while still root: the capture directory is closed to the unprivileged user. The chdir
    // comes after the drop, so that user must be able to enter dir.
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || (unprivileged && !drop_privileges()) ||
        chdir(dir.c_str()) != 0)
      _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  // A wait interrupted by a signal is tried again.
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  RunResult result;
  // Death by signal 9 gives 137, as in a shell.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = slurp(out_path);
  result.err = slurp(err_path);
  return result;
}

}  // namespace

RunResult run_vantora_in(const fs::path& dir, const std::vector<std::string>& args) {
  return run_program_in(dir, args, false);
}

RunResult run_vantora_unprivileged_in(const fs::path& dir, const std::vector<std::string>& args) {
  return run_program_in(dir, args, true);
}

int run_unprivileged(const std::function<int()>& body) {
  // Unwritten text would be copied into the child and could appear twice.
  std::cout.flush();
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  // Only the low eight bits of the result reach the parent; changes body makes in memory do not.
  // 126 means root could not be given up.
  if (pid == 0)
    _exit(drop_privileges() ? body() : 126);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

struct CaptureStdout::Buffer {
  std::stringbuf buf;
};

CaptureStdout::CaptureStdout() : buffer_(new Buffer) {
  std::cout.flush();
  // Catches what goes through std::cout in this process, not printf or child output. Nested
  // captures must end in reverse order.
  previous_ = std::cout.rdbuf(&buffer_->buf);
}

CaptureStdout::~CaptureStdout() {
  // Must come before the delete, or std::cout would write into freed memory.
  std::cout.rdbuf(previous_);
  delete buffer_;
}

std::string CaptureStdout::text() const {
  return buffer_->buf.str();
}

}  // namespace vantora::testing
