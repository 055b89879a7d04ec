/*
 * Runs a program in a given directory under a time limit, collects its exit status and output, and
 * fills, records and compares directories around such a run. run_vantora puts the built program
 * ahead of the arguments and hands over to run_in, which forks, polls for the end of the child and
 * then reads both outputs back from files in a ScratchDir. populate and snapshot work on the same
 * name-to-content map, so two states of a directory can be passed to describe_difference.
 */
#include "system_support.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef VANTORA_BINARY
#error "VANTORA_BINARY must name the built program"
#endif

namespace vantora::system_test {

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "vantora-system-XXXXXX").string();
  // mkdtemp replaces the X's in pattern itself, so path_ can be taken from it only after this
  // call.
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

static std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

Snapshot snapshot(const fs::path& dir) {
  Snapshot result;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // Never open anything but regular files: a FIFO would block the test.
    std::error_code ec;
    // symlink_status looks at the link itself, so a symlink to a regular file gets kOtherMarker
    // and its target is not read.
    const fs::file_status st = fs::symlink_status(entry.path(), ec);
    if (fs::is_regular_file(st))
      result[name] = slurp(entry.path());
    else if (fs::is_directory(st))
      result[name] = kDirectoryMarker;
    else
      result[name] = kOtherMarker;
  }
  return result;
}

void populate(const fs::path& dir, const Snapshot& files) {
  for (const auto& [name, content] : files) {
    if (content == kDirectoryMarker) {
      fs::create_directory(dir / name);
      continue;
    }
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
      throw std::runtime_error("cannot write " + name);
  }
}

static std::string shown(const std::string& content) {
  std::string s;
  // The unsigned type keeps the table index in range for bytes above 127; byte 0x1f splits into 1
  // and 15 and prints as \x1f.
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

std::string describe_difference(const Snapshot& want, const Snapshot& got) {
  std::string text;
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

Outcome run_in(const fs::path& dir, const std::vector<std::string>& argv_text,
               int timeout_seconds) {
  ScratchDir capture;
  const fs::path out_path = capture.path() / "stdout";
  const fs::path err_path = capture.path() / "stderr";
  // execvp wants writable char pointers, so argv points into this copy.
  std::vector<std::string> args = argv_text;
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The child leads a group of its own, so the timeout can kill what it started without hitting
    // the test process.
    setpgid(0, 0);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0)
      _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int wstatus = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid)
      break;
    // timed_out lets the kill happen once; the loop then goes on until waitpid has reaped the
    // child. The second kill reaches a child that has not yet become a group leader.
    if (std::chrono::steady_clock::now() > deadline && !outcome.timed_out) {
      outcome.timed_out = true;
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  // A run ended by SIGKILL, signal 9, gives 128 + 9 = 137.
  outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  outcome.out = slurp(out_path);
  outcome.err = slurp(err_path);
  return outcome;
}

const std::string& vantora_binary() {
  static const std::string binary = VANTORA_BINARY;
  return binary;
}

bool vantora_sanitized() {
#ifdef VANTORA_SANITIZED
  return true;
#else
  return false;
#endif
}

int run_time_limit() {
  return vantora_sanitized() ? 120 : 30;
}

Outcome run_vantora(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv{vantora_binary()};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_in(dir, argv, run_time_limit());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\n\nb" gives a, an empty line and b; a final line feed adds no empty line, and a last line
  // without one is still kept.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace vantora::system_test
