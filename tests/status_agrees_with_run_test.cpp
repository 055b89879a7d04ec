// vantora-status foresees which waiting observation takes a station's pending readings ("for
// NAME"); the dry run then shows the observation the run writes with them. For each case of the
// jobs' rule (a regular file, holding a line, not being written, whose output name can exist, with
// no claim of its own) the two must name the same observation.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_names.h"
#include "pending.h"
#include "test_support.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

const std::string kLine =
    "2019-07-14 10:00,\"Sunny\",236,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm";
// The pending readings set the visibility to 15; a claim of an observation's own, to 16.
const std::string kManual = "\"\",nil,nil,nil,nil,nil,15,nil,nil,nil,nil,nil,nil,2,nil,mm\n";
const std::string kOwnClaim = "\"\",nil,nil,nil,nil,nil,16,nil,nil,nil,nil,nil,nil,2,nil,mm\n";
constexpr std::size_t kVisibilityColumn = 7;
constexpr std::size_t kLongestName = 255;

enum class Kind {
  kComplete,           // a line with its line end
  kUnfinished,         // a line without its line end, changed just now: still being written
  kUnfinishedLongAgo,  // the same, changed an hour ago: taken as it is
  kEmpty,              // no bytes
  kDirectory,          // a directory
  kLink,               // a link to a complete file that is no observation
  kDanglingLink,       // a link that points nowhere
};

struct Waiting {
  std::string tag;              // the name is "CTO-Observations" + tag + ".tx"
  Kind kind = Kind::kComplete;  // what it is
  bool longest = false;         // the name takes all 255 bytes: its ".txt" name cannot exist
  bool own_claim = false;       // it holds a claim of its own, in flight
};

struct AgreeCase {
  std::string name;
  std::vector<Waiting> waiting;      // in the order the run meets them
  bool pending_file = true;          // else a claim whose observation is gone holds the readings
  int goes_to = -1;                  // the one of waiting that takes the readings; -1: none
  bool pending_written_now = false;  // the pending file is still being written
};

void PrintTo(const AgreeCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<AgreeCase> cases() {
  return {
      {"OneCompleteFile", {{"1"}}, true, 0},
      {"NoWaitingFile", {}, true, -1},
      // The disagreement found: the status named the file being written.
      {"JustWrittenWithoutItsLineEnd", {{"1", Kind::kUnfinished}, {"2"}}, true, 1},
      // The run tries it again once its quiet time is over, and it takes them then.
      {"OnlyFileBeingWritten", {{"1", Kind::kUnfinished}}, true, 0},
      {"WithoutItsLineEndLongAgo", {{"1", Kind::kUnfinishedLongAgo}, {"2"}}, true, 0},
      {"EmptyFile", {{"1", Kind::kEmpty}, {"2"}}, true, 1},
      {"NotARegularFile", {{"1", Kind::kDirectory}, {"2"}}, true, 1},
      {"LinkToACompleteFile", {{"1", Kind::kLink}, {"2"}}, true, 0},
      {"DanglingLink", {{"1", Kind::kDanglingLink}, {"2"}}, true, 1},
      {"OutputNameCannotExist", {{"1", Kind::kComplete, true}, {"2"}}, true, 1},
      {"OwnClaimInFlight", {{"1", Kind::kComplete, false, true}, {"2"}}, true, 1},
      {"StrandedClaimBecomesThePendingFile", {{"1"}}, false, 0},
      // A run leaves a pending file still being written for a later observation.
      {"PendingFileBeingWritten", {{"1"}}, true, -1, true},
  };
}

// The name of a waiting file; variant changes it (from 1) when the listing must meet the files
// in another order.
std::string waiting_name(const Waiting& w, int variant) {
  std::string name = observations_prefix("CTO") + w.tag;
  if (variant > 0)
    name += static_cast<char>('a' + variant - 1);
  if (w.longest)
    name.resize(kLongestName - kWaitingSuffix.size(), 'x');
  return name + std::string(kWaitingSuffix);
}

void create(const fs::path& dir, const std::string& name, const Waiting& w) {
  const fs::path path = dir / name;
  switch (w.kind) {
    case Kind::kDirectory:
      fs::create_directory(path);
      return;
    case Kind::kLink:
      fs::create_symlink("observation-elsewhere", path);
      return;
    case Kind::kDanglingLink:
      fs::create_symlink("nowhere", path);
      return;
    default:
      break;
  }
  std::ofstream(path, std::ios::binary) << (w.kind == Kind::kEmpty      ? ""
                                            : w.kind == Kind::kComplete ? kLine + "\n"
                                                                        : kLine);
  date_file(path, w.kind == Kind::kUnfinished ? 0 : kWrittenSecondsAgo);
}

// The waiting files of c in dir, made so that a listing meets them in the case's order (which
// the file system decides: by creation, or by a hash of the name). Returns their names.
std::vector<std::string> make_waiting_files(const fs::path& dir, const AgreeCase& c) {
  for (int attempt = 0; attempt < 40; ++attempt) {
    std::vector<std::string> names;
    for (const Waiting& w : c.waiting)
      names.push_back(waiting_name(w, attempt / 2));
    const bool reversed = attempt % 2 == 1;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::size_t at = reversed ? names.size() - 1 - i : i;
      create(dir, names[at], c.waiting[at]);
    }
    std::vector<std::string> listed;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (std::find(names.begin(), names.end(), name) != names.end())
        listed.push_back(name);
    }
    if (listed == names)
      return names;
    for (const std::string& name : names)
      fs::remove_all(dir / name);
  }
  ADD_FAILURE() << "no names that the listing meets in order";
  return {};
}

