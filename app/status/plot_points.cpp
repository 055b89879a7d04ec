#include "status/plot_points.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "rules.h"

namespace vantora::status {

namespace {

// The oldest point first out of the heap: a greater date is "less" to std::push_heap.
bool newer(const PlotPoint& a, const PlotPoint& b) {
  return a.RDT > b.RDT;
}

// A value is plotted when the jobs could compute with it: whole-number text by their own reader
// (rules.h). Anything else, "nil", "12.5", "inf", "nan" or "1e400", is a gap, so that no value
// read can make a coordinate that is not finite.
bool number_of(const std::string& text, double& value) {
  std::int32_t whole = 0;
  if (!whole_number(text, whole))
    return false;
  value = whole;
  return true;
}

}  // namespace

bool wall_seconds(const std::string& RDT, std::int64_t& wall) {
  // The digits of year, month, day, hour, minute and, when given, second, in runs of 4, 2, ...
  constexpr std::array<std::size_t, 6> kWidths = {4, 2, 2, 2, 2, 2};
  std::array<int, 6> parts{};
  std::size_t at = 0;
  std::size_t read = 0;
  for (; read < kWidths.size(); ++read) {
    // Skipping whatever is not a digit lets "2019-07-14 10:00" and "201907141000" read alike.
    while (at < RDT.size() && (RDT[at] < '0' || RDT[at] > '9'))
      ++at;
    // Running out of text is an error only before the minute: "2019-07-14" stops after three parts
    // and is refused, while a missing second stays 0.
    if (at + kWidths[read] > RDT.size())
      break;
    int value = 0;
    for (std::size_t i = 0; i < kWidths[read]; ++i, ++at) {
      // A run cut short fails, so "2019-7-14 10:00" is refused rather than misread.
      if (RDT[at] < '0' || RDT[at] > '9')
        return false;
      value = value * 10 + (RDT[at] - '0');
    }
    parts[read] = value;
  }
  if (read < 5)
    return false;
  using namespace std::chrono;
  const year_month_day date{year(parts[0]), month(static_cast<unsigned>(parts[1])),
                            day(static_cast<unsigned>(parts[2]))};
  if (!date.ok() || parts[3] > 23 || parts[4] > 59 || parts[5] > 60)
    return false;
  // No time zone is applied: the date counts as if it were UTC, and "1970-01-01 00:00" gives 0.
  wall = sys_days(date).time_since_epoch().count() * 86400LL + parts[3] * 3600LL + parts[4] * 60LL +
         parts[5];
  return true;
}

PlotPoint point_of_line(const std::string& line) {
  RREC record;
  INITRREC(record);
  PARSEINTORREC(record, line, true);
  PlotPoint point;
  point.timed = wall_seconds(record.RDT, point.wall);
  for (std::size_t i = 0; i < kPlotted.size(); ++i) {
    double value = 0;
    point.has[i] = number_of(record.*kPlotted[i].field, value);
    // Meaningful only where has[i] is true. A stored temperature of 236 becomes 23.6.
    point.value[i] = value * kPlotted[i].scale;
  }
  point.RDT = std::move(record.RDT);
  return point;
}

std::string value_text(std::size_t datum, double value) {
  char text[32];
  std::snprintf(text, sizeof text, kPlotted[datum].scale < 1 ? "%.1f" : "%.0f", value);
  return text;
}

std::int64_t usual_interval(const std::vector<PlotPoint>& points) {
  std::vector<std::int64_t> intervals;
  const PlotPoint* previous = nullptr;
  for (const PlotPoint& p : points) {
    if (!p.timed)
      continue;
    if (previous != nullptr && p.wall > previous->wall)
      intervals.push_back(p.wall - previous->wall);
    previous = &p;
  }
  if (intervals.empty())
    return 0;
  const auto middle = intervals.begin() + static_cast<std::ptrdiff_t>((intervals.size() - 1) / 2);
  std::nth_element(intervals.begin(), middle, intervals.end());
  return *middle;
}

void NewestPoints::offer(PlotPoint&& point) {
  if (limit_ == 0)
    return;
  if (heap_.size() == limit_) {
    // A point as old as the oldest kept is refused too, so among equal dates the earlier arrival
    // stays.
    if (!newer(point, heap_.front()))
      return;
    // pop_heap moves the oldest point to the back, where the new one replaces it; push_heap below
    // then restores the heap order.
    std::pop_heap(heap_.begin(), heap_.end(), newer);
    heap_.back() = std::move(point);
  } else {
    heap_.push_back(std::move(point));
  }
  std::push_heap(heap_.begin(), heap_.end(), newer);
}

std::vector<PlotPoint> NewestPoints::take_oldest_first() {
  std::vector<PlotPoint> points = std::move(heap_);
  heap_.clear();
  std::sort(points.begin(), points.end(),
            [](const PlotPoint& a, const PlotPoint& b) { return a.RDT < b.RDT; });
  return points;
}

}  // namespace vantora::status
