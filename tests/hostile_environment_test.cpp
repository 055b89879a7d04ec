// What the machine around a run can do to it: files of other modes and owners, links that point
// nowhere, names as long as a name can be, inputs of gigabytes under a memory limit, reads that
// would block, readers of the trace that go away, file-size limits, stop signals, and hidden
// files that only look like the program's temporaries.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>

#include "test_support.h"

namespace vantora::test_support {
namespace {

std::string observation(const std::string& date, const std::string& temperature = "-50") {
  return date + ",\"Clear\"," + temperature + ",1012,R,-80,75,15,NW,52,45,nil,-120,nil,2,nil,m";
}

const std::string kManual = "\"Snow\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,7,nil,nil,nil\n";

bool has_line(const std::string& out, const std::string& line) {
  for (const std::string& l : lines_of(out)) {
    if (l == line)
      return true;
  }
  return false;
}

// The command that runs script in a shell of a mount namespace of its own, mounts made there
// private, so that nothing else sees them; the words after it are the script's $0, $1, ...
std::vector<std::string> in_private_mounts(const std::string& script) {
  return {"unshare", "-m", "--propagation", "private", "sh", "-c", script};
}

class HostileEnvironment : public ::testing::Test {
 protected:
  void put(const std::string& name, const std::string& content) {
    populate(path(), {{name, content}});
  }
  Outcome run(const std::vector<std::string>& args) {
    const Outcome outcome = run_vantora(path(), args);
    EXPECT_FALSE(outcome.timed_out) << "the run did not end";
    return outcome;
  }
  std::string file(const std::string& name) const {
    const Snapshot s = snapshot(path());
    const auto it = s.find(name);
    return it == s.end() ? "<missing>" : it->second;
  }
  bool exists(const std::string& name) const {
    std::error_code ec;
    return fs::symlink_status(path() / name, ec).type() != fs::file_type::not_found;
  }
  struct stat info(const std::string& name) const {
    struct stat st {};
    EXPECT_EQ(lstat((path() / name).c_str(), &st), 0) << name;
    return st;
  }
  mode_t bits(const std::string& name) const { return info(name).st_mode & 07777; }
  void set_mode(const std::string& name, mode_t mode) {
    ASSERT_EQ(chmod((path() / name).c_str(), mode), 0);
  }
  const fs::path& path() const { return dir_.path(); }

  ScratchDir dir_;
};

mode_t default_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// ---- Permissions follow the data ------------------------------------------------------------

TEST_F(HostileEnvironment, AStoreKeepsItsModeAndANewStoreGetsTheDefault) {
  put("YOW-Observations1.tx", observation("201901131200") + "\n");
  EXPECT_EQ(run({"-g", "YOW"}).status, 0);
  EXPECT_EQ(bits("Vantora-YOW.ini"), default_mode());

  for (const mode_t mode : {0600, 0640, 0444}) {
    set_mode("Vantora-YOW.ini", mode);
    put("YOW-Observations2.tx", observation("201901131300") + "\n");
    const Outcome outcome = run({"-g", "YOW"});
    EXPECT_EQ(outcome.status, 0) << outcome.out;
    EXPECT_EQ(bits("Vantora-YOW.ini"), mode);
    fs::remove(path() / "YOW-Observations2.txt");
  }
}

// Under the units' mask (027) too, which would clear some of the bits of the last three modes.
TEST_F(HostileEnvironment, AnOutputTakesTheModeOfItsObservation) {
  const std::vector<mode_t> modes{0600, 0640, 0604, 0664, 0666};
  for (const mode_t mode : modes) {
    const std::string name = "CTO-Observations" + std::to_string(mode) + ".tx";
    put(name, observation("201901131200") + "\n");
    set_mode(name, mode);
  }
  const mode_t mask = umask(027);
  const Outcome outcome = run({"-ps", "CTO"});
  umask(mask);
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  for (const mode_t mode : modes)
    EXPECT_EQ(bits("CTO-Observations" + std::to_string(mode) + ".txt"), mode) << std::oct << mode;
}

TEST_F(HostileEnvironment, APlantedLinkToAPrivateFileNeverMakesItsLinesReadableByMore) {
  ScratchDir elsewhere;
  populate(elsewhere.path(), {{"private", observation("201901131200") + "\n"}});
  ASSERT_EQ(chmod((elsewhere.path() / "private").c_str(), 0600), 0);
  fs::create_symlink(elsewhere.path() / "private", path() / "CTO-Observations1.tx");
  EXPECT_EQ(run({"-p", "CTO", "YOW", "TeM"}).status, 0);
  EXPECT_EQ(file("CTO-Observations1.txt"), observation("201901131200") + "\n");
  EXPECT_EQ(bits("CTO-Observations1.txt"), 0600u);
}

// A link is followed only when it belongs to the run's user or to the directory's owner: a root
// run never copies a private file's lines through a link someone else planted, whether as
// pending readings or as the store a process run draws from.
TEST_F(HostileEnvironment, ALinkOfAnotherUserIsNeverFollowed) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a link to another owner";
  const uid_t planter = 4242;
  ScratchDir elsewhere;
  const fs::path secret = elsewhere.path() / "secret";
  const std::string secret_line = "root:$6$hash,nil,9,9,9,9,9,9,9,9,9,9,9,9,9,9";
  populate(elsewhere.path(), {{"secret", secret_line + "\n"}});
  ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
  struct Case {
    std::string what;
    uid_t link_owner;
    uid_t directory_owner;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link", planter, 0, false},
      {"the directory owner's link", planter, planter, true},
      {"the run's own link", 0, planter, true},
  };
  const std::string planted = observation("201901131200") + "\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    populate(dir.path(), {{"CTO-Observations1.tx", planted}});
    ASSERT_EQ(chown((dir.path() / "CTO-Observations1.tx").c_str(), planter, planter), 0);
    fs::create_symlink(secret, dir.path() / "CTO-kelpending.txt");
    ASSERT_EQ(lchown((dir.path() / "CTO-kelpending.txt").c_str(), c.link_owner, c.link_owner), 0);
    ASSERT_EQ(chown(dir.path().c_str(), c.directory_owner, c.directory_owner), 0);
    const Snapshot before = snapshot(dir.path());
    const Outcome outcome = run_vantora(dir.path(), {"-ps", "CTO"});
    const Snapshot after = snapshot(dir.path());
    if (c.followed) {
      EXPECT_EQ(outcome.status, 0) << outcome.out;
      EXPECT_NE(after.at("CTO-Observations1.txt"), planted);
      continue;
    }
    EXPECT_EQ(outcome.status, 1);
    EXPECT_TRUE(has_line(outcome.out, "Cannot read CTO-kelpending.txt: Permission denied"))
        << outcome.out;
    EXPECT_TRUE(after == before) << describe_difference(before, after);
  }