// The observation the table and the JSON document say the readings go to: "" for "the next
// observation that arrives".
std::string status_says(const fs::path& dir, std::string& table_line) {
  const Outcome table = run_vantora_status(dir, {"CTO"});
  for (const std::string& line : lines_of(table.out)) {
    if (line.starts_with("             for "))
      table_line = line.substr(13);
  }
  const Outcome json = run_vantora_status(dir, {"--json", "CTO"});
  const std::string key = "\"goes_to\":";
  const std::size_t at = json.out.find(key);
  if (at == std::string::npos || json.out.compare(at + key.size(), 4, "null") == 0)
    return "";
  const std::size_t start = at + key.size() + 1;
  return json.out.substr(start, json.out.find('"', start) - start);
}

// The observation the dry run writes with the pending readings: its output's line shows them.
std::string run_writes(const fs::path& dir) {
  const Outcome dry = run_vantora_dry_run(dir, {"-ps", "CTO"});
  std::string found;
  for (const std::string& line : lines_of(dry.out)) {
    const std::string head = "would write ";
    const std::size_t colon = line.find(".txt: ");
    if (!line.starts_with(head) || colon == std::string::npos)
      continue;
    std::vector<std::string> columns;
    std::stringstream written(line.substr(colon + 6));
    for (std::string column; std::getline(written, column, ',');)
      columns.push_back(column);
    if (columns.size() > kVisibilityColumn && columns[kVisibilityColumn] == "15") {
      EXPECT_EQ(found, "") << "the readings are laid over two observations\n" << dry.out;
      found = line.substr(head.size(), colon + 3 - head.size());
    }
  }
  return found;
}

class StatusAndRun : public ::testing::TestWithParam<AgreeCase> {};

TEST_P(StatusAndRun, NameTheSameObservationForThePendingReadings) {
  const AgreeCase& c = GetParam();
  ScratchDir dir;
  dir.write("observation-elsewhere", kLine + "\n");
  const std::vector<std::string> names = make_waiting_files(dir.path(), c);
  ASSERT_EQ(names.size(), c.waiting.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (c.waiting[i].own_claim)
      dir.write(pending_claim_name(names[i]), kOwnClaim);
  }
  if (c.pending_written_now) {
    dir.write(pending_file_name("CTO"), kManual.substr(0, kManual.size() - 1));
    date_file(dir.path() / pending_file_name("CTO"), 0);
  } else if (c.pending_file) {
    dir.write(pending_file_name("CTO"), kManual);
  } else {
    dir.write(pending_claim_name("CTO-ObservationsGone.tx"), kManual);
  }
  const std::string expected = c.goes_to < 0 ? "" : names[static_cast<std::size_t>(c.goes_to)];

  std::string table_line;
  const std::string status = status_says(dir.path(), table_line);
  const std::string run = run_writes(dir.path());
  EXPECT_EQ(status, run) << "the status foresees one observation, the run writes another";
  EXPECT_EQ(run, expected);
  if (expected.empty())
    EXPECT_EQ(table_line, "for the next observation that arrives");
  else if (expected.size() <= 60)
    EXPECT_EQ(table_line, "for " + expected);
  else
    EXPECT_TRUE(table_line.starts_with("for " + observations_prefix("CTO"))) << table_line;
}

INSTANTIATE_TEST_SUITE_P(, StatusAndRun, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return info.param.name; });

// A problem with a file reads as the jobs say it, its name escaped once as they escape it: a line
// feed as \n, a CSI as its bytes.
TEST(StatusAndRunMessages, TellAProblemWithTheSameWords) {
  ScratchDir dir;
  const std::vector<std::string> names = {"CTO-Observations\nX.tx",
                                          "CTO-Observations\xc2\x9b"
                                          "2J.tx",
                                          "CTO-Observations\x9b"
                                          "2J.tx"};
  for (const std::string& name : names)
    fs::create_directory(dir.path() / name);
  const Outcome status = run_vantora_status(dir.path(), {"CTO"});
  const Outcome run = run_vantora_dry_run(dir.path(), {"-ps", "CTO"});
  std::vector<std::string> told;
  for (const std::string& line : lines_of(run.err)) {
    if (line.find("Not a regular file") != std::string::npos)
      told.push_back("vantora-status" + line.substr(line.find(':')));
  }
  EXPECT_EQ(lines_of(status.err), told);
  EXPECT_NE(status.err.find("Not a regular file: CTO-Observations\\nX.tx\n"), std::string::npos)
      << status.err;
  EXPECT_NE(status.err.find("CTO-Observations\\xc2\\x9b2J.tx\n"), std::string::npos);
  EXPECT_NE(status.err.find("CTO-Observations\\x9b2J.tx\n"), std::string::npos);
}

}  // namespace

}  // namespace vantora::system_test
