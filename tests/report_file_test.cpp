// vantora-status's reports as files: the mode a report takes (never a set-id bit, never a link's
// target's), and a report whose write fails at its close leaving the report before it whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

// Runs vantora-status in dir under umask, writing its metrics to report.
Outcome write_metrics(const fs::path& dir, const std::string& umask, const fs::path& report) {
  return run_in(dir,
                {"sh", "-c", "umask " + umask + " && exec \"$0\" --prometheus \"$1\"",
                 vantora_status_binary(), report.string()},
                run_time_limit());
}

// What is at the report's path before the run, and the mode the report then has: a regular file
// keeps its read and write bits alone, anything else (nothing, a link) gives 0644 less the mask.
TEST(ReportFile, KeepsOnlyTheReadAndWriteBitsOfARegularFileItReplaces) {
  struct Case {
    std::string name;
    std::string umask;
    int existing;  // the mode of the regular file there, -1 for none
    bool link;     // a link to a file of mode existing is there instead
    mode_t want;
  };
  // clang-format off
  const Case cases[] = {
      {"new, mask 000", "000", -1, false, 0644},
      {"new, mask 027", "027", -1, false, 0640},
      {"set-user-id report", "022", 04755, false, 0644},
      {"every bit", "022", 07777, false, 0666},
      {"owner alone", "022", 0600, false, 0600},
      {"group writable, past the mask", "022", 0664, false, 0664},
      {"link to a set-user-id file", "022", 04755, true, 0644},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir, out;
    const fs::path report = out.path() / "vantora.prom";
    const fs::path target = out.path() / "target";
    if (c.existing >= 0) {
      const fs::path planted = c.link ? target : report;
      out.write(planted.filename(), "old\n");
      ASSERT_EQ(chmod(planted.c_str(), static_cast<mode_t>(c.existing)), 0);
      if (c.link)
        fs::create_symlink(target, report);
    }
    const Outcome outcome = write_metrics(dir.path(), c.umask, report);
    EXPECT_EQ(outcome.err.find("Cannot write"), std::string::npos) << outcome.err;
    const mode_t mode = mode_of(report);
    EXPECT_TRUE(S_ISREG(mode));
    EXPECT_EQ(mode & 07777, c.want) << std::oct << (mode & 07777);
    EXPECT_NE(out.read("vantora.prom"), "old\n");
    if (c.link) {
      EXPECT_EQ(mode_of(target) & 07777, static_cast<mode_t>(c.existing));
      EXPECT_EQ(out.read("target"), "old\n");
    }
  }
}

// A close that fails is a failed write: the old report stays as it was, no temporary is left,
// and the run says so and ends with status 2.
TEST(ReportFile, AFailedCloseLeavesTheOldReport) {
  if (std::system("strace -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed";
  if (vantora_sanitized())
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  ScratchDir dir, out, logs;
  out.write("vantora.prom", "old\n");
  const std::string report = (out.path() / "vantora.prom").string();
  const std::string log = (logs.path() / "trace").string();
  // Which close is the temporary's, counted in a clean traced run; that one is made to fail.
  const Outcome clean = run_in(dir.path(),
                               {"strace", "-qq", "-f", "-y", "-o", log, "-e", "trace=close", "--",
                                vantora_status_binary(), "--prometheus", report},
                               run_time_limit());
  ASSERT_FALSE(clean.timed_out);
  int call = 0;
  int temporary_close = 0;
  for (const std::string& line : lines_of(file_bytes(log))) {
    ++call;
    if (line.find(".vantora-") != std::string::npos && line.find(".tmp>") != std::string::npos) {
      temporary_close = call;
      break;
    }
  }
  ASSERT_GT(temporary_close, 0) << file_bytes(log);
  out.write("vantora.prom", "old\n");
  const Outcome outcome =
      run_in(dir.path(),
             {"strace", "-qq", "-f", "-o", "/dev/null", "-e", "trace=close", "-e",
              "inject=close:error=EIO:when=" + std::to_string(temporary_close), "--",
              vantora_status_binary(), "--prometheus", report},
             run_time_limit());
  ASSERT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.status, 2) << outcome.err;
  EXPECT_NE(outcome.err.find("Cannot write " + report + ": Input/output error"), std::string::npos)
      << outcome.err;
  EXPECT_EQ(out.names(), std::vector<std::string>{"vantora.prom"});
  EXPECT_EQ(out.read("vantora.prom"), "old\n");
}

}  // namespace
}  // namespace vantora::system_test
