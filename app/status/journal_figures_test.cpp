// What the status takes from a station's journals, in-process: which plotted values the journal
// says were changed and why, the donor lag of the newest handled observation against its limit,
// and damaged, torn, unknown and unreadable journals; and the page's marks of changed values.
#include "status/journal_figures.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "journal_format.h"
#include "status/figures.h"
#include "status/journal_pieces.h"
#include "status/plot_points.h"
#include "status/reports.h"
#include "status/svg_plot.h"
#include "test_support.h"

namespace vantora::status {
namespace {

using test_support::ScopedChdir;
using test_support::ScratchDir;
namespace fs = test_support::fs;

constexpr ValueSource kM = ValueSource::kMeasured;
constexpr ValueSource kD = ValueSource::kDonor;
constexpr ValueSource kR = ValueSource::kRecomputed;
constexpr ValueSource kH = ValueSource::kManual;

FieldChange change(const std::string& field, const std::string& cause, const std::string& by = "") {
  FieldChange c;
  c.field = field;
  c.before = "nil";
  c.after = cause == "emptied" ? "" : "215";
  c.cause = cause;
  c.by = by;
  return c;
}

// A process record of the observation output, its donor reading lag minutes older (none for
// no reading), written at time.
JournalRecord processed(const std::string& output, std::optional<long long> lag,
                        std::vector<FieldChange> changes = {},
                        const std::string& time = "2027-01-04T15:05:00Z") {
  JournalRecord r;
  r.type = "process";
  r.time = time;
  r.output = output;
  r.file = output.substr(0, output.size() - 1);
  r.line = "2027-01-04 15:00,\"Sunny\",215,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm";
  r.raw.head = r.line + "\n";
  r.raw.size = r.raw.head.size();
  r.outcome = "written";
  r.donor = "YOW";
  if (lag)
    r.donor_line =
        "2027-01-04 14:00,\"Sunny\",215,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm";
  r.donor_lag = lag;
  r.instructions = "TeM";
  r.preference = "O";
  r.changes = std::move(changes);
  return r;
}

// The journal of code for the month of now, holding the records (and then tail, as it is).
std::string journal_text(const std::vector<JournalRecord>& records, const std::string& tail = "") {
  std::string text = journal_header_line("CTO", test_support::this_month());
  for (const JournalRecord& r : records)
    append_journal_line(text, r);
  return text + tail;
}

// The source of a field is its last change's cause; emptied leaves no value, measured.
TEST(StatusJournalMarks, AValuesSourceIsItsLastChangesCause) {
  struct Row {
    const char* name;
    std::vector<FieldChange> changes;
    ValueSource want;  // of RTE
  };
  const std::vector<Row> rows = {
      {"NoChange", {}, kM},
      {"Donor", {change("RTE", "donor")}, kD},
      {"Recomputed", {change("RTE", "recomputed")}, kR},
      {"Manual", {change("RTE", "manual")}, kH},
      {"Emptied", {change("RTE", "emptied", "donor")}, kM},
      {"OtherFieldOnly", {change("RRH", "donor"), change("RDP", "recomputed")}, kM},
      {"ManualOverDonor", {change("RTE", "donor"), change("RTE", "manual")}, kH},
      {"EmptiedAfterDonor", {change("RTE", "donor"), change("RTE", "emptied", "manual")}, kM},
      {"DonorAfterEmptied", {change("RTE", "emptied", "donor"), change("RTE", "donor")}, kD},
  };
  for (const Row& row : rows)
    EXPECT_EQ(source_of(row.changes, "RTE"), row.want) << row.name;
}

// Each plotted datum takes its source from its own field (RTE, RDP, RRH, RBP), and a point its
// record by output, the latest of them: a later record (a replay, a second run after a crash)
// replaces an earlier one, even one that said more.
TEST(StatusJournalMarks, EachPointTakesTheLatestRecordOfItsOutput) {
  std::vector<PlotPoint> points(3);
  points[0].file = "CTO-Observations1.txt";
  points[1].file = "CTO-Observations2.txt";
  points[2].file = "CTO-Observations3.txt";
  JournalRecord by_input = processed("CTO-Observations9.txt", 5, {change("RTE", "donor")});
  by_input.file = "CTO-Observations3.tx";  // the input of 3, written under another name
  take_sources(points, {processed("CTO-Observations1.txt", 5,
                                  {change("RTE", "donor"), change("RDP", "recomputed"),
                                   change("RRH", "manual"), change("RBP", "emptied", "donor")}),
                        processed("CTO-Observations2.txt", 5, {change("RTE", "donor")}), by_input});
  take_sources(points, {processed("CTO-Observations2.txt", 5, {change("RBP", "manual")})});
  using Sources = std::array<ValueSource, kPlottedData>;
  EXPECT_EQ(points[0].source, (Sources{kD, kR, kH, kM}));
  EXPECT_EQ(points[1].source, (Sources{kM, kM, kM, kH}));
  EXPECT_EQ(points[2].source, (Sources{kM, kM, kM, kM}));
}

// The donor lag is that of the record whose output is the newest handled observation: the
// latest process or inject-only record by time (of equal times, the one written last; inject-only
// tells no lag), or a replay of that output written after it; a replay of an older one, or a
// capture, never does.
TEST(StatusJournalMarks, TheDonorLagIsThatOfTheNewestHandledOutputsLatestRecord) {
  JournalFigures j;
  const auto typed = [](JournalRecord r, const char* type) {
    r.type = type;
    return r;
  };
  take_latest_process(
      j, {processed("CTO-Observations3.txt", 30, {}, "2027-01-04T15:05:00Z"),
          processed("CTO-Observations1.txt", 10, {}, "2027-01-04T14:05:00Z"),
          processed("CTO-Observations4.txt", 40, {}, "2027-01-04T15:05:00Z"),
          typed(processed("CTO-Observations5.txt", 50, {}, "2027-01-04T16:00:00Z"), "capture")});
  EXPECT_TRUE(j.processed);
  EXPECT_EQ(j.output, "CTO-Observations4.txt");
  EXPECT_TRUE(j.has_donor_lag);
  EXPECT_EQ(j.donor_lag_minutes, 40);
  // Replayed: the newest's replay counts, an older one's does not.
  take_latest_process(
      j, {typed(processed("CTO-Observations3.txt", 3, {}, "2027-01-05T09:00:00Z"), "replay"),
          typed(processed("CTO-Observations4.txt", 4, {}, "2027-01-05T09:00:00Z"), "replay")});
  EXPECT_EQ(j.output, "CTO-Observations4.txt");
  EXPECT_EQ(j.donor_lag_minutes, 4);
  EXPECT_EQ(j.time, "2027-01-05T09:00:00Z");
  // A file handled after the first run and before the replay is still the newer.
  take_latest_process(
      j, {processed("CTO-Observations6.txt", std::nullopt, {}, "2027-01-04T15:10:00Z")});
  EXPECT_EQ(j.output, "CTO-Observations6.txt");
  EXPECT_FALSE(j.has_donor_lag);
  JournalRecord injected = processed("CTO-Observations7.txt", std::nullopt);
  injected.time = "2027-01-04T15:20:00Z";
  injected.type = "inject-only";
  injected.donor.reset();
  take_latest_process(
      j, {processed("CTO-Observations8.txt", 80, {}, "2027-01-04T15:15:00Z"), injected});
  EXPECT_EQ(j.output, "CTO-Observations7.txt");
  EXPECT_FALSE(j.has_donor_lag);
  EXPECT_EQ(j.donor, "");
}

// The months read: this one (UTC) and the one before, across a year's end.
TEST(StatusJournalMarks, TheMonthsReadAreThisOneAndTheOneBefore) {
  EXPECT_EQ(journal_months(1798761600), (std::vector<std::string>{"202612", "202701"}));
  EXPECT_EQ(journal_months(1798761599), (std::vector<std::string>{"202611", "202612"}));
  EXPECT_EQ(journal_months(1803859200), (std::vector<std::string>{"202702", "202703"}));
}

// Read in pieces of any size, a journal tells what the reader tells of it whole: the header,
// the records and their lines, the damaged lines (a piece's last line among them, the header's
// once) and the torn tail; a header of another version stops the reading.
TEST(StatusJournalPieces, PiecesTellWhatTheWholeTells) {
  std::string sound;
  append_journal_line(sound, processed("CTO-Observations1.txt", 5));
  std::string broken = sound;
  broken[30] = broken[30] == 'x' ? 'y' : 'x';
  std::string no_record = "{\"type\":\"nothing\"";
  seal_journal_line(no_record);
  std::string other_version = "{\"format\":\"vantora-journal\",\"version\":2}";
  seal_journal_line(other_version);
  const std::string header = journal_header_line("CTO", "202701");
  const std::string part = sound.substr(0, 50);
  const std::vector<std::string> texts = {
      "",
      part,
      header,
      header + sound + sound + sound,
      header + sound + broken + sound,
      header + sound + sound + broken,
      header + sound + sound + part,
      header + broken + broken + sound + part,
      header + sound + broken + part,
      header + no_record + sound + no_record,
      broken + sound + broken + sound,
      other_version + sound + sound,
  };
  for (std::size_t t = 0; t < texts.size(); ++t) {
    const JournalReading whole = read_journal_text(texts[t]);
    for (std::size_t size = 1; size <= texts[t].size() + 1; size += 7) {
      SCOPED_TRACE("text " + std::to_string(t) + " in pieces of " + std::to_string(size));
      JournalReading together;
      bool first = true;
      read_journal_text_in_pieces(texts[t], size, [&](JournalReading& piece) {
        if (first)
          together.header_sound = piece.header_sound;
        first = false;
        together.damaged.insert(together.damaged.end(), piece.damaged.begin(), piece.damaged.end());
        together.record_lines.insert(together.record_lines.end(), piece.record_lines.begin(),
                                     piece.record_lines.end());
        together.torn_tail = piece.torn_tail;
      });
      EXPECT_EQ(together.header_sound, whole.header_sound);
      EXPECT_EQ(together.damaged, whole.damaged);
      EXPECT_EQ(together.record_lines, whole.record_lines);
      EXPECT_EQ(together.torn_tail, whole.torn_tail);
    }
  }
}

// A station directory with a recent handled observation of CTO, gathered as the status does.
class StatusJournals : public ::testing::Test {
 protected:
  StatusJournals() {
    dir_.write("CTO-Observations1.txt", test_support::line_dated_minutes_ago(20));
  }
  DirectoryFigures gather(int donor_lag_minutes = 60, bool plots = false) {
    GatherOptions options;
    options.codes = {"CTO"};
    options.donor_lag_minutes = donor_lag_minutes;
    options.plots = plots;
    return gather_figures(options);
  }
  // The problems of a kind other than the journal's: "kind: message" each.
  static std::vector<std::string> journal_problems(const DirectoryFigures& d) {
    std::vector<std::string> found;
    for (const Problem& p : d.problems.listed) {
      if (p.kind.starts_with("journal") || p.kind == "donor_lag")
        found.push_back(std::to_string(static_cast<int>(p.weight)) + " " + p.kind + " " + p.file +
                        ": " + p.message);
    }
    return found;
  }

