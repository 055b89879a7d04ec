// The commit of a batch, in-process, with one step of it made to fail (or to run out of memory)
// at a time: what each failure leaves waiting, what it reports, and in which order the batch's
// lines reach the trace.
//
// The seam is the layer's change calls: this test program is linked with each of them wrapped
// (the linker's --wrap, in app/CMakeLists.txt), and the wrapper below fails the call it is
// told to or hands it on to the layer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "cli.h"
#include "filesystem.h"
#include "fs/journal_file.h"
#include "journal_format.h"
#include "json_text.h"
#include "test_support.h"
#include "trace.h"

namespace vantora {
namespace {

// One call of the layer made to fail: the nth call of that name on name (any name when empty).
struct Injection {
  std::string call;
  std::string name;
  int nth = 1;
  bool out_of_memory = false;  // it throws std::bad_alloc instead of failing
  int seen = 0;
};
std::vector<Injection> injections;

// Whether this call fails; throws when it runs out of memory.
bool strikes(const std::string& call, const std::string& name) {
  for (Injection& injection : injections) {
    if (injection.call != call || (!injection.name.empty() && injection.name != name))
      continue;
    if (++injection.seen != injection.nth)
      continue;
    if (injection.out_of_memory)
      throw std::bad_alloc();
    return true;
  }
  return false;
}

const IoStatus kFailed{false, "Input/output error", EIO};

}  // namespace
}  // namespace vantora

// The wrappers, by the names the linker gives them; a member function takes its object first.
using vantora::BatchFlush;
using vantora::FileMode;
using vantora::IoStatus;
using vantora::JournalFile;
using vantora::JournalLineCheck;
using vantora::JournalOpening;
using vantora::StagedFile;
using vantora::strikes;
using Text = std::string;
using Pieces = std::function<bool(std::string&)>;
extern "C" {
IoStatus __real__ZN7vantora10BatchFlush11flush_batchEv(BatchFlush* flush);
IoStatus __wrap__ZN7vantora10BatchFlush11flush_batchEv(BatchFlush* flush) {
  return strikes("flush_batch", "") ? vantora::kFailed
                                    : __real__ZN7vantora10BatchFlush11flush_batchEv(flush);
}
IoStatus __real__ZN7vantora10StagedFile6commitEv(StagedFile* file);
IoStatus __wrap__ZN7vantora10StagedFile6commitEv(StagedFile* file) {
  return strikes("commit", file->name()) ? vantora::kFailed
                                         : __real__ZN7vantora10StagedFile6commitEv(file);
}
IoStatus __real__ZN7vantora12rename_entryERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_(
    const Text& from, const Text& to);
IoStatus __wrap__ZN7vantora12rename_entryERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_(
    const Text& from, const Text& to) {
  return strikes("rename_entry", from)
             ? vantora::kFailed
             : __real__ZN7vantora12rename_entryERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES7_(
                   from, to);
}
IoStatus __real__ZN7vantora12delete_entryERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const Text& name);
IoStatus __wrap__ZN7vantora12delete_entryERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    const Text& name) {
  return strikes("delete_entry", name)
             ? vantora::kFailed
             : __real__ZN7vantora12delete_entryERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
                   name);
}
IoStatus
__real__ZN7vantora11JournalFile4openERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt17basic_string_viewIcS4_ERKSt8functionIFbSA_EERNS_14JournalOpeningE(
    JournalFile* file, const Text& name, std::string_view header, const JournalLineCheck& check,
    JournalOpening& opening);
IoStatus
__wrap__ZN7vantora11JournalFile4openERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt17basic_string_viewIcS4_ERKSt8functionIFbSA_EERNS_14JournalOpeningE(
    JournalFile* file, const Text& name, std::string_view header, const JournalLineCheck& check,
    JournalOpening& opening) {
  return strikes("journal_open", "")
             ? vantora::kFailed
             : __real__ZN7vantora11JournalFile4openERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEESt17basic_string_viewIcS4_ERKSt8functionIFbSA_EERNS_14JournalOpeningE(
                   file, name, header, check, opening);
}
IoStatus __real__ZN7vantora11JournalFile6appendESt17basic_string_viewIcSt11char_traitsIcEE(
    JournalFile* file, std::string_view bytes);
