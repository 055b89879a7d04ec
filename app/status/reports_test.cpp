// The reports of vantora-status figure by figure, from figures made by hand (no directory, a
// fixed time, UTC): the table, the JSON and the metrics whole; the page's style and a plot's
// geometry; the numbers a plot takes; the metrics' label values one to one; every report made in
// chunks, never whole.
#include "status/reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "status/escape.h"
#include "status/pieces.h"
#include "status/plot_points.h"
#include "status/problems.h"
#include "status/svg_plot.h"

namespace vantora::status {

namespace {

// The reports from figures made by hand; local time is UTC.
class StatusReportFigures : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_)
      old_tz_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_tz_)
      ::setenv("TZ", old_tz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

std::string whole(const ContentPieces& pieces) {
  std::string out;
  for (std::string piece; pieces(piece);)
    out += piece;
  return out;
}

constexpr std::int64_t kNow = 1563100000;  // 2019-07-14 10:26:40 UTC

const std::string kLine1 =
    "2019-07-14 10:00,\"Sunny\",236,1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm";
const std::string kLine2 =
    "2019-07-14 11:00,\"Sunny\",240,1012,F,151,60,24,230,13,nil,nil,nil,nil,0,nil,mm";

// Two stations with every figure: CTO with waiting files three days old and dated ahead, a stale
// and an unreadable one, handled files 59 minutes old, a store, pending readings and two claims;
// Y\xffW, whose code is not UTF-8, with a damaged store only. Two problems, one of the directory.
DirectoryFigures fixture() {
  DirectoryFigures d;
  d.path = "/srv/stations";
  d.now = kNow;
  d.temporaries = 1;
  d.temporary_names = {".vantora-4242-0.tmp"};
  StationFigures cto;
  cto.code = "CTO";
  cto.waiting = 3;
  cto.oldest_waiting = {"CTO-Observations1.tx", kNow - 3 * 86400};
  cto.newest_waiting = {"CTO-Observations3.tx", kNow + 600};
  cto.longest_waiting = cto.oldest_waiting;
  cto.has_observation = true;
  cto.newest_observation = cto.newest_waiting;
  cto.stale = 1;
  cto.unreadable = 1;
  cto.handled = 2;
  cto.newest_handled = {"CTO-Observations0.txt", kNow - 59 * 60};
  cto.store_present = true;
  cto.readings = 2;
  cto.newest_reading = "2019-07-14 11:00";
  cto.oldest_reading = "2019-07-14 10:00";
  cto.pending = true;
  cto.pending_source = "CTO-kelpending.txt";
  cto.pending_fields = {"Vs", "Pr", "PU"};
  cto.pending_goes_to = "CTO-Observations1.tx";
  cto.claims = {
      {".CTO-Observations1.tx.kelpending", "CTO-Observations1.tx", ClaimFate::kStays},
      {".CTO-Observations9.tx.kelpending", "CTO-Observations9.tx", ClaimFate::kStaysUnused}};
  StationFigures yow;
  yow.code = "Y\xffW";
  yow.store_present = true;
  yow.store_damaged = true;
  yow.readings = 1;
  yow.newest_reading = yow.oldest_reading = "2019-07-14 10:00";
  d.stations = {cto, yow};
  d.problems.add(Weight::kCritical, "CTO", "Not a regular file: CTO-Observations2.tx");
  d.problems.add(Weight::kWarning, "", "Temporary left by a killed run: .vantora-4242-0.tmp");
  return d;
}

TEST_F(StatusReportFigures, TheTableFigureByFigure) {
  EXPECT_EQ(text_report(fixture()),
            "VANTORA CRITICAL - CTO: Not a regular file: CTO-Observations2.tx | "
            "'CTO waiting'=3;;;0 'CTO oldest'=259200s;7200;;0 'CTO newest'=0s;3600;;0 "
            "'Y\\xffW waiting'=0;;;0 'Y\\xffW oldest'=0s;7200;;0 'Y\\xffW newest'=U;3600;;0\n"
            "CRITICAL: 2 problems, 2 stations at 2019-07-14 10:26\n"
            "Directory /srv/stations\n"
            "Lock: free, no run in progress\n"
            "Temporaries: 1 left by killed runs\n"
            "\n"
            "CTO: CRITICAL\n"
            "  newest     undated, changed 2019-07-14 10:36, 0 s old\n"
            "  waiting    3 files; the oldest 3 d 0 h old; 1 stale; 1 unreadable\n"
            "             oldest CTO-Observations1.tx (2019-07-11 10:26)\n"
            "             newest CTO-Observations3.tx (2019-07-14 10:36)\n"
            "  handled    2 files\n"
            "             newest CTO-Observations0.txt (2019-07-14 09:27)\n"
            "  store      2 readings\n"
            "             newest 2019-07-14 11:00\n"
            "             oldest 2019-07-14 10:00\n"
            "  pending    sets Vs, Pr, PU\n"
            "             from CTO-kelpending.txt\n"
            "             for CTO-Observations1.tx\n"
            "  claims     2\n"
            "             .CTO-Observations1.tx.kelpending\n"
            "               in flight: its observation still waits\n"
            "             .CTO-Observations9.tx.kelpending\n"
            "               stranded: a newer pending file is there; it stays unused\n"
            "\n"
            "Y\\xffW: OK\n"
            "  newest     no observation\n"
            "  waiting    none\n"
            "  handled    none\n"
            "  store      1 reading, DAMAGED\n"
            "             newest 2019-07-14 10:00\n"
            "             oldest 2019-07-14 10:00\n"
            "  pending    none\n"
            "  claims     none\n");
  DirectoryFigures d = fixture();
  d.lock_held = true;
  d.problems = {};
  d.stations.resize(1);
  d.stations[0].pending_goes_to.clear();
  const std::string held = text_report(d);
  EXPECT_TRUE(held.starts_with("VANTORA OK - 1 station, all well | 'CTO waiting'=3;;;0 ")) << held;
  EXPECT_NE(held.find("\nOK: 0 problems, 1 station at "), std::string::npos) << held;
  EXPECT_NE(held.find("\nLock: held by a run now\nTemporaries: 1 (a run is writing)\n"),
            std::string::npos)
      << held;
  EXPECT_NE(held.find("             for the next observation that arrives\n"), std::string::npos);
  d.lock_known = false;
  EXPECT_NE(text_report(d).find("\nLock: cannot be tested\n"), std::string::npos);
}

TEST_F(StatusReportFigures, TheJsonFigureByFigure) {
  EXPECT_EQ(whole(json_report(fixture())),
            "{\"directory\":\"/srv/stations\",\"time\":1563100000,\"stale_minutes\":120,"
            "\"exit_status\":2,\"status\":\"CRITICAL\",\"listed\":true,"
            "\"lock\":{\"known\":true,\"held\":false},"
            "\"temporaries\":{\"count\":1,\"names\":[\".vantora-4242-0.tmp\"]},"
            "\"problems\":[{\"severity\":\"critical\",\"station\":\"CTO\","
            "\"message\":\"Not a regular file: CTO-Observations2.tx\"},"
            "{\"severity\":\"warning\",\"station\":null,"
            "\"message\":\"Temporary left by a killed run: .vantora-4242-0.tmp\"}],"
            "\"problems_not_listed\":0,\"stations\":["
            "{\"code\":\"CTO\",\"waiting\":{\"count\":3,\"stale\":1,\"unreadable\":1,"
            "\"oldest\":{\"name\":\"CTO-Observations1.tx\",\"modified\":1562840800,"
            "\"age_seconds\":259200},"
            "\"newest\":{\"name\":\"CTO-Observations3.tx\",\"modified\":1563100600,"
            "\"age_seconds\":-600}},"
            "\"handled\":{\"count\":2,\"newest\":{\"name\":\"CTO-Observations0.txt\","
            "\"modified\":1563096460,\"age_seconds\":3540}},"
            "\"store\":{\"present\":true,\"readable\":true,\"damaged\":false,\"readings\":2,"
            "\"newest\":\"2019-07-14 11:00\",\"oldest\":\"2019-07-14 10:00\"},"
            "\"pending\":{\"present\":true,\"readable\":true,\"source\":\"CTO-kelpending.txt\","
            "\"fields\":[\"Vs\",\"Pr\",\"PU\"],\"goes_to\":\"CTO-Observations1.tx\"},"
            "\"claims\":[{\"name\":\".CTO-Observations1.tx.kelpending\","
            "\"observation\":\"CTO-Observations1.tx\",\"state\":\"in_flight\"},"
            "{\"name\":\".CTO-Observations9.tx.kelpending\","
            "\"observation\":\"CTO-Observations9.tx\",\"state\":\"stranded_unused\"}],"
            "\"claims_not_listed\":0},"
            "{\"code\":\"Y\\udcffW\",\"waiting\":{\"count\":0,\"stale\":0,\"unreadable\":0},"
            "\"handled\":{\"count\":0},"
            "\"store\":{\"present\":true,\"readable\":true,\"damaged\":true,\"readings\":1,"
            "\"newest\":\"2019-07-14 10:00\",\"oldest\":\"2019-07-14 10:00\"},"
            "\"pending\":{\"present\":false},\"claims\":[],\"claims_not_listed\":0}]}\n");
  DirectoryFigures d = fixture();
  d.problems.more = 4;
  d.stations.clear();
  d.listed = false;
  const std::string json = whole(json_report(d));
  EXPECT_NE(json.find(",\"listed\":false,"), std::string::npos) << json;
  EXPECT_TRUE(json.ends_with(",\"problems_not_listed\":4,\"stations\":[]}\n")) << json;
}

TEST_F(StatusReportFigures, TheMetricsFigureByFigure) {
  // Each gauge: its HELP and TYPE lines, then its samples, CTO's and Y\xffW's.
  const std::vector<std::pair<std::string, std::vector<std::string>>> gauges = {
      {"waiting_files Waiting observation files.", {"3", "0"}},
      {"waiting_stale_files Waiting files older than the stale limit.", {"1", "0"}},
      {"waiting_unreadable_files Waiting files that cannot be read.", {"1", "0"}},
      {"waiting_oldest_age_seconds Age of the oldest waiting file.", {"259200"}},
      {"waiting_oldest_timestamp_seconds Modification time of the oldest waiting file.",
       {"1562840800"}},
      {"waiting_newest_timestamp_seconds Modification time of the newest waiting file.",
       {"1563100600"}},
      {"handled_files Handled observation files.", {"2", "0"}},
      {"handled_newest_timestamp_seconds Modification time of the newest handled file.",
       {"1563096460"}},
      {"store_present 1 when the station has a store file.", {"1", "1"}},
      {"store_damaged 1 when the store is damaged or cannot be read.", {"0", "1"}},
      {"store_readings Readings in the store.", {"2", "1"}},
      {"store_newest_reading_timestamp_seconds Date and time of the newest reading, as local "
       "time.",
       {"1563102000", "1563098400"}},
      {"store_oldest_reading_timestamp_seconds Date and time of the oldest reading, as local "
       "time.",
       {"1563098400", "1563098400"}},
      {"pending_present 1 when manual readings are pending.", {"1", "0"}},
      {"pending_fields Fields the pending readings set.", {"3", "0"}},
  };
  const std::string stations[] = {"station=\"CTO\"", "station=\"Y\\\\xffW\""};
  std::string want;
  for (const auto& [head, values] : gauges) {
    const std::string name = head.substr(0, head.find(' '));
    want += "# HELP vantora_" + head + "\n# TYPE vantora_" + name + " gauge\n";
    for (std::size_t i = 0; i < values.size(); ++i)
      want += "vantora_" + name + "{" + stations[i] + "} " + values[i] + "\n";
  }
  want +=
      "# HELP vantora_claims Claims of pending readings, by state.\n"
      "# TYPE vantora_claims gauge\n";
  const std::string states[] = {"in_flight", "spent", "stranded", "stranded_unused"};
  for (std::size_t i = 0; i < 2; ++i) {
    for (const std::string& state : states)
      want += "vantora_claims{" + stations[i] + ",state=\"" + state + "\"} " +
              (i == 0 && (state == "in_flight" || state == "stranded_unused") ? "1" : "0") + "\n";
  }
  want +=
      "# HELP vantora_lock_held 1 when a run holds the directory's lock.\n"
      "# TYPE vantora_lock_held gauge\nvantora_lock_held 0\n"
      "# HELP vantora_temporaries Temporaries of the program's writes in the directory.\n"
      "# TYPE vantora_temporaries gauge\nvantora_temporaries 1\n"
      "# HELP vantora_status 0 all well, 1 warning, 2 critical.\n"
      "# TYPE vantora_status gauge\nvantora_status 2\n"
      "# HELP vantora_status_timestamp_seconds When the status was taken.\n"
      "# TYPE vantora_status_timestamp_seconds gauge\nvantora_status_timestamp_seconds "
      "1563100000\n";
  EXPECT_EQ(whole(metrics_report(fixture())), want);
  // Without stations: every head, and the directory's samples.
  DirectoryFigures empty;
  empty.now = kNow;
  const std::string none = whole(metrics_report(empty));
  EXPECT_EQ(std::count(none.begin(), none.end(), '\n'), 2 * 20 + 4) << none;
  EXPECT_NE(none.find("# TYPE vantora_claims gauge\n# HELP vantora_lock_held"), std::string::npos);
}

TEST_F(StatusReportFigures, ThePagesTableProblemsAndHead) {
  const std::string page = whole(html_report(fixture()));
  const auto between = [&page](const std::string& from, const std::string& to) {
    const std::size_t at = page.find(from);
    return at == std::string::npos ? "" : page.substr(at, page.find(to, at) + to.size() - at);
  };
  EXPECT_EQ(between("<h1>", "</ul>"),
            "<h1>Vantora stations: <span class=\"critical\">CRITICAL</span></h1>"
            "<p>/srv/stations at 2019-07-14 10:26; no run in progress; 1 temporaries.</p>"
            "<ul class=\"problems\"><li class=\"critical\">CTO: Not a regular file: "
            "CTO-Observations2.tx</li><li class=\"warning\">Temporary left by a killed run: "
            ".vantora-4242-0.tmp</li></ul>");
  EXPECT_EQ(between("<table>", "</table>"),
            "<table><tr><th>Station</th><th>Waiting</th><th>Handled</th><th>Store</th>"
            "<th>Pending readings</th><th>Claims</th></tr>"
            "<tr><td>CTO</td><td>3, the oldest 3 d 0 h old<br>CTO-Observations1.tx<br>"
            "<span class=\"warning\">1 stale</span><br><span class=\"critical\">1 unreadable"
            "</span></td><td>2, the newest<br>CTO-Observations0.txt</td>"
            "<td>2 readings, 2019-07-14 10:00 to 2019-07-14 11:00</td>"
            "<td>sets Vs, Pr, PU<br>for CTO-Observations1.tx</td>"
            "<td>.CTO-Observations1.tx.kelpending: in flight: its observation still waits<br>"
            ".CTO-Observations9.tx.kelpending: stranded: a newer pending file is there; it "
            "stays unused<br></td></tr>"
            "<tr><td>Y\\xffW</td><td>0</td><td>0</td><td>1 readings, 2019-07-14 10:00 to "
            "2019-07-14 10:00 <span class=\"critical\">damaged</span></td><td>none</td>"
            "<td>none</td></tr></table>");
  EXPECT_NE(page.find("</table><p class=\"note\">The plots show the first 20 stations; 2 more "
                      "are in the table only.</p></body></html>\n"),
            std::string::npos);
  DirectoryFigures d = fixture();
  d.problems = {};
  for (int i = 0; i < 1002; ++i)
    d.problems.add(Weight::kWarning, "", "p");
  const std::string many = whole(html_report(d));
  EXPECT_NE(many.find("<li>2 more problems</li></ul><table>"), std::string::npos);
  d.problems = {};
  const std::string none = whole(html_report(d));
  EXPECT_NE(none.find("<span class=\"ok\">OK</span>"), std::string::npos);
  EXPECT_NE(none.find("temporaries.</p><table>"), std::string::npos) << none;
}

// A page with plots: every class its marks and text carry has its rule in the page's style, and
// the style is the page's only source of looks (no attribute colours, nothing fetched).
TEST_F(StatusReportFigures, EveryClassOfThePageHasItsStyle) {
  DirectoryFigures d = fixture();
  d.stations[0].plotted = true;
  d.stations[0].observations = {point_of_line(kLine1), point_of_line(kLine2)};
  d.stations[0].store_points = {point_of_line(kLine1), point_of_line(kLine2)};
  d.donor = "YOW";
  d.donor_present = true;
  d.donor_points = {point_of_line(kLine1)};
  const std::string page = whole(html_report(d));
  const std::size_t style_at = page.find("<style>");
  const std::size_t style_end = page.find("</style>");
  ASSERT_NE(style_at, std::string::npos);
  const std::string style = page.substr(style_at, style_end - style_at);
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                      "'none'; style-src 'unsafe-inline'\">"),
            std::string::npos);
  const std::regex class_attribute("class=\"([^\"]*)\"");
  std::set<std::string> classes;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), class_attribute);
       it != std::sregex_iterator(); ++it) {
    std::istringstream words((*it)[1].str());
    for (std::string word; words >> word;)
      classes.insert(word);
  }
  for (const std::string name : {"obs", "reading", "donor", "point", "line", "frame", "grid",
                                 "heading", "plot", "plots", "critical", "warning", "note"})
    EXPECT_TRUE(classes.count(name)) << name;
  for (const std::string& name : classes) {
    if (name == "problems" || name == "axes" || name == "legend" || name == "empty")
      continue;  // structure only
    EXPECT_TRUE(std::regex_search(style, std::regex("\\." + name + "[ .,{]"))) << name;
  }
  // The rules that tell the series apart.
  for (const std::string rule :
       {"svg .line.obs { stroke: #0969da; }", "svg .point.obs { fill: #0969da; }",
        "svg .line.reading { stroke: #8250df; }", "svg .point.reading { fill: #8250df; }",
        "svg .line.donor { stroke: #bf3989; stroke-dasharray: 5 3; }",
        "svg .point.donor { fill: #bf3989; }", "svg .line { fill: none; stroke-width: 1.5; }",
        ".plots { display: grid;", "svg.plot { width: 100%; height: auto;"})
    EXPECT_NE(style.find(rule), std::string::npos) << rule;
  EXPECT_EQ(page.find("fill=\""), std::string::npos);
  EXPECT_EQ(page.find("src="), std::string::npos);
  // Two sections, each with its four plots: the station's observations with the donor beside
  // them, and the store's readings.
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'),
            std::count(style.begin(), style.end(), '\n') + 2);
  std::size_t plots = 0;
  for (std::size_t at = page.find("<svg class=\"plot\""); at != std::string::npos;
       at = page.find("<svg class=\"plot\"", at + 1))
    ++plots;
  EXPECT_EQ(plots, 8u);
}