  // The store of a process run, as another user's link to a private file of comma-separated
  // fields: the job stops before any file is touched.
  populate(path(), {{"CTO-Observations1.tx", observation("201901131200", "nil") + "\n"}});
  ASSERT_EQ(chown((path() / "CTO-Observations1.tx").c_str(), planter, planter), 0);
  populate(elsewhere.path(), {{"fields", "1\n" + observation("201901131200", "777") + "\n"}});
  ASSERT_EQ(chmod((elsewhere.path() / "fields").c_str(), 0600), 0);
  fs::create_symlink(elsewhere.path() / "fields", path() / "Vantora-YOW.ini");
  ASSERT_EQ(lchown((path() / "Vantora-YOW.ini").c_str(), planter, planter), 0);
  const Snapshot before = snapshot(path());
  const Outcome outcome = run({"-p", "CTO", "YOW", "TeU"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_TRUE(has_line(outcome.out, "Cannot read Vantora-YOW.ini: Permission denied"))
      << outcome.out;
  const Snapshot after = snapshot(path());
  EXPECT_TRUE(after == before) << describe_difference(before, after);
}

// Root's own user or group among them too: each is kept as it was, the other given back.
TEST_F(HostileEnvironment, RootKeepsOwnerAndGroupOfTheStoreAndOfEachObservation) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give a file to another owner";
  const struct {
    uid_t owner;
    gid_t group;
  } cases[] = {{65534, 12345}, {65534, 0}, {0, 12345}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group));
    for (const auto& entry : fs::directory_iterator(path()))
      fs::remove_all(entry.path());
    put("YOW-Observations1.tx", observation("201901131200") + "\n");
    put("Vantora-YOW.ini", "1\n" + observation("201901131000") + "\n");
    put("CTO-Observations1.tx", observation("201901131200", "nil") + "\n");
    for (const char* name : {"Vantora-YOW.ini", "CTO-Observations1.tx"}) {
      ASSERT_EQ(chown((path() / name).c_str(), c.owner, c.group), 0);
      set_mode(name, 0640);
    }
    EXPECT_EQ(run({"-g", "YOW"}).status, 0);
    EXPECT_EQ(run({"-p", "CTO", "YOW", "TeM"}).status, 0);
    for (const char* name : {"Vantora-YOW.ini", "CTO-Observations1.txt"}) {
      const struct stat st = info(name);
      EXPECT_EQ(st.st_uid, c.owner) << name;
      EXPECT_EQ(st.st_gid, c.group) << name;
      EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
    }
  }
}

// ---- Store links ----------------------------------------------------------------------------

TEST_F(HostileEnvironment, AStoreLinkToAMissingTargetStopsTheJobAndStays) {
  fs::create_symlink("share/Vantora-YOW.ini", path() / "Vantora-YOW.ini");
  put("YOW-Observations1.tx", observation("201901131200") + "\n");
  put("CTO-Observations1.tx", observation("201901131200", "nil") + "\n");
  const Snapshot before = snapshot(path());
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-g", "YOW"}, {"-p", "CTO", "YOW", "TeM"}}) {
    const Outcome outcome = run(args);
    EXPECT_EQ(outcome.status, 1) << args[0];
    EXPECT_TRUE(has_line(outcome.out, "Cannot read Vantora-YOW.ini: No such file or directory"))
        << outcome.out;
    const Snapshot after = snapshot(path());
    EXPECT_TRUE(after == before) << describe_difference(before, after);
    EXPECT_EQ(fs::read_symlink(path() / "Vantora-YOW.ini"), "share/Vantora-YOW.ini");
  }
}

TEST_F(HostileEnvironment, ACaptureReplacesAStoreLinkByTheStoreAndLeavesItsTarget) {
  fs::create_directory(path() / "share");
  put("share/Vantora-YOW.ini", "1\n" + observation("201901131000") + "\n");
  fs::create_symlink("share/Vantora-YOW.ini", path() / "Vantora-YOW.ini");
  put("YOW-Observations1.tx", observation("201901131200") + "\n");
  EXPECT_EQ(run({"-g", "YOW"}).status, 0);
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path() / "Vantora-YOW.ini")));
  EXPECT_EQ(file("Vantora-YOW.ini"),
            "2\n" + observation("201901131200") + "\n" + observation("201901131000") + "\n");
  EXPECT_EQ(file_bytes(path() / "share/Vantora-YOW.ini"),
            "1\n" + observation("201901131000") + "\n");
}

