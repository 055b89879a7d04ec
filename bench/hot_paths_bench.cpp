// Benchmarks of the routines every run repeats: the line reader and writer, the store load, the
// merge and the look-up in a full table, the trace's number text, and one whole observation file
// captured or processed in a temporary directory (fsyncs included, as in a real run).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <streambuf>
#include <string>

#include "capture.h"
#include "derived.h"
#include "globals.h"
#include "process.h"
#include "record.h"
#include "store.h"

namespace {

using namespace vantora;

const std::string kLine =
    "2019-07-14 12:00,\"Partly Cloudy\",255,nil,U,163,57,nil,240,17,30,303,nil,nil,0,nil,mm";

// The trace goes nowhere while a benchmark runs; formatting it still counts.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class SilentTrace {
 public:
  SilentTrace() : previous_(std::cout.rdbuf(&buffer_)) {}
  ~SilentTrace() { std::cout.rdbuf(previous_); }

 private:
  NullBuffer buffer_;
  std::streambuf* previous_;
};

// A fresh directory that is the working directory while the object lives.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vantora-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot create a scratch directory");
    path_ = pattern;
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// The date "YYYY-MM-DD hh:00" of hour number `hour` of 2019 (28-day months keep it simple; the
// store compares dates as text only).
std::string date_of_hour(int hour) {
  const int day = hour / 24;
  char text[32];
  std::snprintf(text, sizeof text, "2019-%02d-%02d %02d:00", day / 28 + 1, day % 28 + 1, hour % 24);
  return text;
}

std::string line_at(int hour) {
  return date_of_hour(hour) + kLine.substr(16);
}

// Fills the donor table with 1000 hourly readings, newest first.
void fill_table() {
  clear_readings();
  for (int hour = 0; hour < kMaxReadings; ++hour) {
    RREC reading;
    PARSEINTORREC(reading, line_at(hour), true);
    INSERTINFOORDERED(std::move(reading));
  }
}

void write_store_file(const std::string& code) {
  std::ofstream store("Vantora-" + code + ".ini");
  store << kMaxReadings << '\n';
  for (int hour = kMaxReadings - 1; hour >= 0; --hour)
    store << line_at(hour) << '\n';
}

void BM_ReadLine(benchmark::State& state) {
  RREC record;
  for (auto _ : state) {
    PARSEINTORREC(record, kLine, true);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_ReadLine);

void BM_WriteLine(benchmark::State& state) {
  RREC record;
  PARSEINTORREC(record, kLine, true);
  for (auto _ : state)
    benchmark::DoNotOptimize(PARSEFROMRREC(record));
}
BENCHMARK(BM_WriteLine);

void BM_StoreLoad(benchmark::State& state) {
  ScratchDirectory scratch;
  write_store_file("YOW");
  for (auto _ : state) {
    clear_readings();
    DONORLOCCODE = "YOW";
    benchmark::DoNotOptimize(READINI());
  }
  state.SetItemsProcessed(state.iterations() * kMaxReadings);
}
BENCHMARK(BM_StoreLoad);

// A reading newer than all 1000: every reading moves one slot back and the oldest falls out.
void BM_MergeNewest(benchmark::State& state) {
  fill_table();
  RREC reading;
  PARSEINTORREC(reading, kLine, true);
  long counter = 0;
  for (auto _ : state) {
    state.PauseTiming();
    reading.RDT = "2100-" + std::to_string(1000000000 + counter++);
    state.ResumeTiming();
    INSERTINFOORDERED(reading);
  }
}
BENCHMARK(BM_MergeNewest);

// A reading older than all 1000 in a full table: the whole table is scanned and it is dropped.
void BM_MergeOldest(benchmark::State& state) {
  fill_table();
  RREC reading;
  PARSEINTORREC(reading, "2018-12-31 23:00" + kLine.substr(16), true);
  for (auto _ : state)
    INSERTINFOORDERED(reading);
}
BENCHMARK(BM_MergeOldest);

// A reading captured again: it replaces the stored one of its date, half-way down the table.
void BM_MergeReplace(benchmark::State& state) {
  fill_table();
  RREC reading;
  PARSEINTORREC(reading, line_at(kMaxReadings / 2), true);
  for (auto _ : state)
    INSERTINFOORDERED(reading);
}
BENCHMARK(BM_MergeReplace);

// The look-up of a date between two readings half-way down the table.
void BM_FindReading(benchmark::State& state) {
  fill_table();
  SilentTrace silent;
  const std::string date = date_of_hour(kMaxReadings / 2) + ":30";
  for (auto _ : state)
    benchmark::DoNotOptimize(FINDREADING(date));
}
BENCHMARK(BM_FindReading);

// The trace text of a temperature and a humidity, as every dew point written prints them.
void BM_GeneralNumberText(benchmark::State& state) {
  double value = -21.5;
  for (auto _ : state) {
    benchmark::DoNotOptimize(general_number_text(value));
    value = value == -21.5 ? 65.0 : -21.5;
  }
}
BENCHMARK(BM_GeneralNumberText);

// One observation file processed against a full store, with a temperature, humidity, pressure
// and wind instruction: read, substitute, recompute, write durably, delete.
void BM_ProcessOneFile(benchmark::State& state) {
  ScratchDirectory scratch;
  fill_table();
  SilentTrace silent;
  INSTRSTR = "TeM#RHM#BPM#WnM";
  const std::string name = "CTO-Observations201907141200.tx";
  const std::string line = date_of_hour(kMaxReadings / 2) +
                           ",\"Sunny\",nil,nil,U,nil,nil,nil,240,17,30,nil,nil,nil,0,nil,mm\n";
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(name) << line;
    state.ResumeTiming();
    PUTINFO("CTO", name, true);
  }
}
BENCHMARK(BM_ProcessOneFile)->Unit(benchmark::kMicrosecond);

// One donor file captured into a full store: read, merge, write the store durably, rename.
void BM_CaptureOneFile(benchmark::State& state) {
  ScratchDirectory scratch;
  fill_table();
  SilentTrace silent;
  const std::string name = "YOW-Observations201907141200.tx";
  long counter = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::ofstream(name) << "2100-" << 1000000000 + counter++ << kLine.substr(16) << '\n';
    state.ResumeTiming();
    GETINFO("YOW", name);
  }
}
BENCHMARK(BM_CaptureOneFile)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
