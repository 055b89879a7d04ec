/*
 * Runs process command lines through run_vantora in a scratch directory, then reads back the
 * globals each run leaves, so the cases share state and each must overwrite what the one before it
 * set.
 */
#include "cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "globals.h"
#include "test_support.h"

namespace vantora {
namespace {

using test_support::CaptureStdout;
using test_support::ScopedChdir;
using test_support::ScratchDir;

TEST(CommandLine, ProcessJobSetsTheRunsSettingsLaterFlagsWinning) {
  struct Case {
    std::vector<std::string> args;
    bool favour_original;
  };
  const Case cases[] = {
      {{"-p", "CTO", "YOW", "TeM#RHU"}, true},
      {{"-p", "-pr", "A", "CTO", "YOW", "TeM#RHU"}, false},
      {{"-p", "-pr", "O", "-pr", "A", "CTO", "YOW", "TeM#RHU"}, false},
      {{"-p", "-pr", "A", "-pr", "O", "CTO", "YOW", "TeM#RHU"}, true},
  };
  ScratchDir dir;
  ScopedChdir in(dir.path());
  for (const Case& c : cases) {
    std::vector<std::string> text{"Vantora"};
    text.insert(text.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& a : text)
      argv.push_back(a.data());
    // A null pointer ends the array as it does for main, and argc does not count it. The pointers
    // aim into text, which must not change from here on.
    argv.push_back(nullptr);
    CaptureStdout out;
    EXPECT_EQ(run_vantora(static_cast<int>(text.size()), argv.data()), 0);
    EXPECT_EQ(FAVOURORIGINAL, c.favour_original) << ::testing::PrintToString(c.args);
    EXPECT_EQ(SOURCELOCCODE, "CTO");
    EXPECT_EQ(DONORLOCCODE, "YOW");
    EXPECT_EQ(INSTRSTR, "TeM#RHU");
  }
  // The globals outlive the test, so the next one would otherwise start with these settings.
  reset_globals();
}

}  // namespace
}  // namespace vantora