// ---- Long names -----------------------------------------------------------------------------

// A waiting observation name of exactly length bytes.
std::string name_of_length(std::size_t length) {
  const std::string head = "CTO-Observations";
  return head + std::string(length - head.size() - 3, 'n') + ".tx";
}

TEST_F(HostileEnvironment, NamesUpToTheLongestThatLeavesRoomForTheSuccessorAreHandled) {
  // 243 bytes is the longest name whose claim takes the long form, 244 the first of the short.
  for (const std::size_t length : {243u, 244u, 250u, 254u}) {
    for (const bool with_pending : {false, true}) {
      for (const std::vector<std::string>& args :
           {std::vector<std::string>{"-ps", "CTO"}, {"-p", "CTO", "YOW", "TeM"}}) {
        SCOPED_TRACE(std::to_string(length) + (with_pending ? " with" : " without") +
                     " a pending file, " + args[0]);
        ScratchDir dir;
        const std::string name = name_of_length(length);
        populate(dir.path(), {{name, observation("201901131200") + "\n"}});
        if (with_pending)
          populate(dir.path(), {{"CTO-kelpending.txt", kManual}});
        const Outcome outcome = run_vantora(dir.path(), args);
        EXPECT_EQ(outcome.status, 0) << outcome.out;
        const std::string want =
            with_pending
                ? "201901131200,\"Snow\",-50,1012,R,-80,75,15,NW,52,45,nil,-120,7,2,nil,m\n"
                : observation("201901131200") + "\n";
        const Snapshot after = snapshot(dir.path());
        const Snapshot expected{{name + "t", want}};
        EXPECT_TRUE(after == expected) << describe_difference(expected, after);
      }
    }
  }
}

// A waiting name of 255 bytes has no successor name of 256: it is reported before the pending
// readings are claimed for it, so that they stay for an observation that can be written.
TEST_F(HostileEnvironment, ANameWithNoRoomForItsSuccessorLeavesThePendingReadings) {
  const std::string name = name_of_length(255);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-ps", "CTO"}, {"-p", "CTO", "YOW", "TeM"}}) {
    SCOPED_TRACE(args[0]);
    ScratchDir dir;
    populate(dir.path(),
             {{name, observation("201901131200") + "\n"}, {"CTO-kelpending.txt", kManual}});
    const Snapshot before = snapshot(dir.path());
    const Outcome outcome = run_vantora(dir.path(), args);
    EXPECT_EQ(outcome.status, 1) << outcome.out;
    EXPECT_TRUE(has_line(outcome.out, "Cannot write " + name + "t: File name too long"))
        << outcome.out;
    const Snapshot after = snapshot(dir.path());
    EXPECT_TRUE(after == before) << describe_difference(before, after);
  }
}

TEST_F(HostileEnvironment, TheClaimOfALongNameLeftByAStoppedRunGoesToItsObservation) {
  const std::string first = name_of_length(254);
  const std::string second = "CTO-Observations2.tx";
  put(first, observation("201901131200") + "\n");
  put(second, observation("201901131300") + "\n");
  // The claim of a name too long for ".{name}.kelpending": ".{name without .tx}.k".
  put("." + first.substr(0, first.size() - 3) + ".k", kManual);
  put("CTO-kelpending.txt", "\"Rain\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,8,nil,nil,nil\n");
  const Outcome outcome = run({"-ps", "CTO"});
  EXPECT_EQ(outcome.status, 0) << outcome.out;
  const Snapshot expected{
      {first + "t", "201901131200,\"Snow\",-50,1012,R,-80,75,15,NW,52,45,nil,-120,7,2,nil,m\n"},
      {second + "t", "201901131300,\"Rain\",-50,1012,R,-80,75,15,NW,52,45,nil,-120,8,2,nil,m\n"}};
  const Snapshot after = snapshot(path());
  EXPECT_TRUE(after == expected) << describe_difference(expected, after);
}

// ---- Files still being written ---------------------------------------------------------------

// A pending file whose first line has no line end yet and that changed in the last seconds is
// left for the next run as it is, with a note on standard error that the trace does not carry;
// the run goes as if the file had not come yet, and that is no failure. Once older, or once its
// line is ended, it is taken as always.
TEST_F(HostileEnvironment, AFileStillBeingWrittenIsLeftForTheNextRun) {
  const std::string obs = observation("201901131200") + "\n";
  const std::string half_line = "\"Snow\",nil,ni";
  const std::string told = " is still being written; left for the next run\n";
  struct Case {
    std::string what;
    Snapshot files;
    std::vector<std::string> written_now;
    std::vector<std::string> args;
    Snapshot after;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"a pending file just made, empty",
       {{"CTO-Observations1.tx", obs}, {"CTO-kelpending.txt", ""}},
       {"CTO-kelpending.txt"},
       {"-ps", "CTO"},
       {{"CTO-Observations1.txt", obs}, {"CTO-kelpending.txt", ""}},
       "Instruction String = \n",
       "Vantora: CTO: CTO-kelpending.txt" + told},
      {"a pending file half written",
       {{"CTO-Observations1.tx", obs}, {"CTO-kelpending.txt", half_line}},
       {"CTO-kelpending.txt"},
       {"-ps", "CTO"},
       {{"CTO-Observations1.txt", obs}, {"CTO-kelpending.txt", half_line}},
       "Instruction String = \n",
       "Vantora: CTO: CTO-kelpending.txt" + told},
      {"a half line written long ago",
       {{"CTO-Observations1.tx", obs.substr(0, obs.size() - 1)}},
       {},
       {"-ps", "CTO"},
       {{"CTO-Observations1.txt", obs}},
       "Instruction String = \n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    populate(dir.path(), c.files);
    for (const std::string& name : c.written_now)
      date_file(dir.path() / name, 0);
    const Outcome outcome = run_vantora(dir.path(), c.args);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, c.out);
    EXPECT_EQ(outcome.err, c.err);
    const Snapshot after = snapshot(dir.path());
    EXPECT_TRUE(after == c.after) << describe_difference(c.after, after);
  }
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines = lines_of(text);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The seconds a file without a line end must stay unchanged before a run takes it.
constexpr int kQuietSeconds = 10;