IoStatus __wrap__ZN7vantora11JournalFile6appendESt17basic_string_viewIcSt11char_traitsIcEE(
    JournalFile* file, std::string_view bytes) {
  return strikes("journal_append", "")
             ? vantora::kFailed
             : __real__ZN7vantora11JournalFile6appendESt17basic_string_viewIcSt11char_traitsIcEE(
                   file, bytes);
}
IoStatus __real__ZN7vantora11JournalFile4syncEv(JournalFile* file);
IoStatus __wrap__ZN7vantora11JournalFile4syncEv(JournalFile* file) {
  return strikes("journal_sync", "") ? vantora::kFailed
                                     : __real__ZN7vantora11JournalFile4syncEv(file);
}
IoStatus __real__ZN7vantora14sync_directoryEv();
IoStatus __wrap__ZN7vantora14sync_directoryEv() {
  return strikes("sync_directory", "") ? vantora::kFailed : __real__ZN7vantora14sync_directoryEv();
}
IoStatus
__real__ZN7vantora18write_file_durablyERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKSt8functionIFbRS5_EERKNS_8FileModeES7_(
    const Text& name, const Pieces& pieces, const FileMode& mode, const Text& told);
IoStatus
__wrap__ZN7vantora18write_file_durablyERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKSt8functionIFbRS5_EERKNS_8FileModeES7_(
    const Text& name, const Pieces& pieces, const FileMode& mode, const Text& told) {
  return strikes("write_file_durably", name)
             ? vantora::kFailed
             : __real__ZN7vantora18write_file_durablyERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKSt8functionIFbRS5_EERKNS_8FileModeES7_(
                   name, pieces, mode, told);
}
}

namespace vantora {
namespace {

using test_support::CaptureDescriptor;
using test_support::CaptureStderr;
using test_support::ScopedChdir;
using test_support::ScratchDir;

const std::string kLine = ",\"Clear\",215,1013,R,nil,50,25,0,10,0,nil,nil,0,0,0,m";
const std::string kManual = "\"Rain\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,m";
const std::string kClaim = ".CTO-Observations@1.tx.kelpending";

// Two observations and an empty file of CTO with its pending readings, which the first listed
// takes: in the process rows @1 stands for it, @2 for the other.
// The month's journal of code, already there: a run that makes it flushes the directory once
// more, before its first batch's flush.
void journal_fixture(const ScratchDir& dir, const std::string& code) {
  const std::string month = test_support::this_month();
  dir.write(vantora::journal_file_name(code, month), vantora::journal_header_line(code, month));
}

void process_fixture(const ScratchDir& dir) {
  journal_fixture(dir, "CTO");
  dir.write("CTO-Observations1.tx", "2019-01-01 00:00" + kLine + "\n");
  dir.write("CTO-Observations2.tx", "2019-01-01 01:00" + kLine + "\n");
  dir.write("CTO-Observations3.tx", "");
  dir.write("CTO-kelpending.txt", kManual + "\n");
}

// Two observations of the donor CTO.
void capture_fixture(const ScratchDir& dir) {
  journal_fixture(dir, "CTO");
  dir.write("CTO-Observations1.tx", "2019-01-01 00:00" + kLine + "\n");
  dir.write("CTO-Observations2.tx", "2019-01-01 01:00" + kLine + "\n");
}

struct RunSeen {
  int status = -1;
  std::string out;  // the trace
  std::string err;  // the operator's lines
};

// Runs the program in-process in the working directory with the injections armed.
RunSeen run_with(std::vector<std::string> args, std::vector<Injection> armed) {
  args.insert(args.begin(), "Vantora");
  std::vector<char*> argv;
  for (std::string& arg : args)
    argv.push_back(arg.data());
  argv.push_back(nullptr);
  RunSeen run;
  CaptureDescriptor out(STDOUT_FILENO);
  CaptureStderr err;
  injections = std::move(armed);
  run.status = run_vantora(static_cast<int>(args.size()), argv.data());
  injections.clear();
  flush_trace();
  release_working_directory();
  run.out = out.text();
  run.err = err.text();
  return run;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

class Commit : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { trace_to_standard_output(); }
};

// The process fixture's observations, 1 and 2, in the order the directory lists them (the run's).
std::pair<char, char> listing_order() {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name == "CTO-Observations1.tx")
      return {'1', '2'};
    if (name == "CTO-Observations2.tx")
      return {'2', '1'};
  }
  return {'?', '?'};
}

