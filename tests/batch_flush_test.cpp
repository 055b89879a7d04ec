// How a run's batches reach the disk, seen from its calls: the flushes of a one-file run, and the
// way a larger batch is flushed under the shipped units' settings, where /proc shows processes
// only (ProcSubset=pid) and the system's unwritten data is read from the memory nodes' figures in
// /sys. The figures a run reads are made up in a mount namespace of its own, so that a quiet and
// a busy system can both be shown on any machine.
#include <gtest/gtest.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_support.h"

namespace vantora::test_support {
namespace {

std::string observation(int minute) {
  return "2019011312" + std::to_string(10 + minute) +
         ",\"Clear\",-50,1012,R,-80,75,15,NW,52,45,nil,-120,nil,2,nil,m\n";
}

const std::string kManual = "\"Snow\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,7,nil,nil,nil\n";

void put_observations(const fs::path& dir, int count) {
  Snapshot files;
  for (int i = 0; i < count; ++i)
    files["CTO-Observations" + std::to_string(100 + i) + ".tx"] = observation(i);
  populate(dir, files);
}

bool has_strace() {
  return std::system("strace -V >/dev/null 2>&1") == 0;
}

// The flushes in a trace of fsync, fdatasync and syncfs made with strace -y in dir.
struct Flushes {
  int files = 0;         // an fsync or fdatasync of anything but the directory and the journal
  int journals = 0;      // an fsync of the journal
  int directories = 0;   // an fsync of the directory
  int file_systems = 0;  // a syncfs
};

Flushes flushes_in(const std::string& trace, const fs::path& dir) {
  const std::string directory = "<" + fs::canonical(dir).string() + ">)";
  Flushes flushes;
  for (const std::string& line : lines_of(trace)) {
    if (line.starts_with("syncfs("))
      ++flushes.file_systems;
    else if (!line.starts_with("fsync(") && !line.starts_with("fdatasync("))
      continue;
    else if (line.find(directory) != std::string::npos)
      ++flushes.directories;
    else if (line.find(".journal>)") != std::string::npos)
      ++flushes.journals;
    else
      ++flushes.files;
  }
  return flushes;
}

// What the journal adds: a new journal's header is made durable with its name (an fsync of it and
// one of the directory), and each batch's records by an fsync of it, unless the batch's syncfs
// covered them.
constexpr int kJournalMade = 1;
constexpr int kDirectoryForJournalMade = 1;
int journal_flushes_per_batch(const Flushes& flushes) {
  return flushes.file_systems > 0 ? 0 : 1;
}

// A one-file run makes three flushes, on any file system: the output's data (an fsync, or a
// syncfs on a memory file system), the directory after the output takes its name, and the
// directory after the input is deleted; the output's name needs no flush of its own before the
// rename. An output carrying pending readings makes one more: the claim of the readings is made
// durable before the output takes its name. The journal adds its own, fewer once it exists.
TEST(BatchFlushes, AOneFileRunMakesThreeFlushesAndOneMoreForAClaim) {
  if (!has_strace())
    GTEST_SKIP() << "strace is not installed";
  if (vantora_sanitized())
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // the leak checker cannot run under a tracer
  for (const bool journal_made : {true, false}) {
    for (const bool pending : {false, true}) {
      SCOPED_TRACE(pending ? "with a pending file" : "without a pending file");
      SCOPED_TRACE(journal_made ? "the journal made" : "the journal there");
      ScratchDir dir, logs;
      if (!journal_made) {
        // An earlier run of the month has made the journal.
        put_observations(dir.path(), 1);
        ASSERT_EQ(run_vantora(dir.path(), {"-ps", "CTO"}).status, 0);
        fs::remove(dir.path() / "CTO-Observations100.txt");
      }
      put_observations(dir.path(), 1);
      if (pending)
        dir.write("CTO-kelpending.txt", kManual);
      const std::string log = (logs.path() / "trace").string();
      const Outcome outcome =
          run_in(dir.path(),
                 {"strace", "-qq", "-y", "-o", log, "-e", "trace=fsync,fdatasync,syncfs", "--",
                  vantora_binary(), "-ps", "CTO"},
                 run_time_limit());
      ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
      ASSERT_TRUE(dir.exists("CTO-Observations100.txt"));
      const Flushes flushes = flushes_in(file_bytes(log), dir.path());
      EXPECT_EQ(flushes.files + flushes.file_systems, 1) << file_bytes(log);
      EXPECT_EQ(flushes.journals,
                (journal_made ? kJournalMade : 0) + journal_flushes_per_batch(flushes))
          << file_bytes(log);
      EXPECT_EQ(flushes.directories,
                (pending ? 3 : 2) + (journal_made ? kDirectoryForJournalMade : 0))
          << file_bytes(log);
    }
  }
}

// A batch of more than 8 files on ext4 (Linux 5.8 and later) is flushed by one syncfs while the
// system holds under 32 MiB unwritten, and file by file otherwise or when that cannot be told,
// under the units' /proc (mounted with subset=pid and hidepid=invisible, as ProcSubset=pid and
// ProtectProc=invisible mount it) as under the whole /proc. The figures are made up: every
// memory node's meminfo in /sys, and /proc/meminfo where it shows, are covered by a file of the
// test's.
TEST(BatchFlushes, ALargeBatchIsFlushedByTheSystemsUnwrittenDataUnderTheUnitsProc) {
  if (geteuid() != 0 || std::system("unshare -m true >/dev/null 2>&1") != 0 || !has_strace())
    GTEST_SKIP() << "needs root, unshare and strace to mount a /proc and figures of its own";
  ScratchDir logs;
  {
    ScratchDir probe;
    struct statfs info {};
    if (statfs(probe.path().c_str(), &info) != 0 || info.f_type != 0xEF53 || !kernel_at_least(5, 8))
      GTEST_SKIP() << "the scratch directories are not on ext4 under Linux 5.8 or later";
  }
  if (vantora_sanitized())
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  constexpr int kFiles = 20;
  struct Case {
    std::string name;
    bool units_proc;
    std::string figures;  // every line given once as a node's ("Node 0 ...") and once as is
    bool one_syncfs;
  };
  const std::string quiet = "Dirty:               0 kB\nWriteback:           4 kB\n";
  const Case cases[] = {
      {"the units' /proc, a quiet system", true, quiet, true},
      {"the units' /proc, another program's 64 MiB unwritten", true,
       "Dirty:           65536 kB\nWriteback:           0 kB\n", false},
      {"the units' /proc, figures without their fields", true, "MemTotal: 1024 kB\n", false},
      {"the whole /proc, a quiet system", false, quiet, true},
      {"the whole /proc, 40 MiB being written back", false,
       "Dirty:               0 kB\nWriteback:       40960 kB\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    put_observations(dir.path(), kFiles);
    const fs::path node = logs.path() / "node";
    const fs::path whole = logs.path() / "meminfo";
    {
      std::string node_figures = "Node 0 MemTotal:       1024 kB\n";
      for (const std::string& line : lines_of(c.figures))
        node_figures += "Node 0 " + line + "\n";
      populate(logs.path(),
               {{"node", node_figures}, {"meminfo", "MemTotal:        1024 kB\n" + c.figures}});
    }
    const std::string log = (logs.path() / "trace").string();
    std::vector<std::string> argv{
        "unshare",
        "-m",
        "--propagation",
        "private",
        "sh",
        "-c",
        "if [ \"$0\" = units ]; then mount -t proc -o subset=pid,hidepid=invisible proc /proc "
        "|| exit 97; else mount --bind \"$2\" /proc/meminfo || exit 97; fi; "
        "for n in /sys/devices/system/node/node*/meminfo; do "
        "[ ! -e \"$n\" ] || mount --bind \"$1\" \"$n\" || exit 97; done; "
        "shift 2 && exec \"$@\"",
        c.units_proc ? "units" : "whole",
        node.string(),
        whole.string(),
        "strace",
        "-qq",
        "-y",
        "-o",
        log,
        "-e",
        "trace=fsync,fdatasync,syncfs",
        "--",
        vantora_binary(),
        "-ps",
        "CTO"};
    const Outcome outcome = run_in(dir.path(), argv, run_time_limit());
    if (outcome.status == 97)
      GTEST_SKIP() << "a /proc or figures of its own cannot be mounted here: " << outcome.err;
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    const Flushes flushes = flushes_in(file_bytes(log), dir.path());
    EXPECT_EQ(flushes.journals, kJournalMade + journal_flushes_per_batch(flushes))
        << file_bytes(log);
    if (c.one_syncfs) {
      EXPECT_EQ(flushes.file_systems, 1) << file_bytes(log);
      EXPECT_EQ(flushes.files, 0) << file_bytes(log);
    } else {
      EXPECT_EQ(flushes.file_systems, 0) << file_bytes(log);
      EXPECT_EQ(flushes.files, kFiles) << file_bytes(log);
    }
    int handled = 0;
    for (const auto& [name, content] : snapshot(dir.path()))
      handled += name.ends_with(".txt");
    EXPECT_EQ(handled, kFiles);
  }
}

}  // namespace
}  // namespace vantora::test_support