// An observation still being written is tried once more when the rest of its quiet time is over,
// after the other files: it is then taken as a file written long ago is, or as its writer has
// ended it meanwhile; one whose writer is still at work then (here: dated ahead of the clock, so
// that the whole wait does not end its quiet time) is left for the next run, as said once.
TEST_F(HostileEnvironment, AnObservationStillBeingWrittenIsTriedOnceMoreAfterItsQuietTime) {
  const std::string obs = observation("201901131200") + "\n";
  const std::string later = observation("201901131300") + "\n";
  const std::string half = obs.substr(0, 30);
  const std::string told = " is still being written; left for the next run\n";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-g", "YOW"}, {"-ps", "YOW"}}) {
    SCOPED_TRACE(args[0]);
    // What a file half written long ago gives.
    ScratchDir long_ago;
    populate(long_ago.path(), {{"YOW-Observations1.tx", half}, {"YOW-Observations2.tx", later}});
    const Outcome taken = run_vantora(long_ago.path(), args);
    ASSERT_EQ(taken.status, 0);
    ASSERT_EQ(taken.err, "");
    {
      ScratchDir dir;
      populate(dir.path(), {{"YOW-Observations1.tx", half}, {"YOW-Observations2.tx", later}});
      date_file(dir.path() / "YOW-Observations1.tx", kQuietSeconds - 1);
      const Outcome outcome = run_vantora(dir.path(), args);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
      // The same lines, the file tried once more last.
      EXPECT_EQ(sorted_lines(outcome.out), sorted_lines(taken.out));
      EXPECT_EQ(lines_of(outcome.out).back(), lines_of(taken.out).front());
      EXPECT_EQ(snapshot(dir.path()), snapshot(long_ago.path()));
    }
    {
      // The writer ends the line during the wait.
      ScratchDir dir, whole;
      populate(dir.path(), {{"YOW-Observations1.tx", half}});
      date_file(dir.path() / "YOW-Observations1.tx", kQuietSeconds - 2);
      populate(whole.path(), {{"YOW-Observations1.tx", obs}});
      const Outcome whole_taken = run_vantora(whole.path(), args);
      const pid_t writer = start_in(dir.path(), {"sh", "-c",
                                                 "sleep 0.3 && printf '%s' \"$0\" >>"
                                                 " YOW-Observations1.tx",
                                                 obs.substr(30)});
      const Outcome outcome = run_vantora(dir.path(), args);
      EXPECT_EQ(wait_for(writer, 10).status, 0);
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.err, "");
      EXPECT_EQ(outcome.out, whole_taken.out);
      EXPECT_EQ(snapshot(dir.path()), snapshot(whole.path()));
    }
  }
  ScratchDir dir;
  populate(dir.path(), {{"CTO-Observations1.tx", ""}, {"CTO-Observations2.tx", obs}});
  date_file(dir.path() / "CTO-Observations1.tx", -5);
  const Outcome outcome = run_vantora(dir.path(), {"-ps", "CTO"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "Instruction String = \nInstruction String = \n");
  EXPECT_EQ(outcome.err, "Vantora: CTO: CTO-Observations1.tx" + told);
  const Snapshot want{{"CTO-Observations1.tx", ""}, {"CTO-Observations2.txt", obs}};
  EXPECT_EQ(snapshot(dir.path()), want) << describe_difference(want, snapshot(dir.path()));
}

