#include "status/svg_plot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <utility>

#include "status/escape.h"
#include "status/plot_points.h"

namespace vantora::status {

namespace {

// A plot is drawn at its own size in CSS pixels wherever its column is that wide (a phone's
// screen, a third of a wide one), so that its text is read at the size it is given here.
constexpr double kWidth = 400;
constexpr double kHeight = 232;
constexpr double kLeft = 46;
constexpr double kRight = 10;
constexpr double kTop = 30;
constexpr double kBottom = 56;
constexpr int kTicks = 4;
constexpr double kCharWidth = 7.5;  // of a digit at the plot's 13 px, for where labels fit
constexpr std::int64_t kDay = 86400;

// One decimal is enough for the tick labels too: the value axis spans at least 2, and value_step
// then gives no step below 0.5.
std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::chrono::year_month_day date_of(std::int64_t wall) {
  const std::int64_t days = wall >= 0 ? wall / kDay : (wall - (kDay - 1)) / kDay;
  return std::chrono::year_month_day{std::chrono::sys_days(std::chrono::days(days))};
}

// Wall-clock seconds as the date "07-14" and the time "10:00".
std::string date_label(std::int64_t wall) {
  const std::chrono::year_month_day date = date_of(wall);
  char text[16];
  std::snprintf(text, sizeof text, "%02u-%02u", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()));
  return text;
}

std::string time_label(std::int64_t wall) {
  const std::int64_t rest = ((wall % kDay) + kDay) % kDay;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60));
  return text;
}

int year_of(std::int64_t wall) {
  return static_cast<int>(date_of(wall).year());
}

struct Range {
  double low = 0;
  double high = 0;
  bool any = false;
  // The first value replaces both zeros, so a range of values far from zero is not stretched to
  // include it.
  void take(double v) {
    low = any ? std::min(low, v) : v;
    high = any ? std::max(high, v) : v;
    any = true;
  }
  // Adds the whole of least to a span that is too small, half at each end. A single value of 10
  // with least 2 becomes 9 to 11, which centres it and keeps the scales from dividing by zero.
  void widen(double least) {
    if (high - low < least) {
      low -= least / 2;
      high += least / 2;
    }
  }
  // Out to the multiples of step around it, where the ticks go.
  void snap(double step) {
    // Low goes down and high goes up, so no point falls outside the frame. With step 1, a range of
    // 8.7 to 11.3 becomes 8 to 12. Day steps land on midnight, as times count from the start of a
    // day.
    low = std::floor(low / step) * step;
    high = std::ceil(high / step) * step;
  }
};

// Steps a reader counts in: 1, 2 or 5 times a power of ten for values; for times, minutes,
// hours and days. The smallest that cuts span into at most kTicks parts.
double value_step(double span) {
  // Needs a span above zero for the logarithm. A span of 12 gives rough 2.4 and power 1; 1 and 2
  // are too small, so the step is 5.
  const double rough = span / kTicks;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double times : {1.0, 2.0, 5.0}) {
    if (times * power >= rough)
      return times * power;
  }
  // Reached when rough is over five times the power: a span of 45 gives rough 9 and so a step of
  // 10.
  return 10 * power;
}

std::int64_t time_step(std::int64_t span) {
  constexpr std::int64_t kMinute = 60;
  constexpr std::int64_t kHour = 3600;
  for (const std::int64_t step :
       {5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour, 2 * kHour, 3 * kHour,
        6 * kHour, 12 * kHour, kDay, 2 * kDay, 7 * kDay, 14 * kDay, 28 * kDay}) {
    if (step * kTicks >= span)
      return step;
  }
  return (span / kTicks / kDay + 1) * kDay;
}

// The first multiple of step at or after wall.
std::int64_t first_multiple(std::int64_t wall, std::int64_t step) {
  const std::int64_t below = wall >= 0 ? wall / step : (wall - (step - 1)) / step;
  return below * step == wall ? wall : (below + 1) * step;
}

// A label centred on x, or set against the edge of the plot it would cross.
std::string label(double x, double y, const std::string& text) {
  const double half = kCharWidth * static_cast<double>(text.size()) / 2;
  const char* anchor = x - half < 0 ? "start" : x + half > kWidth ? "end" : "middle";
  return "<text x=\"" + num(x) + "\" y=\"" + num(y) + "\" text-anchor=\"" + anchor + "\">" + text +
         "</text>";
}

