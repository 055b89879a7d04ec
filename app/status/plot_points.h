// The points a page plots: an observation's date and its four plotted values, the newest N
// observations of a station kept in a bounded heap, whatever the number of files, and the rule
// by which a series' line is broken where observations stopped for a while.
#ifndef VANTORA_APP_STATUS_PLOT_POINTS_H
#define VANTORA_APP_STATUS_PLOT_POINTS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "record.h"
#include "status/figures.h"

namespace vantora::status {

// What each plot shows: its title, its unit, how a value is read from a record, and the field's
// name as the journal's changes name it.
struct PlottedDatum {
  std::string_view title;
  std::string_view unit;
  std::string RREC::*field;
  double scale;  // tenths of a degree are shown in degrees
  std::string_view field_name;
};
inline constexpr std::array<PlottedDatum, kPlottedData> kPlotted = {{
    {"Temperature", "\u00b0C", &RREC::RTE, 0.1, "RTE"},
    {"Dew point", "\u00b0C", &RREC::RDP, 0.1, "RDP"},
    {"Relative humidity", "%", &RREC::RRH, 1.0, "RRH"},
    {"Pressure", "as stored", &RREC::RBP, 1.0, "RBP"},
}};

// The point of the observation or reading line (with its date field).
PlotPoint point_of_line(const std::string& line);

// A value of datum as the page writes it: as many decimals as its scale gives ("23.6", "64").
std::string value_text(std::size_t datum, double value);

// The usual interval of a series, in seconds: the median of the positive intervals between its
// consecutive dated points (the lower of the two middle ones), 0 when it has none.
std::int64_t usual_interval(const std::vector<PlotPoint>& points);

// The line is broken where the interval to the next point is more than this many times the
// usual one: a station that stopped for a while is not bridged by a straight line.
constexpr std::int64_t kGapIntervals = 3;
inline bool is_gap(std::int64_t interval, std::int64_t usual) {
  return usual > 0 && interval > kGapIntervals * usual;
}

// Keeps the newest limit points by date (the record's RDT, compared as the store compares it).
class NewestPoints {
 public:
  explicit NewestPoints(std::size_t limit) : limit_(limit) {}
  void offer(PlotPoint&& point);
  // The points kept, oldest first; empties the heap.
  std::vector<PlotPoint> take_oldest_first();

 private:
  std::size_t limit_;
  std::vector<PlotPoint> heap_;  // the oldest kept on top
};

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_PLOT_POINTS_H