// A loop standing in for a path unit, which starts the run whenever a waiting file of the
// station is there (PathExistsGlob=), bounded in runs and time: a file still being written must
// not start it again and again, as it did while the run ended at once with the file waiting.
TEST_F(HostileEnvironment, AFileStillBeingWrittenStartsNoLoopOfRuns) {
  const std::string obs = observation("201901131200") + "\n";
  put("CTO-Observations1.tx", obs.substr(0, 30));
  put("CTO-Observations2.tx", obs);
  date_file(path() / "CTO-Observations1.tx", kQuietSeconds - 2);
  const auto glob_matches = [&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("CTO-Observations") && name.ends_with(".tx"))
        return true;
    }
    return false;
  };
  constexpr int kMostRuns = 50;
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  int runs = 0;
  while (glob_matches() && runs < kMostRuns && std::chrono::steady_clock::now() < give_up) {
    const Outcome outcome = run({"-ps", "CTO"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    ++runs;
  }
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(glob_matches());
}

// A pending file written long ago without its line end is taken as if the line were ended.
TEST_F(HostileEnvironment, AnOldPendingFileWithoutALineEndIsTakenAsAWholeLine) {
  std::string outputs[2];
  for (const bool ended : {false, true}) {
    ScratchDir dir;
    populate(dir.path(),
             {{"CTO-Observations1.tx", observation("201901131200") + "\n"},
              {"CTO-kelpending.txt", "\"Snow\",nil,ni" + std::string(ended ? "\n" : "")}});
    EXPECT_EQ(run_vantora(dir.path(), {"-ps", "CTO"}).status, 0);
    EXPECT_FALSE(dir.exists("CTO-kelpending.txt"));
    outputs[ended] = dir.read("CTO-Observations1.txt");
  }
  EXPECT_EQ(outputs[0], outputs[1]);
  EXPECT_NE(outputs[0], observation("201901131200") + "\n");
}

// ---- Bounded memory -------------------------------------------------------------------------

// A file of content followed by zero bytes up to size bytes, without writing them: the holes of
// a sparse file read as zeros.
void put_sparse(const fs::path& file, const std::string& content, off_t size) {
  populate(file.parent_path(), {{file.filename().string(), content}});
  ASSERT_EQ(truncate(file.c_str(), size), 0);
  date_file(file, kWrittenSecondsAgo);
}

class BoundedMemory : public HostileEnvironment {
 protected:
  void SetUp() override {
    if (vantora_sanitized())
      GTEST_SKIP() << "the sanitizers reserve more address space than the limit allows";
  }
  // A run under a limit of 64 MiB of address space, far below the size of its inputs.
  Outcome run_limited(const fs::path& dir, const std::vector<std::string>& args) {
    StartOptions options;
    options.address_space = 64u << 20;
    return run_in(dir, vantora_command(args), 120, options);
  }
  // The directory after the same job on the same files, as an ordinary run leaves it.
  Snapshot ordinary(const Snapshot& files, const std::vector<std::string>& args) {
    ScratchDir dir;
    populate(dir.path(), files);
    EXPECT_EQ(run_vantora(dir.path(), args).status, 0);
    return snapshot(dir.path());
  }
};

constexpr off_t kGigabyte = off_t{1} << 30;

TEST_F(BoundedMemory, AGigabyteFirstLineIsCapturedAndProcessedAsItsFieldsAllow) {
  // Beyond the condition's opening quote the line is zero bytes: the condition keeps its first
  // 255 bytes, so a line of a few kilobytes of the same bytes is read the same.
  const std::string head = "201901131200,\"";
  const std::string equivalent = head + std::string(4000, '\0');
  put_sparse(path() / "YOW-Observations1.tx", head, kGigabyte);
  put_sparse(path() / "CTO-Observations1.tx", head, kGigabyte);
  put("YOW-Observations2.tx", observation("201901131300") + "\n");
  const Outcome capture = run_limited(path(), {"-g", "YOW"});
  EXPECT_EQ(capture.status, 0) << capture.out << capture.err;
  const Snapshot small = ordinary({{"YOW-Observations1.tx", equivalent},
                                   {"YOW-Observations2.tx", observation("201901131300") + "\n"}},
                                  {"-g", "YOW"});
  // The files of a gigabyte are never read whole by the test either.
  EXPECT_EQ(file_bytes(path() / "Vantora-YOW.ini"), small.at("Vantora-YOW.ini"));
  EXPECT_TRUE(exists("YOW-Observations1.txt") && exists("YOW-Observations2.txt"));

  const Outcome process = run_limited(path(), {"-ps", "CTO"});
  EXPECT_EQ(process.status, 0) << process.out << process.err;
  const Snapshot small_process = ordinary({{"CTO-Observations1.tx", equivalent}}, {"-ps", "CTO"});
  EXPECT_EQ(file_bytes(path() / "CTO-Observations1.txt"),
            small_process.at("CTO-Observations1.txt"));
}

TEST_F(BoundedMemory, AGigabytePendingLineIsLaidOverAsItsFieldsAllow) {
  const std::string head = "\"Snow\",5,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,7,nil,nil,";
  put_sparse(path() / "CTO-kelpending.txt", head, kGigabyte);
  put("CTO-Observations1.tx", observation("201901131200") + "\n");
  const Outcome outcome = run_limited(path(), {"-ps", "CTO"});
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const Snapshot small = ordinary({{"CTO-kelpending.txt", head + std::string(4000, '\0')},
                                   {"CTO-Observations1.tx", observation("201901131200") + "\n"}},
                                  {"-ps", "CTO"});
  EXPECT_EQ(file_bytes(path() / "CTO-Observations1.txt"), small.at("CTO-Observations1.txt"));
  EXPECT_FALSE(exists("CTO-kelpending.txt"));
}

TEST_F(BoundedMemory, AStoreOfFortyMillionLinesIsLoadedAsItsCountSays) {
  const std::string store = "1\n" + observation("201901131000") + "\n";
  {
    std::ofstream out(path() / "Vantora-YOW.ini", std::ios::binary);
    out << store;
    const std::string empty_lines(1 << 20, '\n');
    for (int i = 0; i < 40; ++i)
      out << empty_lines;
  }
  put("CTO-Observations1.tx", observation("201901131200", "nil") + "\n");
  const Outcome outcome = run_limited(path(), {"-p", "CTO", "YOW", "TeM"});
  EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
  const Snapshot small =
      ordinary({{"Vantora-YOW.ini", store},
                {"CTO-Observations1.tx", observation("201901131200", "nil") + "\n"}},
               {"-p", "CTO", "YOW", "TeM"});
  EXPECT_EQ(file_bytes(path() / "CTO-Observations1.txt"), small.at("CTO-Observations1.txt"));
}

// Under hard limits inherited from outside the tests (ulimit -v in CI, a unit's LimitAS=), a run
// that asks for no limit keeps the inherited one, and a limit asked for above it is held to it.
TEST_F(BoundedMemory, RunsStartUnderTheHardLimitsTheTestsInherit) {
  // The limits are lowered in a child process of the tests, which then starts the runs.
  const int status = run_in_child([] {
    constexpr rlim_t kHard = rlim_t{1} << 30;
    const rlimit lowered{kHard, kHard};
    if (setrlimit(RLIMIT_AS, &lowered) != 0 || setrlimit(RLIMIT_FSIZE, &lowered) != 0)
      return 2;
    ScratchDir dir;
    dir.write("YOW-Observations1.tx", observation("201901131200") + "\n");
    if (run_in(dir.path(), vantora_command({"-g", "YOW"}), 120).status != 0)
      return 3;
    StartOptions options;
    options.address_space = 2 * kHard;
    options.file_size = 2 * kHard;
    const Outcome asked = run_in(dir.path(), vantora_command({"-g", "YOW"}), 120, options);
    return asked.status == 0 && asked.out == "File not found.\n" ? 0 : 4;
  });
  EXPECT_EQ(status, 0) << "2: cannot lower the limits, 3: a run asking for none failed, 4: a run "
                          "asking for more than the hard limit failed";
}

// Memory that runs out while the store is loaded escapes the job: the trace so far is written
// before the error line, as the two streams, sent to one file, show.
TEST_F(BoundedMemory, AnExceptionThatEscapesTheJobWritesTheTraceBeforeItsErrorLine) {
  std::string store = "1000\n";
  const std::string field(250, 'x');
  for (int i = 0; i < 1000; ++i) {
    store += std::to_string(201999999999LL - i) + ",\"" + field + "\"";
    for (int column = 0; column < 15; ++column)
      store += "," + field;
    store += "\n";
  }
  put("Vantora-YOW.ini", store);
  put("CTO-Observations1.tx", observation("201901131200") + "\n");
  StartOptions options;
  options.address_space = 4u << 20;
  options.err_to_out = true;
  const Outcome outcome =
      run_in(path(), vantora_command({"-p", "CTO", "YOW", "TeM"}), 120, options);
  if (outcome.status == 0)
    GTEST_SKIP() << "the store fits into 4 MiB of address space here";
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out,
            "Put\nParam = CTO\nParameter not a flag\nGot here.\nNo error at this point\n"
            "SourceLocCode = CTO\nDonorLocCode = YOW\nVantora: std::bad_alloc\n");
  EXPECT_TRUE(exists("CTO-Observations1.tx"));
}

