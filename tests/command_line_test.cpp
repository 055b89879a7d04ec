/*
 * Runs the Vantora command line in scratch directories and compares standard output, standard
 * error, exit status and the files left behind with exact expectations. Most tests follow one
 * path: lay out waiting .tx files and perhaps a Vantora-{code}.ini store, call run_vantora, then
 * read the directory back. Exit status 2 stands for a command line that names no runnable job, 1
 * for a job that had to leave something undone, and 0 for the rest, including a job that finds no
 * file. Cases about permissions go through run_vantora_unprivileged, and the lock test starts the
 * program itself so that it can watch it wait.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <sstream>
#include <thread>

#include "cli.h"
#include "journal_format.h"
#include "test_support.h"

namespace vantora {
namespace {

using namespace test_support;

// The tests compare this text with the output byte for byte, so a change to the program's help has
// to be made here as well. The blank lines at the start and the end are part of it. Neighbouring
// literals without a "\n" between them form one output line, as with "Process " and "normally".
const std::string kHelp =
    "\n"
    "Vantora v2.10; 2019-01-13\n"
    "Syntax:\n"
    "\n"
    "    Vantora -g {DonorLocCode}  = Capture latest readings from donor\n"
    "    Vantora -ps CTO  = Skip processing; only inject manual readings\n"
    "    Vantora -p [-pr {pref}] {SourceLocCode} {DonorLocCode} {InstrString}  = Process "
    "normally\n"
    "      -ps = Skip value substitutions and only add manual observations)\n"
    "      -pr A = favour the donor values; O = favour the source values (default)\n"
    "      {InstrString} = LabelInst#Label2Inst2#Label3Inst3#...\n"
    "        Label is a datum label; i.e. Te, RH, BP, DP, Hx, WC, Wn, WB, WG, Pr, Vs, Su)\n"
    "        Inst is one character, optionally followed by an argument:\n"
    "          M = Replace source value with donor value, if source value missing\n"
    "          U = Replace source value with donor value, unconditionally\n"
    "          H = Replace source value with donor value, if donor value is larger\n"
    "          L = Replace source value with donor value, if donor value is smaller\n"
    "          E{arg} = Replace source value with donor value, if source value is equal to "
    "{arg}\n"
    "          G{arg} = Replace source value with donor value, if source value is greater than "
    "{arg}\n"
    "          S{arg} = Replace source value with donor value, if source value is less than "
    "{arg}\n"
    "          A = Replace source value with average of (source value + donor value)\n"
    "          P = Process per preferences and nothing further.\n"
    "  Examples:\n"
    "    Vantora -g YOW\n"
    "    Vantora -ps CTO\n"
    "    Vantora -p -pr A CTO YOW TeM#RHU\n"
    "\n";

// Observation lines in the form the program writes them.
std::string obs(const std::string& date, const std::string& temperature = "-52") {
  // The line has 17 comma-separated fields and no line ending, so each caller chooses "\n", "\r\n"
  // or nothing. The temperature is plain text, which lets a test mark a reading with a word such
  // as "old" or "new" and see which one the store kept.
  return date + ",\"Light Snow\"," + temperature + ",101.3,R,-80,78,15,10,20,30,nil,-100,3,0.2,5,m";
}

// The trace of a multi-file run, cut into one block per file ("FileName = " and what follows),
// keyed by file name: the listing order is the directory's own.
std::map<std::string, std::string> blocks_by_file(const std::string& out, std::string& rest) {
  // Output "FileName = a.tx\nSource file empty\n" gives one block under "a.tx" holding both lines.
  // A name that appeared twice would have both parts joined in one block, so a comparison with the
  // expected map would still show the repetition.
  std::map<std::string, std::string> blocks;
  std::istringstream in(out);
  std::string line;
  std::string current;
  rest.clear();
  while (std::getline(in, line)) {
    // The prefix "FileName = " is 11 characters long, which is where the substr below starts. The
    // heading line itself falls through and becomes the first line of its own block.
    if (line.rfind("FileName = ", 0) == 0)
      current = line.substr(11);
    // Until the first heading there is no current file, so what is printed earlier goes to rest.
    // Tests expect rest to be empty to show that nothing came before the first file.
    if (current.empty())
      rest += line + "\n";
    else
      blocks[current] += line + "\n";
  }
  return blocks;
}

// A command line that cannot run prints the help, and says on standard error what was wrong, so
// that a scheduler's mail shows a typo; the help asked for is only the help.
TEST(Help, PrintedForTooFewArgumentsAndOnRequest) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string advice = "; Vantora -h shows the help\n";
  // An empty argument is handled like no argument at all, and a job name works with or without its
  // dash, as "ps" shows. Only the two requests for help end with status 0 and a silent standard
  // error; the other cases print the same help but end with 2.
  const Case cases[] = {
      {{}, 2, "Vantora: no job given" + advice},
      {{""}, 2, "Vantora: no job given" + advice},
      {{"-g"}, 2, "Vantora: -g needs a donor code" + advice},
      {{"ps"}, 2, "Vantora: ps needs a station code" + advice},
      {{"-p"},
       2,
       "Vantora: -p needs a source code, a donor code and an instruction string" + advice},
      {{"x"}, 2, "Vantora: no job named x" + advice},
      {{"-h"}, 0, ""},
      {{"--help"}, 0, ""},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const Outcome r = run_vantora(dir.path(), c.args);
    EXPECT_EQ(r.out, kHelp) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
  }
  // One directory serves every case, so a single check at the end shows that none of these runs
  // left a listed file behind.
  EXPECT_TRUE(dir.names().empty());
}

// Neither a dry run (vantora-dry-run's) nor the version is Vantora's: alone, each is a single
// argument, which gets the help; before a job, each is a first argument that names no job, so
// nothing is printed, captured or processed.
TEST(CommandLine, DryRunAndVersionFlagsAreNoneOfVantoras) {
  // The directory holds work for each of the jobs tried below: a reading for -g to capture, a
  // source file with a missing temperature for -p to fill, and a pending manual reading for -ps. A
  // run that wrongly went ahead would therefore change the snapshot.
  ScratchDir dir;
  dir.write("YOW-Observations1.tx", obs("2019-01-13 12:00") + "\n");
  dir.write("CTO-Observations2.tx", obs("2019-01-13 12:00", "nil") + "\n");
  dir.write("CTO-kelpending.txt",
            "\"Rain\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,3,nil,nil,nil\n");
  const Snapshot before = snapshot(dir.path());
  for (const std::string alone : {"--version", "-n", "--dry-run"}) {
    const Outcome r = run_vantora(dir.path(), {alone});
    EXPECT_EQ(r.out, kHelp) << alone;
    EXPECT_EQ(r.err, "Vantora: no job named " + alone + "; Vantora -h shows the help\n");
    EXPECT_EQ(r.status, 2) << alone;
  }
  // With more than one argument an unknown job prints nothing on standard output, whereas the
  // single arguments above get the full help. The message names only the first argument, so the
  // real job behind it is not looked at.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-n", "-g", "YOW"},
                                             {"--dry-run", "-g", "YOW"},
                                             {"-n", "-ps", "CTO"},
                                             {"-n", "-p", "CTO", "YOW", "TeM"},
                                             {"--version", "-g", "YOW"}}) {
    const Outcome r = run_vantora(dir.path(), args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, "Vantora: no job named " + args[0] + "; Vantora -h shows the help\n");
  }
  const Snapshot after = snapshot(dir.path());
  EXPECT_TRUE(after == before) << describe_difference(before, after);
}

// The names are near misses. "--g" shows that one leading dash is accepted but not two, "-G" that
// case matters, and "pp" that the whole name must match rather than its first letter. The waiting
// YOW file must keep its .tx name, since a capture would rename it to .txt.
TEST(CommandLine, FirstArgumentNamingNoJobSaysSoOnStandardErrorOnly) {
  ScratchDir dir;
  dir.write("YOW-Observations1.tx", obs("2019-01-13 12:00") + "\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--g", "YOW"},
                                             {"x", "YOW"},
                                             {"-G", "YOW"},
                                             {"-h", "YOW"},
                                             {"--help", "YOW"},
                                             {"pp", "YOW"},
                                             {"--version", "YOW"}}) {
    const Outcome r = run_vantora(dir.path(), args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    // Exactly one newline means the complaint is a single line, without the help text following
    // it.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find(args[0]), std::string::npos) << r.err;
    // Help asked for with more arguments: the fix is to ask for it alone.
    if (args[0] == "-h" || args[0] == "--help") {
      EXPECT_EQ(r.err, "Vantora: " + args[0] + " takes no more arguments; Vantora " + args[0] +
                           " alone shows the help\n");
    }
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"YOW-Observations1.tx"});
}

// Arguments reach standard error escaped as names are, so that no argument can move a
// terminal's cursor or split a line of the operator's log.
TEST(CommandLine, ArgumentsOnStandardErrorAreEscapedLikeNames) {
  ScratchDir dir;
  // A directory whose name matches the waiting files of the code "C\nT" makes the program report a
  // file name as well as a code, so the last case checks the escaping in both places.
  std::filesystem::create_directory(dir.path() / "C\nT-Observations1.tx");
  // The doubled backslashes in the expected texts stand for one printed backslash: a carriage
  // return must come out as the two characters \r, and the escape byte as the four characters
  // \x1b. The byte 0x9b covers a control code above 127, which a check for low control characters
  // alone would let through.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"-ps\r\n", "CTO"}, "Vantora: no job named -ps\\r\\n; Vantora -h shows the help\n"},
      {{"-x\x1b[2J"}, "Vantora: no job named -x\\x1b[2J; Vantora -h shows the help\n"},
      {{"x\x9b", "YOW"}, "Vantora: no job named x\\x9b; Vantora -h shows the help\n"},
      {{"-ps", "C\nT"},
       "Vantora: C\\nT: Not a regular file: C\\nT-Observations1.tx\n"
       "Vantora: C\\nT: 1 file left waiting\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const Outcome r = run_vantora(dir.path(), c.args);
    EXPECT_EQ(r.err, c.err);
  }
}

// A lone "-" counts as an empty job because nothing is left once its dash is taken off. Followed
// by another argument, the empty job prints "Parameter missing" before the help; in the Help test
// the same empty argument on its own prints the help without that line.
TEST(CommandLine, EmptyJobIsAMissingParameter) {
  ScratchDir dir;
  for (const char* job : {"", "-"}) {
    const Outcome r = run_vantora(dir.path(), {job, "YOW"});
    EXPECT_EQ(r.out, "Parameter missing\n" + kHelp) << job;
    EXPECT_EQ(r.err, "Vantora: no job given; Vantora -h shows the help\n");
    EXPECT_EQ(r.status, 2);
  }
}

// Flags are read one after another until the first argument that does not start with a dash, and
// each step leaves a line on standard output. The expected texts therefore fix the order of the
// checks as well as their results.
TEST(CommandLine, ProcessJobArgumentsTraceInOrder) {
  const std::string ok_start = "Got here.\nNo error at this point\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
    std::string err;  // what was wrong, on standard error
  };
  const auto told = [](const std::string& wrong) {
    return "Vantora: " + wrong + "; Vantora -h shows the help\n";
  };
  // "Favourite selected" is printed before the value after -pr is examined, so it also appears for
  // X and for a missing value. The trace shows a flag without its first dash ("--pr" becomes
  // "-pr"), while standard error quotes it whole. The cases "-pr" and "-pr A" have the same trace
  // and differ only in the message on standard error. An empty source code is accepted as a code,
  // and an argument after the instruction string is ignored.
  const Case cases[] = {
      {{"-p", "-pr", "A", "CTO", "YOW", "TeM#RHU"},
       "Put\nParam = -pr\nFlag\nFavourite selected\nParam = CTO\nParameter not a flag\n" +
           ok_start + "SourceLocCode = CTO\nDonorLocCode = YOW\nFile not found.\n",
       0,
       ""},
      {{"p", "CTO", "YOW", "TeM", "ignored"},
       "Put\nParam = CTO\nParameter not a flag\n" + ok_start +
           "SourceLocCode = CTO\nDonorLocCode = YOW\nFile not found.\n",
       0,
       ""},
      {{"-p", "-pr", "O", "-pr", "A", "CTO", "YOW", "TeM"},
       "Put\nParam = -pr\nFlag\nFavourite selected\nParam = -pr\nFlag\nFavourite selected\n"
       "Param = CTO\nParameter not a flag\n" +
           ok_start + "SourceLocCode = CTO\nDonorLocCode = YOW\nFile not found.\n",
       0,
       ""},
      {{"-p", "", "YOW", "TeM"},
       "Put\nParam = \nParameter not a flag\n" + ok_start +
           "SourceLocCode = \nDonorLocCode = YOW\nFile not found.\n",
       0,
       ""},
      {{"-p", "-x", "CTO", "YOW", "TeM"},
       "Put\nParam = -x\nFlag\nInvalid parameter x\nGot here.\n" + kHelp,
       2,
       told("unknown flag -x")},
      {{"-p", "-", "CTO"},
       "Put\nParam = -\nFlag\nInvalid parameter \nGot here.\n" + kHelp,
       2,
       told("unknown flag -")},
      {{"-p", "--pr", "A"},
       "Put\nParam = --pr\nFlag\nInvalid parameter -pr\nGot here.\n" + kHelp,
       2,
       told("unknown flag --pr")},
      {{"-p", "-pr"},
       "Put\nParam = -pr\nFlag\nFavourite selected\nOut of parameters\nGot here.\n" + kHelp,
       2,
       told("-pr needs A or O")},
      {{"-p", "-pr", "A"},
       "Put\nParam = -pr\nFlag\nFavourite selected\nOut of parameters\nGot here.\n" + kHelp,
       2,
       told("-p needs a source code, a donor code and an instruction string")},
      {{"-p", "-pr", "X", "CTO", "YOW", "TeM"},
       "Put\nParam = -pr\nFlag\nFavourite selected\nGot here.\n" + kHelp,
       2,
       told("-pr takes A or O, not X")},
      {{"-p", "-pr", "a", "CTO", "YOW", "TeM"},
       "Put\nParam = -pr\nFlag\nFavourite selected\nGot here.\n" + kHelp,
       2,
       told("-pr takes A or O, not a")},
      {{"-p", "CTO", "YOW"},
       "Put\nParam = CTO\nParameter not a flag\n" + ok_start +
           "SourceLocCode = CTO\nDonorLocCode = YOW\n" + kHelp,
       2,
       told("-p needs an instruction string after YOW")},
      {{"-p", "CTO"},
       "Put\nParam = CTO\nParameter not a flag\n" + ok_start +
           "SourceLocCode = CTO\nDonorLocCode = \n" + kHelp,
       2,
       told("-p needs a donor code and an instruction string after CTO")},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    const Outcome r = run_vantora(dir.path(), c.args);
    EXPECT_EQ(r.out, c.out) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.status) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
  }
  EXPECT_TRUE(dir.names().empty());
}

TEST(CommandLine, StoreThatCannotBeReadStopsBeforeAnyFile) {
  const std::string process_trace =
      "Put\nParam = CTO\nParameter not a flag\nGot here.\nNo error at this point\n"
      "SourceLocCode = CTO\nDonorLocCode = YOW\n";
  struct Case {
    std::vector<std::string> args;
    std::string trace;
  };
  const Case cases[] = {
      {{"-g", "YOW"}, ""},
      {{"-p", "CTO", "YOW", "TeM"}, process_trace},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // A directory in the store's place makes reading fail for every user, root included, so this
    // case needs no change of permissions.
    fs::create_directory(dir.path() / "Vantora-YOW.ini");
    dir.write("YOW-Observations1.tx", obs("2019-01-13 12:00") + "\n");
    dir.write("CTO-Observations1.tx", obs("2019-01-13 12:00") + "\n");
    const Outcome r = run_vantora(dir.path(), c.args);
    EXPECT_EQ(r.out, c.trace + "Cannot read Vantora-YOW.ini: Is a directory\n") << c.args[0];
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"CTO-Observations1.tx", "Vantora-YOW.ini",
                                                     "YOW-Observations1.tx"}));
  }
}

// The store is there, but it lies behind a directory that the unprivileged user may not enter. The
// run must not take this for a missing store: starting a new one would put a file with one reading
// in place of the link and lose sight of the older readings.
TEST(CommandLine, StoreThatCannotBeExaminedStopsBeforeAnyFile) {
  ScratchDir dir;
  fs::permissions(dir.path(), fs::perms(0777));
  fs::create_directory(dir.path() / "closed");
  dir.write("closed/store", "1\n" + obs("a") + "\n");
  fs::permissions(dir.path() / "closed", fs::perms(0700));
  fs::create_symlink("closed/store", dir.path() / "Vantora-YOW.ini");
  dir.write("YOW-Observations1.tx", obs("b") + "\n");
  const Outcome r = run_vantora_unprivileged(dir.path(), {"-g", "YOW"});
  EXPECT_EQ(r.out, "Cannot read Vantora-YOW.ini: Permission denied\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read("closed/store"), "1\n" + obs("a") + "\n");
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"Vantora-YOW.ini", "YOW-Observations1.tx", "closed"}));
}

// Directories stand where the stores for CTO and for an empty donor code would be. Opening either
// would print "Cannot read", so the plain "File not found." shows that -ps opened neither.
TEST(CommandLine, InjectOnlyJobReadsNoStore) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "Vantora-CTO.ini");
  fs::create_directory(dir.path() / "Vantora-.ini");
  const Outcome r = run_vantora(dir.path(), {"-ps", "CTO"});
  EXPECT_EQ(r.out, "File not found.\n");
  EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, DirectoryThatCannotBeListedStopsTheJob) {
  ScratchDir dir;
  // Mode 0711 lets the unprivileged user pass through to work without listing the parent. Mode
  // 0333 on work then allows entering it and creating files but not listing it, so the listing is
  // the step that fails.
  fs::permissions(dir.path(), fs::perms(0711));
  const fs::path work = dir.path() / "work";
  fs::create_directory(work);
  fs::permissions(work, fs::perms(0333));
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-g", "YOW"}, {"-ps", "CTO"}}) {
    const Outcome r = run_vantora_unprivileged(work, args);
    EXPECT_EQ(r.out, "Cannot read " + work.string() + ": Permission denied\n") << args[0];
    // The lock is a file of its own, which a run that may write in the directory can take.
    const std::string told = "Vantora: " + args[1] + ": ";
    EXPECT_EQ(r.err, told + "Cannot read " + work.string() + ": Permission denied\n" + told +
                         "every waiting file left waiting\n");
    EXPECT_EQ(r.status, 1);
  }
}

// The test holds the lock itself, starts a job and checks that it is still running and has touched
// nothing. After the release the job has to end by itself; its exit status is left open, since
// each job finds different work here.
TEST(RunLock, EveryJobWaitsForTheRunHoldingTheDirectory) {
  const std::vector<std::vector<std::string>> jobs = {
      {"-g", "YOW"}, {"-p", "CTO", "YOW", "TeM"}, {"-ps", "CTO"}};
  for (const std::vector<std::string>& args : jobs) {
    ScratchDir dir;
    dir.write("YOW-Observations1.tx", obs("2019-01-13 12:00") + "\n");
    const int held = hold_run_lock(dir.path());
    ASSERT_GE(held, 0);
    const pid_t pid = start_in(dir.path(), vantora_command(args));
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running and its pid once it has
    // ended. A slow machine cannot fail this check, because a child that has barely started is
    // still running too.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << args[0] << " did not wait";
    EXPECT_EQ(dir.names(), std::vector<std::string>{"YOW-Observations1.tx"});
    // Closing the descriptor gives up the lock. It must come before the blocking waitpid below,
    // which would otherwise wait for a child that is itself waiting for this process.
    close(held);
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status)) << args[0];
  }
}

TEST(Capture, OneFileIntoANewStore) {
  for (const char* job : {"-g", "g"}) {
    ScratchDir dir;
    const std::string line = obs("2019-01-13 12:00");
    dir.write("YOW-Observations201901131200.tx", line + "\n");
    const Outcome r = run_vantora(dir.path(), {job, "YOW"});
    EXPECT_EQ(r.out, "FileName = YOW-Observations201901131200.tx\n") << job;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.names(),
              (std::vector<std::string>{"Vantora-YOW.ini", "YOW-Observations201901131200.txt"}));
    // A store is a line with the number of readings, followed by the readings themselves. The
    // captured file is only renamed from .tx to .txt, which keeps the next run from taking it
    // again.
    EXPECT_EQ(dir.read("Vantora-YOW.ini"), "1\n" + line + "\n");
    EXPECT_EQ(dir.read("YOW-Observations201901131200.txt"), line + "\n");
  }
}

// The store starts with the readings of 11:00 and 09:00. Files a, b and e add 12:00, 10:00 and
// 08:00, c replaces 11:00 and d adds nothing, which makes five. No two waiting files share a date,
// so the result does not depend on the order in which the directory lists them.
TEST(Capture, MergesFilesNewestFirstReplacingEqualDates) {
  ScratchDir dir;
  dir.write("Vantora-YOW.ini",
            "2\n" + obs("2019-01-13 11:00", "old") + "\n" + obs("2019-01-13 09:00") + "\n");
  // three lines: only the first is captured
  dir.write("YOW-Observations-a.tx",
            obs("2019-01-13 12:00") + "\n" + obs("2019-01-14") + "\n" + obs("2019-01-15") + "\n");
  dir.write("YOW-Observations-b.tx", obs("2019-01-13 10:00") + "\r\n");
  dir.write("YOW-Observations-c.tx", obs("2019-01-13 11:00", "new"));
  dir.write("YOW-Observations-d.tx", "");
  // blanks around the fields are not kept
  dir.write("YOW-Observations-e.tx",
            " 2019-01-13 08:00 , \"Fog \", 1 ,2,Falling,3,4,5,6,7,8,9,10,11,12,13, m\n");
  dir.write("YOW-Observations-f.txt", obs("2019-01-16") + "\n");
  dir.write("CTO-Observations-g.tx", obs("2019-01-17") + "\n");
  const Outcome r = run_vantora(dir.path(), {"-g", "YOW"});
  EXPECT_EQ(r.status, 0);
  std::string rest;
  const auto blocks = blocks_by_file(r.out, rest);
  EXPECT_EQ(rest, "");
  const std::map<std::string, std::string> expected_blocks = {
      {"YOW-Observations-a.tx", "FileName = YOW-Observations-a.tx\n"},
      {"YOW-Observations-b.tx", "FileName = YOW-Observations-b.tx\n"},
      {"YOW-Observations-c.tx", "FileName = YOW-Observations-c.tx\n"},
      {"YOW-Observations-d.tx", "FileName = YOW-Observations-d.tx\nSource file empty\n"},
      {"YOW-Observations-e.tx", "FileName = YOW-Observations-e.tx\n"},
  };
  EXPECT_EQ(blocks, expected_blocks);
  // The carriage return of file b and the missing newline of file c leave no mark in the store. In
  // the reading from file e, "Falling" is shortened to F and the blank inside the quotes goes, but
  // the last field keeps its leading blank.
  EXPECT_EQ(dir.read("Vantora-YOW.ini"),
            "5\n" + obs("2019-01-13 12:00") + "\n" + obs("2019-01-13 11:00", "new") + "\n" +
                obs("2019-01-13 10:00") + "\n" + obs("2019-01-13 09:00") + "\n" +
                "2019-01-13 08:00,\"Fog\",1,2,F,3,4,5,6,7,8,9,10,11,12,13, m\n");
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"CTO-Observations-g.tx", "Vantora-YOW.ini",
                                      "YOW-Observations-a.txt", "YOW-Observations-b.txt",
                                      "YOW-Observations-c.txt", "YOW-Observations-d.txt",
                                      "YOW-Observations-e.txt", "YOW-Observations-f.txt"}));
  // a captured file keeps its bytes
  EXPECT_EQ(dir.read("YOW-Observations-b.txt"), obs("2019-01-13 10:00") + "\r\n");
}

TEST(Capture, EmptyFileStillWritesTheStore) {
  ScratchDir dir;
  dir.write("YOW-Observations.tx", "");
  const Outcome r = run_vantora(dir.path(), {"-g", "YOW"});
  EXPECT_EQ(r.out, "FileName = YOW-Observations.tx\nSource file empty\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("Vantora-YOW.ini"), "0\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Vantora-YOW.ini", "YOW-Observations.txt"}));
}

TEST(Capture, NoWaitingFileLeavesTheStoreAlone) {
  ScratchDir dir;
  // The count is written "002" on purpose. The program writes counts without leading zeros, so a
  // store that had been read and saved again would start with "2" and fail the comparison even
  // with the same readings.
  const std::string store = "002\n" + obs("b") + "\n" + obs("a") + "\n";
  dir.write("Vantora-YOW.ini", store);
  dir.write("YOW-Observations1.txt", obs("c") + "\n");
  // The name matches a waiting file but the link leads nowhere. It is passed over without a
  // message and does not change the status, unlike the link to a directory in a later test.
  fs::create_symlink("nowhere", dir.path() / "YOW-Observations-dangling.tx");
  dir.write(".vantora-99999-0.tmp", "left by a killed run");
  const Outcome r = run_vantora(dir.path(), {"-g", "YOW"});
  EXPECT_EQ(r.out, "File not found.\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("Vantora-YOW.ini"), store);
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"Vantora-YOW.ini", "YOW-Observations-dangling.tx",
                                      "YOW-Observations1.txt"}));
}

std::string numbered_date(int i) {
  char d[16];
  // Padding to four digits makes text order agree with number order for the range used here, 0 to
  // 1001. Unpadded, "999" would sort as newer than "1000".
  std::snprintf(d, sizeof d, "%04d", i);
  return d;
}

// The store holds at most 1000 readings, newest first. A reading older than all of them finds no
// room, yet its file still counts as captured and is renamed. A newer one, 1001, pushes out the
// oldest, 0001, which leaves 1001 down to 0002.
TEST(Capture, FullTableInBothDirections) {
  std::string full = "1000\n";
  for (int i = 1000; i >= 1; --i)
    full += obs(numbered_date(i)) + "\n";
  {
    SCOPED_TRACE("older than every reading");
    ScratchDir dir;
    dir.write("Vantora-YOW.ini", full);
    dir.write("YOW-Observations1.tx", obs("0000") + "\n");
    const Outcome r = run_vantora(dir.path(), {"-g", "YOW"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.read("Vantora-YOW.ini"), full);
    EXPECT_TRUE(dir.exists("YOW-Observations1.txt"));
  }
  {
    SCOPED_TRACE("newer than every reading");
    ScratchDir dir;
    dir.write("Vantora-YOW.ini", full);
    dir.write("YOW-Observations1.tx", obs("1001") + "\n");
    const Outcome r = run_vantora(dir.path(), {"-g", "YOW"});
    EXPECT_EQ(r.status, 0);
    std::string expected = "1000\n";
    for (int i = 1001; i >= 2; --i)
      expected += obs(numbered_date(i)) + "\n";
    EXPECT_EQ(dir.read("Vantora-YOW.ini"), expected);
  }
}

TEST(Capture, DamagedStoreIsReportedAndRepaired) {
  ScratchDir dir;
  // The count claims seven readings but only two follow. The damage is reported and the run goes
  // on: both readings are kept, the new one joins them and the count is written afresh as 3, with
  // status 0.
  dir.write("Vantora-YOW.ini", "7\n" + obs("b") + "\n" + obs("a") + "\n");
  dir.write("YOW-Observations1.tx", obs("c") + "\n");
  const Outcome r = run_vantora(dir.path(), {"-g", "YOW"});
  EXPECT_EQ(r.out, "Store file damaged: Vantora-YOW.ini\nFileName = YOW-Observations1.tx\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("Vantora-YOW.ini"),
            "3\n" + obs("c") + "\n" + obs("b") + "\n" + obs("a") + "\n");
}

TEST(Capture, LongLinesAreStoredWhole) {
  ScratchDir dir;
  const std::string line = "2019-01-13 12:00,\"" + std::string(200, 'c') +
                           "\",1,2,U,3,4,5,6,7,8,9,10,11,12,13," + std::string(150, 'p');
  // The line comes to 402 characters. The check keeps the test meaningful if the parts are
  // changed, since only a line longer than 255 shows that no length held in a byte cuts it.
  ASSERT_GT(line.size(), 255u);
  dir.write("YOW-Observations1.tx", line + "\n");
  const Outcome r = run_vantora(dir.path(), {"-g", "YOW"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("Vantora-YOW.ini"), "1\n" + line + "\n");
}

TEST(Capture, CodesAreLiteralText) {
  ScratchDir dir;
  dir.write("YOW-Observations1.tx", obs("a") + "\n");
  dir.write("Y*-Observations1.tx", obs("b") + "\n");
  // Read as a pattern, Y* would also match the YOW file, which must stay waiting. A code with a
  // slash can match no directory entry, so the later run simply finds no file.
  const Outcome r = run_vantora(dir.path(), {"-g", "Y*"});
  EXPECT_EQ(r.out, "FileName = Y*-Observations1.tx\n");
  EXPECT_EQ(dir.read("Vantora-Y*.ini"), "1\n" + obs("b") + "\n");
  EXPECT_TRUE(dir.exists("YOW-Observations1.tx"));
  const Outcome slash = run_vantora(dir.path(), {"-g", "Y/W"});
  EXPECT_EQ(slash.out, "File not found.\n");
  EXPECT_EQ(slash.status, 0);
}

TEST(Capture, EntriesThatAreNotRegularFilesAreLeftWaiting) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "YOW-Observations-dir.tx");
  // Opening a FIFO for reading normally blocks until a writer appears, so a run that opened this
  // entry before checking its type could hang here instead of failing.
  ASSERT_EQ(mkfifo((dir.path() / "YOW-Observations-fifo.tx").c_str(), 0600), 0);
  fs::create_symlink("YOW-Observations-dir.tx", dir.path() / "YOW-Observations-link.tx");
  const Outcome r = run_vantora(dir.path(), {"-g", "YOW"});
  EXPECT_EQ(r.status, 1);
  std::string rest;
  const auto blocks = blocks_by_file(r.out, rest);
  EXPECT_EQ(rest, "");
  for (const char* name :
       {"YOW-Observations-dir.tx", "YOW-Observations-fifo.tx", "YOW-Observations-link.tx"}) {
    EXPECT_EQ(blocks.at(name),
              "FileName = " + std::string(name) + "\nNot a regular file: " + name + "\n");
  }
  // no store is written for them
  EXPECT_EQ(dir.names(),
            (std::vector<std::string>{"YOW-Observations-dir.tx", "YOW-Observations-fifo.tx",
                                      "YOW-Observations-link.tx"}));

  // The three odd entries are still in place. They must not keep the regular file from being
  // captured, but the status stays 1 because they are left waiting.
  dir.write("YOW-Observations-real.tx", obs("a") + "\n");
  const Outcome mixed = run_vantora(dir.path(), {"-g", "YOW"});
  EXPECT_EQ(mixed.status, 1);
  EXPECT_EQ(dir.read("Vantora-YOW.ini"), "1\n" + obs("a") + "\n");
  EXPECT_TRUE(dir.exists("YOW-Observations-real.txt"));
}

TEST(Capture, FailedRenameLeavesTheFileWaitingAndARerunLosesNothing) {
  ScratchDir dir;
  dir.write("YOW-Observations1.tx", obs("a") + "\n");
  // A file cannot be renamed onto a directory, so the last step of the capture fails. By then the
  // store has been written and already holds the reading, although its file is still waiting.
  fs::create_directories(dir.path() / "YOW-Observations1.txt" / "inside");
  const Outcome r = run_vantora(dir.path(), {"-g", "YOW"});
  EXPECT_EQ(r.out,
            "FileName = YOW-Observations1.tx\nCannot rename YOW-Observations1.tx: Is a "
            "directory\n");
  EXPECT_EQ(r.status, 1);
  const std::string store = "1\n" + obs("a") + "\n";
  EXPECT_EQ(dir.read("Vantora-YOW.ini"), store);
  EXPECT_EQ(dir.read("YOW-Observations1.tx"), obs("a") + "\n");

  fs::remove_all(dir.path() / "YOW-Observations1.txt");
  // The second run captures the same reading again. Its date equals the one in the store, so it
  // replaces that entry and the count stays 1.
  const Outcome again = run_vantora(dir.path(), {"-g", "YOW"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(dir.read("Vantora-YOW.ini"), store);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"Vantora-YOW.ini", "YOW-Observations1.txt"}));
}

TEST(Capture, FailuresOfReadingAndWritingLeaveEverythingAsItWas) {
  ScratchDir dir;
  // nobody may enter the directory and read the files in it, but not create files there
  fs::permissions(dir.path(), fs::perms(0755));
  const std::string journal = this_months_journal("YOW");
  dir.write("YOW-Observations1.tx", obs("a") + "\n");
  // The observation is readable by everyone, so the first failure can only come from creating the
  // journal.
  fs::permissions(dir.path() / "YOW-Observations1.tx", fs::perms(0644));
  {
    // The journal comes first: its records are durable before the store changes.
    SCOPED_TRACE("journal cannot be made");
    const Outcome r = run_vantora_unprivileged(dir.path(), {"-g", "YOW"});
    EXPECT_EQ(r.out,
              "FileName = YOW-Observations1.tx\nCannot write " + journal + ": Permission denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"YOW-Observations1.tx"});
    EXPECT_EQ(journals_of(dir.path()), "");
  }
  // A journal made by the directory's owner, which every user may append to.
  dir.write(journal, "");
  // With a journal that can be appended to, the run gets one step further and fails at the store,
  // which needs a new file in a directory where this user may not create one.
  fs::permissions(dir.path() / journal, fs::perms(0666));
  {
    SCOPED_TRACE("store cannot be written");
    const Outcome r = run_vantora_unprivileged(dir.path(), {"-g", "YOW"});
    EXPECT_EQ(r.out,
              "FileName = YOW-Observations1.tx\nCannot write Vantora-YOW.ini: Permission "
              "denied\n");
    EXPECT_EQ(r.status, 1);
    // The journal written above is in the directory but not in this list, because names() does not
    // report it.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"YOW-Observations1.tx"});
  }
  {
    SCOPED_TRACE("observation cannot be read");
    // Reading the observation comes before the journal and the store, so this error replaces the
    // earlier ones even though the store still could not be written.
    fs::permissions(dir.path() / "YOW-Observations1.tx", fs::perms(0000));
    const Outcome r = run_vantora_unprivileged(dir.path(), {"-g", "YOW"});
    EXPECT_EQ(r.out,
              "FileName = YOW-Observations1.tx\nCannot read YOW-Observations1.tx: Permission "
              "denied\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"YOW-Observations1.tx"});
  }
}

}  // namespace
}  // namespace vantora