// One plot's geometry: two observations an hour apart, 23.6 and 24.0 degrees. The time axis runs
// over the hour in quarters, the value axis from 22.5 to 25.0 in halves (the range widened to at
// least two degrees, then out to whole ticks); the plot area is x 64 to 744, y 28 to 196.
TEST(StatusPlot, GeometryOfAPlot) {
  const std::vector<PlotPoint> points = {point_of_line(kLine1), point_of_line(kLine2)};
  const std::string svg = svg_plot(0, {{"CTO observations", "obs", &points}});
  EXPECT_TRUE(
      svg.starts_with("<svg class=\"plot\" viewBox=\"0 0 760.0 240.0\" role=\"img\">"
                      "<title>Temperature</title><text class=\"heading\" x=\"64.0\" "
                      "y=\"18\">Temperature (\u00b0C)</text>"))
      << svg;
  EXPECT_NE(svg.find("<rect class=\"frame\" x=\"64.0\" y=\"28.0\" width=\"680.0\" "
                     "height=\"168.0\"/>"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<path class=\"line obs\" d=\"M64.0 122.1 L744.0 95.2\"/>"), std::string::npos)
      << svg;
  EXPECT_NE(svg.find("<circle class=\"point obs\" cx=\"64.0\" cy=\"122.1\" r=\"3\"><title>CTO "
                     "observations 2019-07-14 10:00: 23.6</title></circle>"),
            std::string::npos);
  // Value ticks 22.5 (at the bottom, y 196) to 25.0 (the top, y 28); time ticks each quarter.
  for (const std::string tick :
       {"y1=\"196.0\" y2=\"196.0\"/><text x=\"58.0\" y=\"200.0\" text-anchor=\"end\">22.5</text>",
        "y1=\"162.4\" y2=\"162.4\"/><text x=\"58.0\" y=\"166.4\" text-anchor=\"end\">23.0</text>",
        "y1=\"28.0\" y2=\"28.0\"/><text x=\"58.0\" y=\"32.0\" text-anchor=\"end\">25.0</text>",
        "<line class=\"grid\" x1=\"64.0\" x2=\"64.0\" y1=\"28.0\" y2=\"196.0\"/><text x=\"64.0\" "
        "y=\"212.0\" text-anchor=\"start\">07-14 10:00</text>",
        "<line class=\"grid\" x1=\"234.0\" x2=\"234.0\" y1=\"28.0\" y2=\"196.0\"/><text "
        "x=\"234.0\" y=\"212.0\" text-anchor=\"middle\">07-14 10:15</text>",
        "x=\"744.0\" y=\"212.0\" text-anchor=\"end\">07-14 11:00</text>",
        "text-anchor=\"middle\">date and time of the observation (2019)</text>"})
    EXPECT_NE(svg.find(tick), std::string::npos) << tick << "\nin " << svg;
  const auto count = [&svg](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(count("<line class=\"grid\""), 6u + 5u);
  // The donor's marks are squares centred on the point; the legend names each series.
  const std::vector<PlotPoint> donor = {point_of_line(kLine2)};
  const std::string both =
      svg_plot(0, {{"CTO observations", "obs", &points}, {"YOW store", "donor", &donor}});
  EXPECT_NE(both.find("<rect class=\"point donor\" x=\"741.0\" y=\"92.2\" width=\"6\" "
                      "height=\"6\">"),
            std::string::npos)
      << both;
  EXPECT_NE(both.find(">YOW store</text></g>"), std::string::npos);
  EXPECT_NE(both.find(">CTO observations</text></g>"), std::string::npos);
  // Nothing to plot: a note, no axes.
  const std::vector<PlotPoint> none;
  EXPECT_NE(svg_plot(1, {{"x", "obs", &none}}).find(">no values to plot</text></svg>"),
            std::string::npos);
}

// A plotted value is whole-number text as the jobs read it; anything else is a gap, and no value
// read can make a coordinate that is not a number.
TEST(StatusPlot, OnlyWholeNumbersArePlotted) {
  const std::vector<std::pair<std::string, std::optional<double>>> rows = {
      {"236", 23.6}, {"-7", -0.7},  {"+12", 1.2}, {"007", 0.7}, {"2147483647", 214748364.7},
      {"nil", {}},   {"", {}},      {"12.5", {}}, {"inf", {}},  {"-inf", {}},
      {"nan", {}},   {"1e400", {}}, {"1e3", {}},  {"0x1F", {}}, {"2147483648", {}},
      {"12abc", {}}, {"+-1", {}},
  };
  for (const auto& [text, value] : rows) {
    const PlotPoint p = point_of_line("2019-07-14 10:00,\"Sunny\"," + text +
                                      ",1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm");
    EXPECT_EQ(p.has[0], value.has_value()) << text;
    if (value) {
      EXPECT_DOUBLE_EQ(p.value[0], *value) << text;
    }
  }
  // One reading of each kind among good ones, and the extremes: every coordinate a number.
  std::vector<PlotPoint> points;
  for (const std::string text :
       {"236", "inf", "nan", "1e400", "12.5", "240", "2147483647", "-2147483648"})
    points.push_back(point_of_line("2019-07-14 1" + std::to_string(points.size()) +
                                   ":00,\"Sunny\"," + text + "," + text + ",U," + text + "," +
                                   text + ",24,230,13,nil,nil,nil,nil,0,nil,mm"));
  for (std::size_t datum = 0; datum < kPlotted.size(); ++datum) {
    const std::string svg = svg_plot(datum, {{"s", "obs", &points}});
    EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
    EXPECT_EQ(svg.find("inf"), std::string::npos) << svg;
    std::size_t marks = 0;
    for (std::size_t at = svg.find("<circle"); at != std::string::npos;
         at = svg.find("<circle", at + 1))
      ++marks;
    EXPECT_EQ(marks, 4u) << svg;
  }
}

TEST(StatusAges, AsTheReportsShowThem) {
  const std::vector<std::pair<std::int64_t, std::string>> rows = {
      {-600, "0 s"},          {0, "0 s"},
      {59, "59 s"},           {60, "1 min"},
      {59 * 60, "59 min"},    {3599, "59 min"},
      {3600, "1 h 00 min"},   {3 * 3600 + 300, "3 h 05 min"},
      {86399, "23 h 59 min"}, {86400, "1 d 0 h"},
      {3 * 86400, "3 d 0 h"}, {3 * 86400 + 5 * 3600 + 59, "3 d 5 h"},
  };
  for (const auto& [seconds, text] : rows)
    EXPECT_EQ(age_text(seconds), text) << seconds;
}

// Label values one to one: a name reads back from its label value (the format's escapes undone,
// then the value's own), so distinct names never share a series.
TEST(StatusMetricLabel, EveryNameReadsBackFromItsValue) {
  const auto name_of = [](const std::string& label) {
    std::string value;  // as a scraper reads it
    for (std::size_t i = 0; i < label.size(); ++i) {
      if (label[i] == '\\' && i + 1 < label.size()) {
        const char next = label[++i];
        value += next == 'n' ? '\n' : next;
      } else {
        value += label[i];
      }
    }
    std::string name;
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (value[i] != '\\') {
        name += value[i];
      } else if (i + 1 < value.size() && value[i + 1] == '\\') {
        name += '\\';
        ++i;
      } else if (i + 3 < value.size() && value[i + 1] == 'x') {
        name += static_cast<char>(std::stoi(value.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        return std::string("<not read>");
      }
    }
    return name;
  };
  std::mt19937 random(26);
  const std::string alphabet = "\\x\"\nff0aB\xff\xc3\xa9\xe2\x82";
  for (int trial = 0; trial < 20000; ++trial) {
    std::string name;
    for (int i = static_cast<int>(random() % 8); i > 0; --i)
      name += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                : alphabet[random() % alphabet.size()];
    const std::string label = metric_label(name);
    EXPECT_EQ(name_of(label), name) << label;
    // The format's own rule: no raw line feed, every quote and backslash escaped, valid UTF-8.
    EXPECT_EQ(label.find('\n'), std::string::npos);
    for (std::size_t at = 0; at < label.size();) {
      const std::size_t length = utf8_sequence(label, at);
      ASSERT_GT(length, 0u) << label;
      at += length;
    }
  }
  std::set<std::string> labels;
  for (const std::string name : {"B\xff", "B\\xff", "B\\\\xff", "B\xef\xbf\xbd", "B\xfe"})
    labels.insert(metric_label(name));
  EXPECT_EQ(labels.size(), 5u);
}

// Every report comes in chunks of a few tens of kilobytes, however large it is: 1,000 stations
// whose names take six bytes a byte escaped, and a problem each.
TEST(StatusPieces, NoReportIsHeldWhole) {
  DirectoryFigures d;
  for (int i = 0; i < 1000; ++i) {
    StationFigures s;
    s.code = std::to_string(1000 + i) + std::string(200, '\x01');
    s.waiting = 1;
    s.oldest_waiting = s.newest_waiting = {s.code + "-Observations1.tx", 0};
    s.handled = 1;
    s.newest_handled = {s.code + "-Observations2.txt", 0};
    d.problems.add(Weight::kWarning, s.code, "stale: " + s.oldest_waiting.name);
    d.stations.push_back(std::move(s));
  }
  for (const auto& [name, report] :
       {std::pair{"json", json_report(d)}, std::pair{"metrics", metrics_report(d)},
        std::pair{"page", html_report(d)}}) {
    std::size_t total = 0;
    std::size_t largest = 0;
    std::size_t chunks = 0;
    for (std::string chunk; report(chunk); ++chunks) {
      total += chunk.size();
      largest = std::max(largest, chunk.size());
      EXPECT_FALSE(chunk.empty());
    }
    EXPECT_GT(total, 1000000u) << name;
    EXPECT_LT(largest, kChunkBytes + 16 * 1024) << name;
    EXPECT_GT(chunks, total / (kChunkBytes + 16 * 1024)) << name;
  }
  // Gathered, the pieces are the same bytes in the same order.
  std::vector<std::string> pieces = {"a", std::string(kChunkBytes, 'b'), "", "c", "d"};
  ContentPieces chunks = gathered([&pieces, next = std::size_t{0}](std::string& piece) mutable {
    if (next == pieces.size())
      return false;
    piece = pieces[next++];
    return true;
  });
  std::string first, second, third;
  EXPECT_TRUE(chunks(first));
  EXPECT_EQ(first, "a" + std::string(kChunkBytes, 'b'));
  EXPECT_TRUE(chunks(second));
  EXPECT_EQ(second, "cd");
  EXPECT_FALSE(chunks(third));
}

}  // namespace

}  // namespace vantora::status