// ---- Reads that would block -----------------------------------------------------------------

TEST_F(HostileEnvironment, AFileThatClaimsToBeRegularButBlocksIsReportedAndTheRunGoesOn) {
  // The trace pipe of the kernel's tracing file system is a regular file whose reads wait for
  // trace data. It is mounted in a mount namespace of the run's own, so nothing else sees it.
  if (geteuid() != 0 || std::system("unshare -m true >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and unshare to mount a private tracing file system";
  fs::create_directory(path() / "tracing");
  fs::create_symlink("tracing/trace_pipe", path() / "CTO-Observations1.tx");
  put("CTO-Observations2.tx", observation("201901131200") + "\n");
  std::vector<std::string> argv = in_private_mounts(
      "mount -t tracefs nodev tracing && test -f tracing/trace_pipe && exec \"$@\"");
  argv.push_back("sh");
  for (const std::string& arg : vantora_command({"-ps", "CTO"}))
    argv.push_back(arg);
  const Outcome outcome = run_in(path(), argv, 20);
  if (outcome.status == 126 || outcome.status == 127 ||
      (outcome.status == 1 && outcome.out.empty()))
    GTEST_SKIP() << "no tracing file system here: " << outcome.err;
  EXPECT_FALSE(outcome.timed_out) << "the run blocked in a read";
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  EXPECT_TRUE(
      has_line(outcome.out, "Cannot read CTO-Observations1.tx: Resource temporarily unavailable"))
      << outcome.out;
  EXPECT_TRUE(fs::is_symlink(path() / "CTO-Observations1.tx"));
  EXPECT_EQ(file("CTO-Observations2.txt"), observation("201901131200") + "\n");
}

// ---- Signals and standard output ------------------------------------------------------------

void put_observations(const fs::path& dir, const std::string& code, int count) {
  Snapshot files;
  for (int i = 0; i < count; ++i) {
    const std::string date = std::to_string(201901130000LL + i);
    files[code + "-Observations" + std::to_string(1000 + i) + ".tx"] = observation(date) + "\n";
  }
  populate(dir, files);
}

int count_ending(const Snapshot& s, const std::string& suffix) {
  int n = 0;
  for (const auto& [name, content] : s)
    n += name.size() > suffix.size() && name.ends_with(suffix) ? 1 : 0;
  return n;
}

// The waiting names a capture's trace names, and the waiting names of the files handled.
std::set<std::string> files_named(const std::string& trace) {
  std::set<std::string> named;
  for (const std::string& line : lines_of(trace)) {
    if (line.starts_with("FileName = "))
      named.insert(line.substr(11));
  }
  return named;
}

std::set<std::string> files_handled(const Snapshot& after) {
  std::set<std::string> handled;
  for (const auto& [name, content] : after) {
    if (name.ends_with(".txt"))
      handled.insert(name.substr(0, name.size() - 1));
  }
  return handled;
}

// ---- Listings that tell no kinds ------------------------------------------------------------

// On ext4 made without "filetype" every entry is listed as DT_UNKNOWN. A capture of such a
// directory still writes its store once for the batch, not once for each file. The image is
// mounted in a mount namespace of the run's own, which takes the mount away when the run ends.
TEST_F(HostileEnvironment, AListingWithoutKindsStillBatchesItsFiles) {
  if (geteuid() != 0 || std::system("unshare -m true >/dev/null 2>&1") != 0 ||
      std::system("mkfs.ext4 -V >/dev/null 2>&1") != 0 || std::system("strace -V >/dev/null 2>&1"))
    GTEST_SKIP() << "needs root, unshare, mkfs.ext4 and strace to mount an image";
  if (vantora_sanitized())
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the leak checker cannot run under a tracer
  ScratchDir files, logs;
  put_observations(files.path(), "YOW", 5);
  const fs::path image = logs.path() / "image";
  const std::string made = "truncate -s 8M " + image.string() + " && mkfs.ext4 -q -O ^filetype " +
                           image.string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(made.c_str()), 0);
  fs::create_directory(path() / "mnt");
  const std::string log = (logs.path() / "calls").string();
  std::vector<std::string> argv = in_private_mounts(
      "mount -o loop \"$0\" mnt || exit 97; cp \"$1\"/* mnt && cd mnt && shift && "
      "exec \"$@\"");
  argv.insert(argv.end(), {image.string(), files.path().string(), "strace", "-qq", "-o", log, "-e",
                           "trace=rename,renameat,renameat2", "--"});
  for (const std::string& arg : vantora_command({"-g", "YOW"}))
    argv.push_back(arg);
  const Outcome outcome = run_in(path(), argv, run_time_limit());
  if (outcome.status == 97)
    GTEST_SKIP() << "the image cannot be mounted here: " << outcome.err;
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  int file_names = 0;
  for (const std::string& line : lines_of(outcome.out))
    file_names += line.starts_with("FileName = ") ? 1 : 0;
  EXPECT_EQ(file_names, 5) << outcome.out;
  int store_writes = 0;
  for (const std::string& line : lines_of(file_bytes(log)))
    store_writes += line.find("\"Vantora-YOW.ini\")") != std::string::npos ? 1 : 0;
  EXPECT_EQ(store_writes, 1) << file_bytes(log);
}

// A reader that has gone, a full disk, and a file-size limit that cuts the trace's last write
// with one byte left: the write of that byte fails, and is no less a failed write for the bytes
// before it. The limit holds for every file the run writes, the journal too: the trace starts
// far into its file, past the limit's share that the journal needs.
TEST_F(HostileEnvironment, AReaderThatHasGoneOrAFullDiskLeavesEveryFileHandledAndSaysSo) {
  enum class Output { kClosedPipe, kFull, kOneByteShort };
  struct Case {
    std::string name;
    Output output;
    std::string reason;
  };
  std::string whole_trace;
  {
    ScratchDir dir;
    put_observations(dir.path(), "CTO", 300);
    whole_trace = run_in(dir.path(), vantora_command({"-ps", "CTO"}), run_time_limit()).out;
  }
  for (const Case& c : {Case{"closed pipe", Output::kClosedPipe, "Broken pipe"},
                        Case{"/dev/full", Output::kFull, "No space left on device"},
                        Case{"one byte short", Output::kOneByteShort, "File too large"}}) {
    SCOPED_TRACE(c.name);
    ScratchDir dir, logs;
    put_observations(dir.path(), "CTO", 300);
    StartOptions options;
    int gone[2] = {-1, -1};
    constexpr off_t kTraceStart = off_t{16} << 20;
    int trace = -1;
    if (c.output == Output::kClosedPipe) {
      // A pipe whose reader has gone before the run starts.
      ASSERT_EQ(pipe2(gone, O_CLOEXEC), 0);
      close(gone[0]);
      options.out_fd = gone[1];
    } else if (c.output == Output::kFull) {
      options.out_path = "/dev/full";
    } else {
      const std::string path = (logs.path() / "trace").string();
      trace = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      ASSERT_GE(trace, 0);
      ASSERT_EQ(lseek(trace, kTraceStart, SEEK_SET), kTraceStart);
      options.out_fd = trace;
      options.file_size = static_cast<rlim_t>(kTraceStart) + whole_trace.size() - 1;
    }
    const Outcome outcome =
        run_in(dir.path(), vantora_command({"-ps", "CTO"}), run_time_limit(), options);
    if (c.output == Output::kClosedPipe)
      close(gone[1]);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "Vantora: cannot write standard output: " + c.reason + "\n");
    if (c.output == Output::kOneByteShort) {
      close(trace);
      EXPECT_EQ(file_bytes(logs.path() / "trace").substr(kTraceStart),
                whole_trace.substr(0, whole_trace.size() - 1));
    }
    const Snapshot after = snapshot(dir.path());
    EXPECT_EQ(count_ending(after, ".txt"), 300);
    EXPECT_EQ(count_ending(after, ".tx"), 0);
    // The header and a record for each file.
    EXPECT_EQ(lines_of(journals_of(dir.path())).size(), 301u);
  }
}