  ScratchDir dir_;
  test_support::ScopedTimeZone zone_{"UTC"};
  ScopedChdir in_{dir_.path()};
};

// A donor reading older than the observation by more than the limit is a warning; at the limit
// or below it, nothing; no reading used, nothing.
TEST_F(StatusJournals, TheDonorLagAgainstItsLimit) {
  struct Row {
    std::optional<long long> lag;
    int limit;
    bool warned;
  };
  const std::vector<Row> rows = {{59, 60, false}, {60, 60, false}, {61, 60, true},
                                 {0, 0, false},   {1, 0, true},    {std::nullopt, 0, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.lag.value_or(-1)) + " against " + std::to_string(row.limit));
    dir_.write(test_support::this_months_journal("CTO"),
               journal_text({processed("CTO-Observations1.txt", row.lag)}));
    const DirectoryFigures d = gather(row.limit);
    ASSERT_EQ(d.stations.size(), 1u);
    const JournalFigures& j = d.stations[0].journal;
    EXPECT_EQ(j.has_donor_lag, row.lag.has_value());
    EXPECT_EQ(j.donor_lag_minutes, row.lag.value_or(0));
    EXPECT_EQ(j.donor_lag_long, row.warned);
    EXPECT_EQ(exit_status(d), row.warned ? 1 : 0);
    EXPECT_EQ(journal_problems(d).size(), row.warned ? 1u : 0u);
  }
  dir_.write(test_support::this_months_journal("CTO"),
             journal_text({processed("CTO-Observations1.txt", 95)}));
  EXPECT_EQ(journal_problems(gather()),
            std::vector<std::string>{
                "1 donor_lag CTO-Observations1.txt: The newest handled observation, "
                "CTO-Observations1.txt, used a donor reading 1 h 35 min older than itself, more "
                "than 60 minutes (donor YOW)"});
}

// Damage (a line that fails its check with lines after it) is critical, naming the journal and
// the lines; a last line cut short, or a journal of no bytes yet, is being written: nothing. A
// header of another format or version, or a journal that cannot be read, is critical too.
TEST_F(StatusJournals, DamagedUnknownAndUnreadableJournalsAreCriticalATornTailNothing) {
  const std::string name = test_support::this_months_journal("CTO");
  const JournalRecord one = processed("CTO-Observations1.txt", 5);
  std::string sound_line;
  append_journal_line(sound_line, one);
  std::string broken = sound_line;
  broken[20] = broken[20] == 'x' ? 'y' : 'x';
  std::string other_version = "{\"format\":\"vantora-journal\",\"version\":2}";
  seal_journal_line(other_version);
  struct Row {
    const char* name;
    std::string text;  // "" with link: a link to a sound journal
    bool link;
    std::vector<std::string> want;
  };
  const std::string damaged = "2 journal_damaged " + name + ": Journal damaged: " + name;
  const std::vector<Row> rows = {
      {"Sound", journal_text({one}), false, {}},
      {"TornTail", journal_text({one}, sound_line.substr(0, 40)), false, {}},
      {"TornLastLineWithItsLineFeed", journal_text({one}, broken), false, {}},
      {"NoBytesYet", "", false, {}},
      {"HeaderCutShort", journal_text({}).substr(0, 30), false, {}},
      {"OneLineDamaged", journal_text({one}, broken + sound_line), false, {damaged + ", line 3"}},
      {"TwoLinesDamaged",
       journal_text({one}, broken + sound_line + broken + sound_line),
       false,
       {damaged + ", lines 3 and 5"}},
      {"TwelveLinesDamaged",
       journal_text({},
                    [&] {
                      std::string lines;
                      for (int i = 0; i < 12; ++i)
                        lines += broken;
                      return lines + sound_line;
                    }()),
       false,
       {damaged + ", lines 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 and 2 more"}},
      {"HeaderDamaged", broken + sound_line, false, {damaged + ", line 1"}},
      {"OtherVersion",
       other_version + sound_line,
       false,
       {"2 journal_unknown " + name + ": Journal of an unknown format or version: " + name +
        "; its records are not read"}},
      {"Link", journal_text({one}), true, {"2 journal_unreadable " + name + ": Cannot read "}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fs::remove(dir_.path() / name);
    if (row.link) {
      dir_.write("elsewhere", row.text);
      fs::create_symlink("elsewhere", dir_.path() / name);
    } else {
      dir_.write(name, row.text);
    }
    const DirectoryFigures d = gather();
    std::vector<std::string> found = journal_problems(d);
    // The system's words after "Cannot read NAME: " are its own.
    if (row.link && found.size() == 1)
      found[0] = found[0].substr(0, row.want[0].size());
    EXPECT_EQ(found, row.want);
    EXPECT_EQ(exit_status(d), row.want.empty() ? 0 : 2);
    // The sound records are read all the same.
    if (!row.link && row.text.find(sound_line) != std::string::npos && row.want.empty()) {
      EXPECT_TRUE(d.stations[0].journal.processed);
    }
  }
}

// The journals of this month and the last are read, oldest first, and a journal alone shows its
// station; an older month's, or another station's, is not read. The plotted observation takes
// its sources from the latest record of its output.
TEST_F(StatusJournals, TheJournalsOfThisMonthAndTheLastAreRead) {
  const std::vector<std::string> months = journal_months(std::time(nullptr));
  dir_.write(journal_file_name("CTO", months[1]),
             journal_text({processed("CTO-Observations1.txt", 5, {change("RTE", "donor")})}));
  dir_.write(journal_file_name("CTO", months[0]),
             journal_text({processed("CTO-Observations1.txt", 500, {change("RTE", "manual")},
                                     "2000-01-01T00:00:00Z")}));
  dir_.write(journal_file_name("CTO", "202001"), "not read");
  dir_.write(journal_file_name("YOW", months[1]), "not read");
  dir_.write(journal_file_name("ABC", months[1]), journal_text({}));
  DirectoryFigures d = gather(60, true);
  ASSERT_EQ(d.stations.size(), 1u);
  EXPECT_EQ(d.stations[0].journal.names,
            (std::vector<std::string>{journal_file_name("CTO", months[0]),
                                      journal_file_name("CTO", months[1])}));
  EXPECT_EQ(d.stations[0].journal.records, 2u);
  EXPECT_EQ(d.stations[0].journal.donor_lag_minutes, 5);
  ASSERT_EQ(d.stations[0].observations.size(), 1u);
  EXPECT_EQ(d.stations[0].observations[0].source[0], kD);
  EXPECT_EQ(exit_status(d), 0);
  // Without codes, every station with a journal read: ABC's alone, YOW's a line cut short.
  GatherOptions all;
  d = gather_figures(all);
  ASSERT_EQ(d.stations.size(), 3u);
  EXPECT_EQ(d.stations[0].code, "ABC");
  EXPECT_EQ(d.stations[0].journal.names.size(), 1u);
  EXPECT_EQ(d.stations[0].verdict, 0);
}

constexpr std::int64_t kNoon = 1563105600;  // 2019-07-14 12:00:00 UTC

PlotPoint at(const std::string& time, ValueSource source = kM) {
  PlotPoint p = point_of_line("2019-07-14 " + time +
                              ",\"Sunny\",236,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm");
  p.source[0] = source;
  return p;
}

// A changed value is drawn hollow in a shape of its source, larger than a measured value's
// circle, and its title says why; the legend names the sources the section draws, and only
// those; the page carries their style only where it has such marks.
TEST(StatusJournalPage, ChangedValuesHaveTheirOwnMarks) {
  const std::vector<PlotPoint> points = {at("10:00"), at("10:30", kD), at("11:00", kR),
                                         at("11:30", kH)};
  const std::string svg = svg_plot(0, {{"CTO observations", "obs", &points}});
  EXPECT_EQ(test_support::occurrences(svg, "<circle class=\"point obs\""), 1u);
  // A diamond about the point at 10:30, x 160.7, y 111.8.
  EXPECT_NE(svg.find("<polygon class=\"point obs marked substituted\" points=\"160.7,107.3 "
                     "165.2,111.8 160.7,116.3 156.2,111.8\">"),
            std::string::npos)
      << svg;
  for (const auto& [classes, corners, title] :
       std::vector<std::tuple<std::string, std::size_t, std::string>>{
           {"substituted", 4, "10:30: 23.6, taken from the donor"},
           {"derived", 3, "11:00: 23.6, computed again"},
           {"manual", 12, "11:30: 23.6, set by hand"}}) {
    const std::string head = "<polygon class=\"point obs marked " + classes + "\" points=\"";
    const std::size_t at_mark = svg.find(head);
    ASSERT_NE(at_mark, std::string::npos) << classes;
    const std::size_t from = at_mark + head.size();
    const std::string corners_text = svg.substr(from, svg.find('"', from) - from);
    EXPECT_EQ(test_support::occurrences(corners_text, ","), corners) << corners_text;
    EXPECT_NE(svg.find(title + "</title></polygon>", from), std::string::npos) << classes;
  }
  // Of the other data, measured: circles alone.
  EXPECT_EQ(test_support::occurrences(svg_plot(1, {{"s", "obs", &points}}), "<polygon"), 0u);

  DirectoryFigures d;
  d.now = kNoon;
  StationFigures s;
  s.code = "CTO";
  s.handled = 2;
  s.plotted = true;
  s.observations = {at("10:00"), at("10:30", kR)};
  d.stations.push_back(s);
  const std::string page = test_support::all_pieces(html_report(d));
  EXPECT_NE(page.find("svg .point.marked {"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"legend\"><span class=\"key obs\"></span>CTO observations<svg "
                      "class=\"mark\" width=\"12\" height=\"12\" viewBox=\"-6 -6 12 12\" "
                      "aria-hidden=\"true\"><polygon class=\"point obs marked derived\""),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("</polygon></svg>computed again</p>"), std::string::npos) << page;
  EXPECT_EQ(page.find("taken from the donor"), std::string::npos);
  EXPECT_EQ(page.find("set by hand"), std::string::npos);
}

// A journal with nothing to say of the plotted values, and no process record, changes no byte
// of the page; the donor lag of the newest handled observation is said in its section.
TEST(StatusJournalPage, AJournalWithNothingToSayLeavesThePageAsItWas) {
  DirectoryFigures d;
  d.now = kNoon;
  StationFigures s;
  s.code = "CTO";
  s.handled = 2;
  s.plotted = true;
  s.observations = {at("10:00"), at("10:30")};
  d.stations.push_back(s);
  const std::string without = test_support::all_pieces(html_report(d));
  d.stations[0].journal.names = {"Vantora-CTO-201907.journal"};
  d.stations[0].journal.records = 2;
  EXPECT_EQ(test_support::all_pieces(html_report(d)), without);
  EXPECT_EQ(without.find("marked"), std::string::npos);
  JournalFigures& j = d.stations[0].journal;
  j.processed = true;
  j.output = "CTO-Observations1030.txt";
  j.donor = "YOW";
  j.has_donor_lag = true;
  j.donor_lag_minutes = 95;
  j.donor_lag_long = true;
  d.donor_lag_minutes = 60;
  const std::string page = test_support::all_pieces(html_report(d));
  EXPECT_NE(page.find("</dl><p class=\"note\">Donor lag: the newest handled observation, "
                      "CTO-Observations1030.txt, used YOW's reading of <span "
                      "class=\"warning\"><b>1 h 35 min</b> before it, more than 60 "
                      "minutes</span>.</p><p class=\"legend\">"),
            std::string::npos)
      << page;
}

}  // namespace
}  // namespace vantora::status