// text with @1 and @2 standing for the observations in listing order.
std::string placed(std::string text, std::pair<char, char> order) {
  for (std::size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
    text.replace(at, 2, 1, text[at + 1] == '1' ? order.first : order.second);
  }
  return text;
}

struct StepCase {
  std::string step;
  std::vector<std::string> args;
  Injection injection;
  std::vector<std::string> told;   // the operator's lines, without the signature
  std::vector<std::string> names;  // what the directory holds after, the lock aside
};

TEST_F(Commit, EachStepThatFailsLeavesItsFilesWaitingOrIsReportedAboutThemHandled) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  const std::string here = working_directory_name();
  const std::string journal = test_support::this_months_journal("CTO");
  const std::vector<std::string> ps = {"-ps", "CTO"};
  const std::vector<std::string> g = {"-g", "CTO"};
  const std::string eio = ": Input/output error";
  const std::string enomem = ": Cannot allocate memory";
  const StepCase cases[] = {
      {"nothing fails",
       ps,
       {},
       {},
       {"CTO-Observations@1.txt", "CTO-Observations@2.txt", "CTO-Observations3.txt"}},
      {"the pending file's claim",
       ps,
       {"rename_entry", "CTO-kelpending.txt"},
       {"Cannot rename CTO-kelpending.txt" + eio, "1 file left waiting"},
       // The next observation takes the readings.
       {"CTO-Observations@1.tx", "CTO-Observations@2.txt", "CTO-Observations3.txt"}},
      {"the outputs' flush",
       ps,
       {"flush_batch", ""},
       {"Cannot write CTO-Observations@1.txt" + eio, "Cannot write CTO-Observations@2.txt" + eio,
        "2 files left waiting"},
       {kClaim, "CTO-Observations@1.tx", "CTO-Observations@2.tx", "CTO-Observations3.txt"}},
      {"an output's rename into place",
       ps,
       {"commit", "CTO-Observations@2.txt"},
       {"Cannot write CTO-Observations@2.txt" + eio, "1 file left waiting"},
       {"CTO-Observations@1.txt", "CTO-Observations@2.tx", "CTO-Observations3.txt"}},
      {"an empty file's rename",
       ps,
       {"rename_entry", "CTO-Observations3.tx"},
       {"Cannot rename CTO-Observations3.tx" + eio, "1 file left waiting"},
       {"CTO-Observations@1.txt", "CTO-Observations@2.txt", "CTO-Observations3.tx"}},
      {"the renames' flush",
       ps,
       {"sync_directory", "", 1},
       {"Cannot write CTO-Observations@1.txt" + eio, "Cannot write CTO-Observations@2.txt" + eio,
        "Cannot make the renames in " + here + " durable" + eio, "2 files left waiting"},
       {kClaim, "CTO-Observations@1.tx", "CTO-Observations@1.txt", "CTO-Observations@2.tx",
        "CTO-Observations@2.txt", "CTO-Observations3.txt"}},
      {"an input's deletion",
       ps,
       {"delete_entry", "CTO-Observations@1.tx"},
       {"Cannot delete CTO-Observations@1.tx" + eio, "1 file left waiting"},
       {kClaim, "CTO-Observations@1.tx", "CTO-Observations@1.txt", "CTO-Observations@2.txt",
        "CTO-Observations3.txt"}},
      {"the deletions' flush",
       ps,
       {"sync_directory", "", 2},
       {"Cannot make the deletions in " + here + " durable" + eio},
       {kClaim, "CTO-Observations@1.txt", "CTO-Observations@2.txt", "CTO-Observations3.txt"}},
      {"the claim's release",
       ps,
       {"delete_entry", kClaim},
       {"Cannot delete " + kClaim + eio},
       {kClaim, "CTO-Observations@1.txt", "CTO-Observations@2.txt", "CTO-Observations3.txt"}},
      // Memory that runs out is the failure of the file in hand alone, or of what the commit had
      // not done yet; the run goes on.
      {"memory runs out in a file's handling",
       ps,
       {"rename_entry", "CTO-kelpending.txt", 1, true},
       {"Cannot handle CTO-Observations@1.tx" + enomem, "1 file left waiting"},
       {"CTO-Observations@1.tx", "CTO-Observations@2.txt", "CTO-Observations3.txt"}},
      {"memory runs out in the commit",
       ps,
       {"flush_batch", "", 1, true},
       {"Cannot handle CTO-Observations@1.tx" + enomem,
        "Cannot handle CTO-Observations@2.tx" + enomem,
        "Cannot handle CTO-Observations3.tx" + enomem, "3 files left waiting"},
       {kClaim, "CTO-Observations@1.tx", "CTO-Observations@2.tx", "CTO-Observations3.tx"}},
      // A journal that cannot take the batch's records leaves every file of the batch waiting,
      // with nothing of them changed.
      {"the journal's opening",
       ps,
       {"journal_open", ""},
       {"Cannot write " + journal + eio + " (3 files)", "3 files left waiting"},
       {"CTO-Observations@1.tx", "CTO-Observations@2.tx", "CTO-Observations3.tx", kClaim}},
      {"the journal's write",
       ps,
       {"journal_append", ""},
       {"Cannot write " + journal + eio + " (3 files)", "3 files left waiting"},
       {"CTO-Observations@1.tx", "CTO-Observations@2.tx", "CTO-Observations3.tx", kClaim}},
      {"the journal's flush",
       ps,
       {"journal_sync", ""},
       {"Cannot write " + journal + eio + " (3 files)", "3 files left waiting"},
       {"CTO-Observations@1.tx", "CTO-Observations@2.tx", "CTO-Observations3.tx", kClaim}},
      {"the journal's write in a capture",
       g,
       {"journal_append", ""},
       {"Cannot write " + journal + eio + " (2 files)", "2 files left waiting"},
       {"CTO-Observations1.tx", "CTO-Observations2.tx"}},
      {"the store's write",
       g,
       {"write_file_durably", "Vantora-CTO.ini"},
       // One cause of the batch's two files, told once with their count.
       {"Cannot write Vantora-CTO.ini" + eio + " (2 files)", "2 files left waiting"},
       {"CTO-Observations1.tx", "CTO-Observations2.tx"}},
      {"a captured file's rename",
       g,
       {"rename_entry", "CTO-Observations1.tx"},
       {"Cannot rename CTO-Observations1.tx" + eio, "1 file left waiting"},
       {"CTO-Observations1.tx", "CTO-Observations2.txt", "Vantora-CTO.ini"}},
      // The store's durable write makes the first flush of the directory.
      {"the captured files' renames' flush",
       g,
       {"sync_directory", "", 2},
       {"Cannot make the renames in " + here + " durable" + eio},
       {"CTO-Observations1.txt", "CTO-Observations2.txt", "Vantora-CTO.ini"}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.step);
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::remove_all(entry.path());
    if (c.args == g)
      capture_fixture(dir);
    else
      process_fixture(dir);
    const std::pair<char, char> order = listing_order();
    std::vector<Injection> armed;
    if (!c.injection.call.empty()) {
      armed.push_back(c.injection);
      armed.back().name = placed(armed.back().name, order);
    }
    const RunSeen run = run_with(c.args, armed);
    // The files' lines come in listing order (the order is the next test's).
    std::vector<std::string> told;
    for (const std::string& line : c.told)
      told.push_back("Vantora: CTO: " + placed(line, order));
    std::vector<std::string> names;
    for (const std::string& name : c.names)
      names.push_back(placed(name, order));
    EXPECT_EQ(sorted(test_support::lines_of(run.err)), sorted(told));
    EXPECT_EQ(run.status, c.told.empty() ? 0 : 1);
    EXPECT_EQ(dir.names(), sorted(names));
  }
}