TEST_F(HostileEnvironment, AFileSizeLimitBelowTheStoreIsAFailedWrite) {
  std::string store = "200\n";
  for (int i = 0; i < 200; ++i)
    store += observation(std::to_string(201801130000LL + i)) + "\n";
  put("Vantora-YOW.ini", store);
  put("YOW-Observations1.tx", observation("201901131200") + "\n");
  const Snapshot before = snapshot(path());
  StartOptions options;
  options.file_size = 8192;
  const Outcome outcome = run_in(path(), vantora_command({"-g", "YOW"}), run_time_limit(), options);
  EXPECT_EQ(outcome.status, 1) << outcome.out;
  EXPECT_TRUE(has_line(outcome.out, "Cannot write Vantora-YOW.ini: File too large")) << outcome.out;
  const Snapshot after = snapshot(path());
  EXPECT_TRUE(after == before) << describe_difference(before, after);
}

TEST_F(HostileEnvironment, AStopSignalEndsTheRunBetweenFilesWithTheTraceOfEachFileHandled) {
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    ScratchDir dir;
    put_observations(dir.path(), "YOW", 2000);
    int out[2];
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    StartOptions options;
    options.out_fd = out[1];
    const pid_t pid = start_in(dir.path(), vantora_command({"-g", "YOW"}), options);
    close(out[1]);
    std::string trace;
    bool signalled = false;
    char buffer[4096];
    pollfd readable{out[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run_time_limit());
    for (;;) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "the run did not end";
        break;
      }
      if (poll(&readable, 1, 100) <= 0)
        continue;
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0)
        break;
      trace.append(buffer, static_cast<std::size_t>(n));
      // A signal once the first batch's trace is out: the run is then in the middle of its work.
      if (!signalled && trace.find('\n') != std::string::npos) {
        kill(pid, signal_number);
        signalled = true;
      }
    }
    close(out[0]);
    const Ending ending = wait_for(pid, run_time_limit());
    ASSERT_NE(ending.signal, 0) << "the run ended with status " << ending.status;
    EXPECT_EQ(ending.signal, signal_number);
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), '\n') << "the trace ends in the middle of a line";
    const std::set<std::string> named = files_named(trace);
    const Snapshot after = snapshot(dir.path());
    const std::set<std::string> handled = files_handled(after);
    EXPECT_TRUE(named == handled) << named.size() << " files named, " << handled.size()
                                  << " handled";
    EXPECT_LT(handled.size(), 2000u) << "the run was not stopped part-way";
    // The store holds the readings of exactly the files handled.
    EXPECT_EQ(lines_of(after.at("Vantora-YOW.ini"))[0], std::to_string(handled.size()));
  }
}

