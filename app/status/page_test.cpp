// The page of vantora-status from figures made by hand (local time UTC): a plot's geometry, its
// lines broken where the observations stopped, its time axis ending at the last point, each
// station's newest values first, and the donor drawn once.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "status/pieces.h"
#include "status/plot_points.h"
#include "status/reports.h"
#include "status/svg_plot.h"
#include "test_support.h"

namespace vantora::status {

namespace {

class StatusPage : public ::testing::Test {
 private:
  test_support::ScopedTimeZone zone_{"UTC"};  // local time is UTC
};

std::string whole(const ContentPieces& pieces) {
  return test_support::all_pieces(pieces);
}

std::size_t count(const std::string& text, const std::string& what) {
  return test_support::occurrences(text, what);
}

// An observation at "2019-07-14 HH:MM" (or another date) with the temperature given.
PlotPoint at(const std::string& date_time, const std::string& temperature = "236") {
  return point_of_line(date_time + ",\"Sunny\"," + temperature +
                       ",1013,U,150,64,24,230,13,nil,nil,nil,nil,0,nil,mm");
}

std::vector<PlotPoint> at_times(const std::vector<std::string>& times) {
  std::vector<PlotPoint> points;
  for (const std::string& time : times)
    points.push_back(at("2019-07-14 " + time));
  return points;
}

// The d attribute of the plot's line of the kind.
std::string line_of(const std::string& svg, const std::string& kind) {
  const std::string head = "<path class=\"line " + kind + "\" d=\"";
  const std::size_t from = svg.find(head);
  if (from == std::string::npos)
    return "";
  const std::size_t start = from + head.size();
  return svg.substr(start, svg.find('"', start) - start);
}

// Two observations an hour apart, 23.6 and 24.0 degrees, in a plot of 400 by 232 units (drawn
// at as many CSS pixels where its column is as wide). The time axis runs over the hour in
// quarters, the value axis from 22 to 25 in degrees (the range widened to at least two degrees,
// then out to whole ticks); the plot area is x 46 to 390, y 30 to 176.
TEST(StatusPlot, GeometryOfAPlot) {
  const std::vector<PlotPoint> points = {at("2019-07-14 10:00"), at("2019-07-14 11:00", "240")};
  const std::string svg = svg_plot(0, {{"CTO observations", "obs", &points}});
  EXPECT_TRUE(svg.starts_with(
      "<svg class=\"plot\" width=\"400.0\" height=\"232.0\" viewBox=\"0 0 400.0 232.0\" "
      "role=\"img\"><title>Temperature</title><text class=\"heading\" x=\"46.0\" "
      "y=\"19\">Temperature (\u00b0C)</text>"))
      << svg;
  EXPECT_NE(svg.find("<rect class=\"frame\" x=\"46.0\" y=\"30.0\" width=\"344.0\" "
                     "height=\"146.0\"/>"),
            std::string::npos)
      << svg;
  EXPECT_EQ(line_of(svg, "obs"), "M46.0 98.1 L390.0 78.7");
  EXPECT_NE(svg.find("<circle class=\"point obs\" cx=\"46.0\" cy=\"98.1\" r=\"3\"><title>CTO "
                     "observations 2019-07-14 10:00: 23.6</title></circle>"),
            std::string::npos);
  // Value ticks 22 (at the bottom, y 176) to 25 (the top, y 30); time ticks each quarter,
  // the date under the first only, the last label set against the plot's right edge.
  for (const std::string tick :
       {"y1=\"176.0\" y2=\"176.0\"/><text x=\"41.0\" y=\"180.5\" text-anchor=\"end\">22</text>",
        "y1=\"30.0\" y2=\"30.0\"/><text x=\"41.0\" y=\"34.5\" text-anchor=\"end\">25</text>",
        "<line class=\"grid\" x1=\"46.0\" x2=\"46.0\" y1=\"30.0\" y2=\"176.0\"/><text x=\"46.0\" "
        "y=\"193.0\" text-anchor=\"middle\">10:00</text><text x=\"46.0\" y=\"208.0\" "
        "text-anchor=\"middle\">07-14</text>",
        "<line class=\"grid\" x1=\"132.0\" x2=\"132.0\" y1=\"30.0\" y2=\"176.0\"/><text "
        "x=\"132.0\" y=\"193.0\" text-anchor=\"middle\">10:15</text><line",
        "x=\"390.0\" y=\"193.0\" text-anchor=\"end\">11:00</text>",
        "text-anchor=\"middle\">date and time of the observation (2019)</text>"})
    EXPECT_NE(svg.find(tick), std::string::npos) << tick << "\nin " << svg;
  EXPECT_EQ(count(svg, "<line class=\"grid\""), 4u + 5u);
  EXPECT_EQ(count(svg, ">07-14</text>"), 1u);
  // The donor's marks are squares centred on the point.
  const std::vector<PlotPoint> donor = {at("2019-07-14 11:00", "240")};
  const std::string both =
      svg_plot(0, {{"CTO observations", "obs", &points}, {"YOW store", "donor", &donor}});
  EXPECT_NE(both.find("<rect class=\"point donor\" x=\"387.0\" y=\"75.7\" width=\"6\" "
                      "height=\"6\">"),
            std::string::npos)
      << both;
  // Nothing to plot: a note, no axes.
  const std::vector<PlotPoint> none;
  EXPECT_NE(svg_plot(1, {{"x", "obs", &none}}).find(">no values to plot</text></svg>"),
            std::string::npos);
}

// The line is broken where the next point comes more than three usual intervals later (the
// median of the series' intervals), and only there; a missing value breaks it too.
TEST(StatusPlot, TheLineIsBrokenWhereTheObservationsStopped) {
  struct Row {
    const char* name;
    std::vector<std::string> times;
    std::int64_t usual;
    std::size_t pieces;
  };
  const std::vector<Row> rows = {
      {"Hourly", {"10:00", "11:00", "12:00"}, 3600, 1},
      {"FourHoursWithout", {"10:00", "11:00", "12:00", "16:00"}, 3600, 2},
      {"ThreeHoursIsNotAGap", {"10:00", "11:00", "12:00", "15:00"}, 3600, 1},
      {"TwoGaps", {"09:00", "10:00", "14:00", "15:00", "16:00", "21:00"}, 3600, 3},
      {"OneLongInterval", {"10:00", "11:00", "21:00", "22:00"}, 3600, 2},
      {"TwoPointsAreTheirInterval", {"10:00", "20:00"}, 36000, 1},
      {"SameTimesAreNoInterval", {"10:00", "10:00", "10:00", "11:00", "16:00"}, 3600, 2},
      {"TenMinutes", {"10:00", "10:10", "10:20", "10:30", "11:01"}, 600, 2},
      {"OnePoint", {"10:00"}, 0, 1},
  };
  for (const Row& row : rows) {
    const std::vector<PlotPoint> points = at_times(row.times);
    EXPECT_EQ(usual_interval(points), row.usual) << row.name;
    const std::string line = line_of(svg_plot(0, {{"s", "obs", &points}}), "obs");
    EXPECT_EQ(count(line, "M"), row.pieces) << row.name << ": " << line;
    EXPECT_EQ(count(line, "M") + count(line, "L"), row.times.size()) << row.name;
  }
  // A missing value: a break there, and the interval across it is still the usual one.
  std::vector<PlotPoint> points = at_times({"10:00", "11:00", "12:00", "13:00"});
  points[2] = at("2019-07-14 12:00", "nil");
  EXPECT_EQ(count(line_of(svg_plot(0, {{"s", "obs", &points}}), "obs"), "M"), 2u);
  EXPECT_EQ(count(line_of(svg_plot(1, {{"s", "obs", &points}}), "obs"), "M"), 1u);
}

// The time axis runs from the first point to the last, over days too (not out to the next whole
// day); a lone point has the hour before it.
TEST(StatusPlot, TheTimeAxisEndsAtTheLastPoint) {
  const std::vector<PlotPoint> days = {at("2019-07-14 10:00"), at("2019-07-15 09:00"),
                                       at("2019-07-16 07:30")};
  const std::string svg = svg_plot(0, {{"s", "obs", &days}});
  EXPECT_NE(svg.find("<circle class=\"point obs\" cx=\"46.0\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<circle class=\"point obs\" cx=\"390.0\""), std::string::npos) << svg;
  // Ticks every 12 hours from the first at or after the first point to the last before the end:
  // 07-14 12:00 to 07-16 00:00, the date under each first tick of a day.
  EXPECT_NE(svg.find(">12:00</text><text x=\"61.1\" y=\"208.0\" text-anchor=\"middle\">07-14<"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find(">00:00</text><text x=\"333.3\" y=\"208.0\" text-anchor=\"middle\">07-16<"),
            std::string::npos)
      << svg;
  EXPECT_EQ(count(svg, "<line class=\"grid\""), 6u + 4u);
  const std::vector<PlotPoint> one = {at("2019-07-14 10:00")};
  const std::string lone = svg_plot(0, {{"s", "obs", &one}});
  EXPECT_NE(lone.find("<circle class=\"point obs\" cx=\"390.0\""), std::string::npos) << lone;
  EXPECT_NE(lone.find("text-anchor=\"middle\">09:00</text>"), std::string::npos) << lone;
}

// A station with handled observations, in the first twenty.
StationFigures plotted(const std::string& code, std::vector<PlotPoint> observations) {
  StationFigures s;
  s.code = code;
  s.handled = observations.size();
  s.plotted = true;
  s.observations = std::move(observations);
  return s;
}

constexpr std::int64_t kNoon = 1563105600;  // 2019-07-14 12:00:00 UTC

// Each station's section opens with its newest observation's age and the newest value of each
// datum, dated where it comes from an older observation; the page reloads itself and fits a
// phone's width.
TEST_F(StatusPage, EachStationOpensWithItsNewestValues) {
  DirectoryFigures d;
  d.now = kNoon + 5 * 60;
  d.stations.push_back(plotted(
      "CTO", {at("2019-07-14 10:00"), at("2019-07-14 11:00", "nil"), at("2019-07-14 10:30")}));
  d.stations.push_back(plotted("YOW", {at("2019-07-14 12:15", "-5")}));
  d.stations[1].observations[0].has[3] = false;
  const std::string page = whole(html_report(d));
  EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, "
                      "initial-scale=1\"><meta http-equiv=\"refresh\" content=\"300\">"),
            std::string::npos);
  EXPECT_NE(page.find("<h2>Station CTO: the newest 3 handled observations</h2>"
                      "<p class=\"newest\">The newest observation: 2019-07-14 11:00, <b>1 h 05 "
                      "min old</b>.</p><dl class=\"current\"><div><dt>Temperature</dt><dd>23.6 "
                      "\u00b0C <span class=\"note\">at 2019-07-14 10:30</span></dd></div>"
                      "<div><dt>Dew point</dt><dd>15.0 \u00b0C</dd></div><div><dt>Relative "
                      "humidity</dt><dd>64 %</dd></div><div><dt>Pressure, as stored</dt>"
                      "<dd>1013</dd></div></dl><p class=\"legend\"><span class=\"key obs\">"
                      "</span>CTO observations</p><div class=\"plots\"><svg"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<p class=\"newest\">The newest observation: 2019-07-14 12:15, <b>dated "
                      "10 min ahead</b>.</p><dl class=\"current\"><div><dt>Temperature</dt>"
                      "<dd>-0.5 \u00b0C</dd></div>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<dt>Pressure, as stored</dt><dd>none</dd>"), std::string::npos);
}

// The donor's readings are drawn beside each other station's observations, over their span,
// and nowhere else: not beside its own observations, and its store's section only says where
// they are. Where no station's span takes a reading, the store has its plots.
TEST_F(StatusPage, TheDonorIsDrawnOnce) {
  DirectoryFigures d;
  d.now = kNoon;
  d.donor = "YOW";
  d.donor_present = true;
  d.donor_points = at_times({"09:30", "10:30", "11:30"});
  d.stations.push_back(plotted("CTO", at_times({"10:00", "11:00"})));
  d.stations.push_back(plotted("YOW", at_times({"09:30", "10:30", "11:30"})));
  d.stations[1].store_present = true;
  d.stations[1].readings = 3;
  d.stations[1].store_points = d.donor_points;
  const std::string page = whole(html_report(d));
  const std::size_t yow = page.find("<h2>Station YOW");
  const std::size_t store = page.find("<h2>Store Vantora-YOW.ini</h2>");
  ASSERT_NE(yow, std::string::npos);
  ASSERT_NE(store, std::string::npos);
  // Beside CTO: 09:30 (the hour before its first), 10:30; not 11:30, after its last.
  EXPECT_EQ(count(page.substr(0, yow), "class=\"point donor\""), 2u * 4u);
  EXPECT_NE(page.find("<span class=\"key donor\"></span>YOW store</p>"), std::string::npos);
  const std::string own = page.substr(yow, store - yow);
  EXPECT_EQ(count(own, "class=\"point donor\""), 0u) << own;
  EXPECT_EQ(count(own, "key donor"), 0u) << own;
  EXPECT_EQ(page.substr(store),
            "<h2>Store Vantora-YOW.ini</h2><p class=\"note\">The donor: its "
            "readings are drawn beside each station's observations above, "
            "dashed.</p></section></body></html>\n");
  d.donor_points = at_times({"18:00"});
  d.stations[1].store_points = d.donor_points;
  const std::string apart = whole(html_report(d));
  EXPECT_EQ(count(apart, "class=\"point donor\""), 0u);
  EXPECT_NE(apart.find("<p class=\"note\">The donor store Vantora-YOW.ini has no reading over "
                       "these observations.</p>"),
            std::string::npos);
  EXPECT_EQ(count(apart, "class=\"point reading\""), 4u);
}

}  // namespace

}  // namespace vantora::status