// Each file's lines are followed by its own failures, and the batch's problems come after every
// file's lines: the trace reads as if the files had been handled one by one, in listing order.
TEST_F(Commit, EachFilesFailuresFollowItsLinesAndTheBatchsProblemsComeLast) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  capture_fixture(dir);
  dir.write("CTO-Observations3.tx", "2019-01-01 02:00" + kLine + "\n");
  const std::string eio = ": Input/output error\n";
  const RunSeen run = run_with(
      {"-g", "CTO"}, {{"rename_entry", "CTO-Observations2.tx"}, {"sync_directory", "", 2}});
  std::string expected;
  int files = 0;
  for (const std::string& line : test_support::lines_of(run.out)) {
    if (!line.starts_with("FileName = "))
      continue;
    ++files;
    const std::string name = line.substr(std::string("FileName = ").size());
    expected += line + "\n";
    if (name == "CTO-Observations2.tx")
      expected += "Cannot rename CTO-Observations2.tx" + eio;
  }
  expected += "Cannot make the renames in " + working_directory_name() + " durable" + eio;
  EXPECT_EQ(files, 3);
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(test_support::lines_of(run.err),
            (std::vector<std::string>{
                "Vantora: CTO: Cannot rename CTO-Observations2.tx: Input/output error",
                "Vantora: CTO: Cannot make the renames in " + working_directory_name() +
                    " durable: Input/output error",
                "Vantora: CTO: 1 file left waiting"}));
}

}  // namespace
}  // namespace vantora