// A stop signal that comes while a batch's files are renamed into place ends the run once the
// batch is done: the trace names exactly the files handled, the store holds exactly their
// readings.
TEST_F(HostileEnvironment, AStopSignalDuringABatchsCommitEndsTheRunOnceTheBatchIsDone) {
  if (std::system("strace -V >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "strace is not installed";
  if (vantora_sanitized())
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  put_observations(path(), "YOW", 300);
  const ScratchDir logs;
  // The tenth rename: the store's, then eight observations' of the first batch.
  const Outcome outcome =
      run_in(path(),
             {"strace", "-qq", "-o", (logs.path() / "trace").string(), "-e", "trace=rename", "-e",
              "inject=rename:signal=SIGTERM:when=10", "--", vantora_binary(), "-g", "YOW"},
             run_time_limit());
  ASSERT_EQ(outcome.signal, SIGTERM) << "the run ended with status " << outcome.status;
  const std::set<std::string> named = files_named(outcome.out);
  const Snapshot after = snapshot(path());
  const std::set<std::string> handled = files_handled(after);
  EXPECT_TRUE(named == handled) << named.size() << " files named, " << handled.size() << " handled";
  EXPECT_GE(handled.size(), 9u);
  EXPECT_LT(handled.size(), 300u) << "the run was not stopped part-way";
  EXPECT_EQ(lines_of(after.at("Vantora-YOW.ini"))[0], std::to_string(handled.size()));
  // The operator learns how many files the stop left for the next run.
  EXPECT_EQ(outcome.err, "Vantora: YOW: stopped by a signal; " +
                             std::to_string(300 - handled.size()) + " files left waiting\n");
}

// ---- The sweep of temporaries ---------------------------------------------------------------

TEST_F(HostileEnvironment, OnlyTheProgramsOwnTemporariesAreSwept) {
  const std::vector<std::string> kept{
      ".vantora-notes.tmp", ".vantora-12-x.tmp",   ".vantora--1.tmp",       ".vantora-12-.tmp",
      ".vantora-012-3.tmp", ".vantora-12-3-4.tmp", ".vantora-12-3.tmp.bak", ".vantora-.tmp"};
  for (const std::string& name : kept)
    put(name, "kept by a person\n");
  put(".vantora-4242-0.tmp", "left by a killed run");
  put(".vantora-17-123.tmp", "left by a killed run");
  put("YOW-Observations1.tx", observation("201901131200") + "\n");
  EXPECT_EQ(run({"-g", "YOW"}).status, 0);
  for (const std::string& name : kept)
    EXPECT_EQ(file(name), "kept by a person\n") << name;
  EXPECT_FALSE(exists(".vantora-4242-0.tmp"));
  EXPECT_FALSE(exists(".vantora-17-123.tmp"));
}

}  // namespace
}  // namespace vantora::test_support
