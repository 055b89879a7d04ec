/*
 * Builds one chart as an SVG string in two passes over the series. The first pass gathers the
 * ranges of time and value from the points that have both a time and the datum; the second draws
 * those same points. Between the passes the ranges are widened, a tick step is chosen from each,
 * and the ranges are snapped to it. That fixes the two scales which place the grid, lines and
 * marks. Later elements paint over earlier ones, so axes come first, then the series, then the
 * legend.
 */
#include "status/svg_plot.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "status/escape.h"
#include "status/plot_points.h"

namespace vantora::status {

namespace {

// Sizes are in viewBox units. The margins leave a plot area of 760 - 64 - 16 = 680 by 240 - 28 -
// 44 = 168, and hold the tick labels, heading and legend.
constexpr double kWidth = 760;
constexpr double kHeight = 240;
constexpr double kLeft = 64;
constexpr double kRight = 16;
constexpr double kTop = 28;
constexpr double kBottom = 44;
// The most steps a span is cut into before snapping. Snapping outward can add one, so an axis has
// at most six intervals.
constexpr int kTicks = 5;

// One decimal is enough for the tick labels too: the value axis spans at least 2, and value_step
// then gives no step below 0.5.
std::string num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// Wall-clock seconds as "07-14 10:00"; year_of gives the year.
std::string time_label(std::int64_t wall) {
  // Rounds down for times before 1970 as well, where plain division would round towards zero. For
  // wall = -1 this gives day -1 and rest 86399, so 23:59 of the day before.
  const std::int64_t days = wall >= 0 ? wall / 86400 : (wall - 86399) / 86400;
  const std::int64_t rest = wall - days * 86400;
  const std::chrono::year_month_day date{std::chrono::sys_days(std::chrono::days(days))};
  char text[32];
  std::snprintf(text, sizeof text, "%02u-%02u %02d:%02d", static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60));
  return text;
}

int year_of(std::int64_t wall) {
  const std::int64_t days = wall >= 0 ? wall / 86400 : (wall - 86399) / 86400;
  return static_cast<int>(
      std::chrono::year_month_day{std::chrono::sys_days(std::chrono::days(days))}.year());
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

double time_step(double span) {
  constexpr double kMinute = 60;
  constexpr double kHour = 3600;
  constexpr double kDay = 86400;
  // Must stay in rising order, since the first step that fits is taken. A span of one hour gets 15
  // minutes, because five steps of 10 minutes cover only 50.
  for (const double step :
       {5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute, kHour, 2 * kHour, 3 * kHour,
        6 * kHour, 12 * kHour, kDay, 2 * kDay, 7 * kDay, 14 * kDay, 28 * kDay}) {
    if (step * kTicks >= span)
      return step;
  }
  // Past 140 days the step is a whole number of days, rounded up: 365 days give 73.
  return std::ceil(span / kTicks / kDay) * kDay;
}

// The title inside the shape is what a browser shows as its tooltip. The square is shifted by half
// its side so that, like the circle, it is centred on the point.
std::string mark(const Series& s, double x, double y, const PlotPoint& p, std::size_t datum) {
  const std::string title = "<title>" + html_text(s.label) + " " + html_text(p.RDT) + ": " +
                            num(p.value[datum]) + "</title>";
  if (s.kind == "donor")
    return "<rect class=\"point donor\" x=\"" + num(x - 3) + "\" y=\"" + num(y - 3) +
           "\" width=\"6\" height=\"6\">" + title + "</rect>";
  return "<circle class=\"point " + s.kind + "\" cx=\"" + num(x) + "\" cy=\"" + num(y) +
         "\" r=\"3\">" + title + "</circle>";
}

}  // namespace

std::string svg_plot(std::size_t datum, const std::vector<Series>& series) {
  Range xs;
  Range ys;
  // All the series share one pair of ranges, so their lines can be compared. Each points pointer
  // must be set, as it is followed without a test.
  for (const Series& s : series) {
    for (const PlotPoint& p : *s.points) {
      if (p.timed && p.has[datum]) {
        xs.take(static_cast<double>(p.wall));
        ys.take(p.value[datum]);
      }
    }
  }
  const PlottedDatum& what = kPlotted[datum];
  std::string out = "<svg class=\"plot\" viewBox=\"0 0 " + num(kWidth) + " " + num(kHeight) +
                    "\" role=\"img\"><title>" + std::string(what.title) + "</title>";
  out += "<text class=\"heading\" x=\"" + num(kLeft) + "\" y=\"18\">" + std::string(what.title) +
         " (" + std::string(what.unit) + ")</text>";
  if (!xs.any) {
    out += "<text class=\"empty\" x=\"" + num(kWidth / 2) + "\" y=\"" + num(kHeight / 2) +
           "\" text-anchor=\"middle\">no values to plot</text></svg>";
    return out;
  }
  // The order matters: widening first gives the step functions a span above zero, and snapping
  // needs the steps they return.
  xs.widen(3600);
  ys.widen(2);
  const double x_step = time_step(xs.high - xs.low);
  const double y_step = value_step(ys.high - ys.low);
  xs.snap(x_step);
  ys.snap(y_step);
  const double plot_w = kWidth - kLeft - kRight;
  const double plot_h = kHeight - kTop - kBottom;
  const auto x_of = [&](double wall) {
    return kLeft + (wall - xs.low) / (xs.high - xs.low) * plot_w;
  };
  // SVG's y grows downward, so the highest value maps to kTop.
  const auto y_of = [&](double v) { return kTop + (ys.high - v) / (ys.high - ys.low) * plot_h; };
  // Axes, ticks and grid.
  out += "<g class=\"axes\"><rect class=\"frame\" x=\"" + num(kLeft) + "\" y=\"" + num(kTop) +
         "\" width=\"" + num(plot_w) + "\" height=\"" + num(plot_h) + "\"/>";
  // Rounded, not truncated: a quotient such as 3.9999 would otherwise lose the last grid line.
  const int y_ticks = static_cast<int>(std::lround((ys.high - ys.low) / y_step));
  for (int i = 0; i <= y_ticks; ++i) {
    const double v = ys.low + y_step * i;
    const double y = y_of(v);
    out += "<line class=\"grid\" x1=\"" + num(kLeft) + "\" x2=\"" + num(kLeft + plot_w) +
           "\" y1=\"" + num(y) + "\" y2=\"" + num(y) + "\"/><text x=\"" + num(kLeft - 6) +
           "\" y=\"" + num(y + 4) + "\" text-anchor=\"end\">" + num(v) + "</text>";
  }
  const int x_ticks = static_cast<int>(std::lround((xs.high - xs.low) / x_step));
  for (int i = 0; i <= x_ticks; ++i) {
    const double wall = xs.low + x_step * i;
    const double x = x_of(wall);
    out += "<line class=\"grid\" x1=\"" + num(x) + "\" x2=\"" + num(x) + "\" y1=\"" + num(kTop) +
           "\" y2=\"" + num(kTop + plot_h) + "\"/><text x=\"" + num(x) + "\" y=\"" +
           num(kTop + plot_h + 16) + "\" text-anchor=\"" +
           (i == 0         ? "start"
            : i == x_ticks ? "end"
                           : "middle") +
           "\">" + time_label(static_cast<std::int64_t>(std::llround(wall))) + "</text>";
  }
  // The tick labels carry no year, so it stands here, taken from the snapped ends of the axis.
  out += "<text x=\"" + num(kLeft + plot_w / 2) + "\" y=\"" + num(kHeight - 6) +
         "\" text-anchor=\"middle\">date and time of the observation (" +
         std::to_string(year_of(static_cast<std::int64_t>(xs.low))) +
         (year_of(static_cast<std::int64_t>(xs.low)) == year_of(static_cast<std::int64_t>(xs.high))
              ? ""
              : " to " + std::to_string(year_of(static_cast<std::int64_t>(xs.high)))) +
         ")</text>";
  out += "<text x=\"14\" y=\"" + num(kTop + plot_h / 2) +
         "\" text-anchor=\"middle\" "
         "transform=\"rotate(-90 14 " +
         num(kTop + plot_h / 2) + ")\">" + std::string(what.unit) + "</text></g>";
  // Each series: a line broken at every missing value, and a mark per value.
  for (const Series& s : series) {
    std::string path;
    std::string marks;
    bool pen_down = false;
    for (const PlotPoint& p : *s.points) {
      if (!p.timed || !p.has[datum]) {
        pen_down = false;  // a gap at "nil"
        continue;
      }
      const double x = x_of(static_cast<double>(p.wall));
      const double y = y_of(p.value[datum]);
      // "M" starts a new stretch without drawing, "L" draws from the value before. A value with
      // gaps on both sides therefore shows only as its mark.
      path += (pen_down ? " L" : " M") + num(x) + " " + num(y);
      pen_down = true;
      marks += mark(s, x, y, p, datum);
    }
    if (!path.empty())
      out += "<path class=\"line " + s.kind + "\" d=\"" + path.substr(1) + "\"/>";
    out += marks;
  }
  // The legend, top right.
  double lx = kWidth - kRight - 8;
  // Laid out from the right edge leftwards, hence in reverse, so that the legend reads in the
  // order of the series.
  for (auto s = series.rbegin(); s != series.rend(); ++s) {
    const std::string label = html_text(s->label);
    // The width is an estimate: 28 for the line sample and spacing, and 7 for each byte of the
    // escaped label. A label of 5 bytes takes 63, moving lx from 736 to 673.
    lx -= 28 + 7.0 * static_cast<double>(s->label.size());
    out += "<g class=\"legend\"><line class=\"line " + s->kind + "\" x1=\"" + num(lx) + "\" x2=\"" +
           num(lx + 18) + "\" y1=\"14\" y2=\"14\"/><text x=\"" + num(lx + 22) + "\" y=\"18\">" +
           label + "</text></g>";
  }
  return out + "</svg>";
}

}  // namespace vantora::status