std::string mark(const Series& s, double x, double y, const PlotPoint& p, std::size_t datum) {
  const ValueSource source = p.source[datum];
  const std::string title = "<title>" + html_text(s.label) + " " + html_text(p.RDT) + ": " +
                            value_text(datum, p.value[datum]) +
                            (source == ValueSource::kMeasured ? "" : ", " + source_words(source)) +
                            "</title>";
  if (source != ValueSource::kMeasured)
    return changed_mark(source, x, y, s.kind + " marked " + source_class(source), title);
  if (s.kind == "donor")
    return "<rect class=\"point donor\" x=\"" + num(x - 3) + "\" y=\"" + num(y - 3) +
           "\" width=\"6\" height=\"6\">" + title + "</rect>";
  return "<circle class=\"point " + s.kind + "\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
         "\" r=\"3\">" + title + "</circle>";
}

// Corners about a centre, as the points of a polygon.
std::string polygon(double x, double y, std::initializer_list<std::pair<double, double>> corners) {
  std::string points;
  for (const auto& [dx, dy] : corners)
    points += (points.empty() ? "" : " ") + num(x + dx) + "," + num(y + dy);
  return points;
}

}  // namespace

std::string changed_mark(ValueSource source, double x, double y, const std::string& classes,
                         const std::string& inside) {
  // Larger than a measured value's circle (r 3), so that the shape is told at a glance.
  std::string points;
  switch (source) {
    case ValueSource::kDonor:
      points = polygon(x, y, {{0, -4.5}, {4.5, 0}, {0, 4.5}, {-4.5, 0}});
      break;
    case ValueSource::kRecomputed:
      points = polygon(x, y, {{0, -5}, {4.5, 3.5}, {-4.5, 3.5}});
      break;
    case ValueSource::kManual:
    case ValueSource::kMeasured:  // never asked for: a measured value is a circle
      points = polygon(x, y,
                       {{-1.5, -4.5},
                        {1.5, -4.5},
                        {1.5, -1.5},
                        {4.5, -1.5},
                        {4.5, 1.5},
                        {1.5, 1.5},
                        {1.5, 4.5},
                        {-1.5, 4.5},
                        {-1.5, 1.5},
                        {-4.5, 1.5},
                        {-4.5, -1.5},
                        {-1.5, -1.5}});
      break;
  }
  return "<polygon class=\"point " + classes + "\" points=\"" + points + "\">" + inside +
         "</polygon>";
}

std::string source_class(ValueSource source) {
  switch (source) {
    case ValueSource::kMeasured:
      return "measured";
    case ValueSource::kDonor:
      return "substituted";
    case ValueSource::kRecomputed:
      return "derived";
    case ValueSource::kManual:
      return "manual";
  }
  return "";
}

std::string source_words(ValueSource source) {
  switch (source) {
    case ValueSource::kMeasured:
      return "measured";
    case ValueSource::kDonor:
      return "taken from the donor";
    case ValueSource::kRecomputed:
      return "computed again";
    case ValueSource::kManual:
      return "set by hand";
  }
  return "";
}

