#include "jobs.h"

#include <functional>

#include "journal_format.h"

namespace vantora::system_test {

using namespace test_support;

namespace {

// Readings stand newest first under their count, the same order in which store_allowed rebuilds
// its candidates. That comparison is byte for byte, so a reordered line or a wrong count here
// would make rebuilt stores differ from this one.
const std::string kStore =
    "3\n"
    "201901131300,\"Clear\",-60,1020,R,-90,70,20,NW,52,60,nil,-140,nil,0,nil,m\n"
    "201901131200,\"Cloudy\",-40,1018,F,-70,75,15,N,30,40,nil,nil,nil,2,nil,m\n"
    "201901131000,\"Snow\",-20,1010,S,-35,85,5,NE,20,25,nil,nil,nil,15,nil,mm\n";

// Files that no job of the station may touch: a handled file and other stations' files.
void add_bystanders(Snapshot& files) {
  files["YOW-Observations201901130800.txt"] = "handled before\n";
  files["CTO-Observations201901130700.txt"] = "handled before\n";
  files["XYZ-Observations201901131300.tx"] =
      "201901131300,\"Fog\",10,1000,U,5,99,1,S,2,3,nil,nil,nil,0,nil,m\n";
}

Job capture_job() {
  Job job;
  job.name = "Capture";
  job.args = {"-g", "YOW"};
  job.store = "Vantora-YOW.ini";
  job.captures = true;
  job.fixture[job.store] = kStore;
  // Newer than the store, equal to a stored date (replaces it), and between two stored dates
  // (three lines, of which only the first is captured).
  job.fixture["YOW-Observations201901131400.tx"] =
      "201901131400,\"Clear\",-70,1022,R,-95,68,25,NW,60,75,nil,-160,nil,0,nil,m\n";
  job.fixture["YOW-Observations201901131200.tx"] =
      "201901131200,\"Light Snow\",-45,1017,F,-72,80,10,N,35,45,nil,nil,nil,4,nil,m\n";
  job.fixture["YOW-Observations201901131100.tx"] =
      "201901131100,\"Snow\",-30,1014,F,-50,82,8,NE,25,30,nil,nil,nil,8,nil,m\n"
      "201901131105,\"Snow\",-31,1014,F,-50,82,8,NE,25,30,nil,nil,nil,8,nil,m\n"
      "second observation lines are never captured\n";
  // Collects the names while the fixture holds nothing but the store and this job's observations.
  // Run after the lines below, the loop would take the bystanders and the other station's pending
  // file for observations that the job has to handle.
  for (const auto& [name, content] : job.fixture) {
    if (name != job.store)
      job.observations.push_back(name);
  }
  add_bystanders(job.fixture);
  job.fixture["CTO-kelpending.txt"] =
      "\"Sun\",nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,nil,1,nil,nil,nil\n";
  return job;
}

void add_source_station(Job& job) {
  job.pending = "CTO-kelpending.txt";
  job.fixture[job.pending] =
      "\"Blowing Snow\",nil,nil,Rising,nil,nil,nil,nil,nil,nil,nil,nil,7,nil,nil,nil\n";
  // A donor reading of the same date, one of an older date, and none at all.
  job.observations = {"CTO-Observations201901131300.tx", "CTO-Observations201901131230.tx",
                      "CTO-Observations201901130900.tx"};
  job.fixture[job.observations[0]] =
      "201901131300,\"Clear\",nil,1019,F,nil,65,20,W,50,60,nil,nil,nil,0,nil,m\n";
  job.fixture[job.observations[1]] =
      "201901131230,\"Cloudy\",-50,1016,F,-80,nil,15,W,30,40,nil,nil,nil,3,nil,m\r\n"
      "a second line that the output drops\r\n";
  job.fixture[job.observations[2]] =
      "201901130900,\"Snow\",-25,1009,S,nil,88,4,NE,18,22,nil,nil,nil,12,nil,m\n";
  // The store is placed even for the job whose arguments name no store station, so that
  // check_store can demand that it comes through unchanged.
  job.store = "Vantora-YOW.ini";
  job.fixture[job.store] = kStore;
  add_bystanders(job.fixture);
}

Job process_job() {
  Job job;
  job.name = "Process";
  job.args = {"-p", "CTO", "YOW", "TeM#RHU#WnU#BPH"};
  add_source_station(job);
  return job;
}

Job inject_only_job() {
  Job job;
  job.name = "InjectOnly";
  job.args = {"-ps", "CTO"};
  add_source_station(job);
  // An observation file without a line: it is renamed and leaves the pending line for another.
  job.observations.push_back("CTO-Observations201901130000.tx");
  job.fixture[job.observations.back()] = "";
  return job;
}

// The pointer refers into the snapshot and is good only while that lives. Null means the file is
// absent, which keeps it apart from a file that exists but is empty.
const std::string* find(const Snapshot& s, const std::string& name) {
  const auto it = s.find(name);
  return it == s.end() ? nullptr : &it->second;
}

// Stops at either line-ending character, so a CR LF line yields no stray CR. Text without a line
// ending is returned whole, and empty text gives an empty line, which store_allowed does not
// merge.
std::string first_line(const std::string& text) {
  return text.substr(0, text.find_first_of("\r\n"));
}

std::string date_of(const std::string& line) {
  return line.substr(0, line.find(','));
}

}  // namespace

std::vector<JournalLine> journal_lines(const std::string& journal) {
  std::vector<JournalLine> lines;
  for (std::size_t at = 0; at < journal.size();) {
    const std::size_t feed = journal.find('\n', at);
    JournalLine line;
    line.text = journal.substr(at, feed == std::string::npos ? std::string::npos : feed - at);
    line.sound = feed != std::string::npos && journal_line_sound(line.text);
    lines.push_back(std::move(line));
    at = feed == std::string::npos ? journal.size() : feed + 1;
  }
  return lines;
}

std::optional<std::string> journal_member(const std::string& line, const std::string& key) {
  // Every quote inside a text is escaped, so "key":" only stands where the member starts.
  const std::string start = "\"" + key + "\":\"";
  const std::size_t found = key == "line" ? line.rfind(start) : line.find(start);
  if (found == std::string::npos)
    return std::nullopt;
  std::string text;
  for (std::size_t i = found + start.size(); i < line.size(); ++i) {
    const char c = line[i];
    if (c == '"')
      return text;
    if (c != '\\') {
      text += c;
      continue;
    }
    if (++i >= line.size())
      break;
    const char e = line[i];
    if (e == 'u' && i + 4 < line.size()) {
      // The writer escapes only control bytes (\u00HH) and bytes that are not UTF-8 (\udcHH).
      text += static_cast<char>(std::stoi(line.substr(i + 3, 2), nullptr, 16));
      i += 4;
    } else {
      const std::string plain = "\"\\/bfnrt";
      const std::string means = "\"\\/\b\f\n\r\t";
      const std::size_t k = plain.find(e);
      if (k == std::string::npos)
        break;
      text += means[k];
    }
  }
  return std::nullopt;
}

void populate_job(const fs::path& dir, const Job& job) {
  populate(dir, job.fixture);
  if (!job.journal_name.empty())
    populate(dir, {{job.journal_name, job.journal}});
}

const std::vector<Job>& all_jobs() {
  static const std::vector<Job> jobs{capture_job(), process_job(), inject_only_job()};
  return jobs;
}

JobOracle::JobOracle(const Job& job) : job_(job) {
  {
    ScratchDir dir;
    populate_job(dir.path(), job);
    clean_outcome_ = run_vantora(dir.path(), job.args);
    clean_ = snapshot(dir.path());
  }
  for (const std::string& x : job.observations) {
    for (bool with_pending : {false, true}) {
      Snapshot files = job.fixture;
      for (const std::string& other : job.observations) {
        if (other != x)
          files.erase(other);
      }
      if (!with_pending && !job.pending.empty())
        files.erase(job.pending);
      ScratchDir dir;
      populate(dir.path(), files);
      run_vantora(dir.path(), job.args);
      const Snapshot after = snapshot(dir.path());
      const std::string* out = find(after, handled_name(x));
      (with_pending ? with_pending_ : without_pending_)[x] = out ? *out : "<not handled>";
    }
  }
}

bool JobOracle::store_allowed(const std::string& content,
                              const std::set<std::string>& handled) const {
  const std::string& old = job_.fixture.at(job_.store);
  if (handled.empty() && content == old)
    return true;
  // Every store that merges the handled observations and any of the waiting ones.
  const std::vector<std::string>& obs = job_.observations;
  // Each bit says whether one observation is merged: mask 5, binary 101, merges the first and
  // third. Trying all subsets accepts a store that already holds a reading whose observation still
  // waits, as after a run cut short between the two steps.
  for (unsigned mask = 0; mask < (1u << obs.size()); ++mask) {
    // Keyed by date, so a reading of a stored date replaces the old one, and sorted descending,
    // which is newest first because the dates have equal width. Merging all three Capture
    // observations into the three stored readings gives 3 + 3 - 1 = 5 lines, since 201901131200 is
    // in both.
    std::map<std::string, std::string, std::greater<>> by_date;
    for (const std::string& line : lines_of(old.substr(old.find('\n') + 1)))
      by_date[date_of(line)] = line;
    bool covers = true;
    for (std::size_t i = 0; i < obs.size(); ++i) {
      const bool merged = mask & (1u << i);
      // A handled observation missing from the subset rules the subset out: once the file is
      // renamed, its reading must be in the store.
      if (!merged && handled.count(obs[i]))
        covers = false;
      const std::string line = first_line(job_.fixture.at(obs[i]));
      if (merged && !line.empty())
        by_date[date_of(line)] = line;
    }
    if (!covers)
      continue;
    std::string text = std::to_string(by_date.size()) + "\n";
    for (const auto& [date, line] : by_date)
      text += line + "\n";
    if (content == text)
      return true;
  }
  return false;
}

void JobOracle::check_observations(const Snapshot& after, Found& found) const {
  for (const std::string& x : job_.observations) {
    found.job_names.insert(x);
    found.job_names.insert(handled_name(x));
    const std::string* waiting = find(after, x);
    const std::string* done = find(after, handled_name(x));
    if (waiting && *waiting != job_.fixture.at(x))
      found.problems.push_back(x + " changed while waiting");
    if (done && *done != without_pending_.at(x) && *done != with_pending_.at(x))
      found.problems.push_back(handled_name(x) + " holds bytes that no clean run gives it");
    if (!waiting && !done)
      found.problems.push_back(x + " is lost");
    // With both names present the observation still counts as waiting, so the store need not hold
    // its reading yet.
    if (done && !waiting)
      found.handled.insert(x);
    // The pending values show only where the two learned contents differ. Without the second test,
    // an observation that comes out the same either way would count as a carrier.
    if (done && *done == with_pending_.at(x) && with_pending_.at(x) != without_pending_.at(x))
      ++found.carriers;
  }
}

void JobOracle::check_store(const Snapshot& after, Found& found) const {
  if (job_.store.empty())
    return;
  found.job_names.insert(job_.store);
  const std::string* store = find(after, job_.store);
  if (!store)
    found.problems.push_back(job_.store + " is lost");
  else if (job_.captures && !store_allowed(*store, found.handled))
    found.problems.push_back(job_.store +
                             " is neither the old store nor one holding every handled reading");
  else if (!job_.captures && *store != job_.fixture.at(job_.store))
    found.problems.push_back(job_.store + " changed");
}

void JobOracle::check_pending(const Snapshot& after, Found& found) const {
  if (job_.pending.empty())
    return;
  found.job_names.insert(job_.pending);
  const std::string& line = job_.fixture.at(job_.pending);
  const std::string* pending = find(after, job_.pending);
  if (found.carriers > 1)
    found.problems.push_back("the pending line was laid over " + std::to_string(found.carriers) +
                             " observations");
  if (pending && *pending != line)
    found.problems.push_back(job_.pending + " changed");
  // A vanished pending file is acceptable if an observation carries its values or if its exact
  // line survives in a file that neither the fixture nor the clean run knows.
  if (!pending && found.carriers == 0) {
    bool kept = false;
    for (const auto& [name, content] : after)
      kept = kept || (!job_.fixture.count(name) && !clean_.count(name) && content == line);
    if (!kept)
      found.problems.push_back(job_.pending +
                               " is gone but no handled observation holds its values");
  }
}

void JobOracle::check_bystanders(const Snapshot& after, Found& found) const {
  // Comparing with both states also covers files that only the clean run produced. Names the
  // earlier checks entered in job_names are skipped, since those may legitimately change.
  for (const Snapshot* reference : {&job_.fixture, &clean_}) {
    for (const auto& [name, content] : *reference) {
      if (found.job_names.count(name))
        continue;
      const std::string* now = find(after, name);
      if (!now || *now != content)
        found.problems.push_back(name + ", which the job does not handle, changed");
    }
  }
}

void JobOracle::check_leftovers(const Snapshot& after, bool allow_leftovers, Found& found) const {
  int claims = 0;
  for (const auto& [name, content] : after) {
    if (job_.fixture.count(name) || clean_.count(name))
      continue;
    const bool hidden = name[0] == '.';
    // A name ending in .tx would be picked up as an observation by a later run, so it is reported
    // even when hidden and leftovers are allowed. A name ending in .txt does not match, as its
    // last three characters are "txt".
    const bool searchable = name.size() >= 3 && name.compare(name.size() - 3, 3, ".tx") == 0;
    // The pending file held under a hidden name for the observation it is laid over is no
    // temporary: the next run settles it.
    if (hidden && !searchable && !job_.pending.empty() &&
        content == job_.fixture.at(job_.pending)) {
      ++claims;
      continue;
    }
    if (!allow_leftovers || !hidden || searchable)
      found.problems.push_back("left behind: " + name);
  }
  // Holds whether or not leftovers are allowed: two held copies, or one beside the pending file
  // itself, could lay the same values over two observations.
  if (claims > 1 || (claims == 1 && after.count(job_.pending)))
    found.problems.push_back("the pending line is held twice");
}

std::vector<std::string> JobOracle::problems(const Snapshot& after, bool allow_leftovers) const {
  Found found;
  check_observations(after, found);
  check_store(after, found);
  check_pending(after, found);
  check_bystanders(after, found);
  check_leftovers(after, allow_leftovers, found);
  return found.problems;
}

// Stricter than problems(), for a run that should have finished: each observation must exist under
// its handled name only, and the pending file must be used up.
std::vector<std::string> JobOracle::incomplete(const Snapshot& after) const {
  std::vector<std::string> found = problems(after, false);
  for (const std::string& x : job_.observations) {
    if (after.count(x) || !after.count(handled_name(x)))
      found.push_back(x + " is not handled");
  }
  if (!job_.pending.empty() && after.count(job_.pending))
    found.push_back(job_.pending + " is still waiting");
  // Needed although leftovers were already refused above, because check_leftovers lets a single
  // hidden copy of the pending line pass. A finished run may not leave even that.
  for (const auto& [name, content] : after) {
    if (!job_.fixture.count(name) && !clean_.count(name))
      found.push_back("left behind: " + name);
  }
  return found;
}

}  // namespace vantora::system_test