namespace vantora {
namespace {

// A capture whose batch cannot be journalled takes its readings back out of the table: no later
// store of the run holds them, and none lacks a reading they pushed out, which would then be in
// neither the store nor the journal.
TEST_F(Commit, ACaptureBatchThatCannotBeJournalledLeavesTheStoreAsItWas) {
  ScratchDir dir;
  ScopedChdir in(dir.path());
  journal_fixture(dir, "CTO");
  // A full store, newest first.
  std::string store = "1000\n";
  std::vector<std::string> stored;
  for (int i = 999; i >= 0; --i) {
    stored.push_back("2019-01-01 " + std::to_string(1000 + i) + kLine);
    store += stored.back() + "\n";
  }
  dir.write("Vantora-CTO.ini", store);
  // Two batches of readings newer than every stored one.
  for (int i = 0; i < 300; ++i)
    dir.write("CTO-Observations" + std::to_string(i) + ".tx",
              "2019-01-02 " + std::to_string(1000 + i) + kLine + "\n");
  const RunSeen run = run_with({"-g", "CTO"}, {{"journal_append", ""}});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> after = test_support::lines_of(dir.read("Vantora-CTO.ini"));
  const std::string journal = test_support::journals_of(dir.path());
  // The second batch's readings went in, pushing out as many of the oldest, each in its record.
  int newer = 0;
  for (const std::string& line : after)
    newer += line.starts_with("2019-01-02") ? 1 : 0;
  const std::vector<std::string> names = dir.names();
  const auto waiting = std::count_if(names.begin(), names.end(),
                                     [](const std::string& n) { return n.ends_with(".tx"); });
  EXPECT_EQ(newer + waiting, 300);
  EXPECT_GT(waiting, 0);
  for (const std::string& line : stored) {
    const bool kept = std::find(after.begin(), after.end(), line) != after.end();
    EXPECT_TRUE(kept || journal.find("\"displaced\":" + json_string(line)) != std::string::npos)
        << line << " is in neither the store nor the journal";
  }
}

}  // namespace
}  // namespace vantora