std::string svg_plot(std::size_t datum, const std::vector<Series>& series) {
  Range xs;
  Range ys;
  for (const Series& s : series) {
    for (const PlotPoint& p : *s.points) {
      if (p.timed && p.has[datum]) {
        xs.take(static_cast<double>(p.wall));
        ys.take(p.value[datum]);
      }
    }
  }
  const PlottedDatum& what = kPlotted[datum];
  std::string out = "<svg class=\"plot\" width=\"" + num(kWidth) + "\" height=\"" + num(kHeight) +
                    "\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
                    "\" role=\"img\"><title>" + std::string(what.title) + "</title>";
  out += "<text class=\"heading\" x=\"" + num(kLeft) + "\" y=\"19\">" + std::string(what.title) +
         " (" + std::string(what.unit) + ")</text>";
  if (!xs.any) {
    out += "<text class=\"empty\" x=\"" + num(kWidth / 2) + "\" y=\"" + num(kHeight / 2) +
           "\" text-anchor=\"middle\">no values to plot</text></svg>";
    return out;
  }
  // The time axis runs from the first point to the last, so that the plot ends where the data
  // do; a lone point gets the hour before it.
  const auto low = static_cast<std::int64_t>(xs.low);
  const auto high = static_cast<std::int64_t>(xs.high);
  const std::int64_t first = std::min(low, high - 3600);
  ys.widen(2);
  const double y_step = value_step(ys.high - ys.low);
  ys.snap(y_step);
  const double plot_w = kWidth - kLeft - kRight;
  const double plot_h = kHeight - kTop - kBottom;
  const double bottom = kTop + plot_h;
  const auto x_of = [&](std::int64_t wall) {
    return kLeft + static_cast<double>(wall - first) / static_cast<double>(high - first) * plot_w;
  };
  const auto y_of = [&](double v) { return kTop + (ys.high - v) / (ys.high - ys.low) * plot_h; };
  // Axes, ticks and grid.
  out += "<g class=\"axes\"><rect class=\"frame\" x=\"" + num(kLeft) + "\" y=\"" + num(kTop) +
         "\" width=\"" + num(plot_w) + "\" height=\"" + num(plot_h) + "\"/>";
  const int y_ticks = static_cast<int>(std::lround((ys.high - ys.low) / y_step));
  for (int i = 0; i <= y_ticks; ++i) {
    const double v = ys.low + y_step * i;
    const double y = y_of(v);
    char text[32];
    std::snprintf(text, sizeof text, y_step < 1 ? "%.1f" : "%.0f", v);
    out += "<line class=\"grid\" x1=\"" + num(kLeft) + "\" x2=\"" + num(kLeft + plot_w) +
           "\" y1=\"" + num(y) + "\" y2=\"" + num(y) + "\"/><text x=\"" + num(kLeft - 5) +
           "\" y=\"" + num(y + 4.5) + "\" text-anchor=\"end\">" + text + "</text>";
  }
  // Time ticks at whole steps within the axis: the time of day, and under it the date at the
  // first tick and wherever the day changes; steps of days give the date alone.
  const std::int64_t x_step = time_step(high - first);
  std::string shown_date;
  for (std::int64_t wall = first_multiple(first, x_step); wall <= high; wall += x_step) {
    const double x = x_of(wall);
    out += "<line class=\"grid\" x1=\"" + num(x) + "\" x2=\"" + num(x) + "\" y1=\"" + num(kTop) +
           "\" y2=\"" + num(bottom) + "\"/>";
    const std::string date = date_label(wall);
    if (x_step % kDay == 0) {
      out += label(x, bottom + 17, date);
      continue;
    }
    out += label(x, bottom + 17, time_label(wall));
    if (date != shown_date)
      out += label(x, bottom + 32, date);
    shown_date = date;
  }
  const int first_year = year_of(first);
  const int last_year = year_of(high);
  out += "<text x=\"" + num(kLeft + plot_w / 2) + "\" y=\"" + num(kHeight - 6) +
         "\" text-anchor=\"middle\">date and time of the observation (" +
         std::to_string(first_year) +
         (first_year == last_year ? "" : " to " + std::to_string(last_year)) + ")</text></g>";
  // Each series: a line broken at every missing value and wherever the next point comes after
  // well over the usual interval, and a mark per value.
  for (const Series& s : series) {
    const std::int64_t usual = usual_interval(*s.points);
    std::string path;
    std::string marks;
    bool pen_down = false;
    std::int64_t last = 0;
    for (const PlotPoint& p : *s.points) {
      if (!p.timed || !p.has[datum]) {
        pen_down = false;  // a gap at "nil"
        continue;
      }
      if (pen_down && is_gap(p.wall - last, usual))
        pen_down = false;
      const double x = x_of(p.wall);
      const double y = y_of(p.value[datum]);
      path += (pen_down ? " L" : " M") + num(x) + " " + num(y);
      pen_down = true;
      last = p.wall;
      marks += mark(s, x, y, p, datum);
    }
    if (!path.empty())
      out += "<path class=\"line " + s.kind + "\" d=\"" + path.substr(1) + "\"/>";
    out += marks;
  }
  return out + "</svg>";
}

}  // namespace vantora::status
