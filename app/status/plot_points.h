// The points a page plots: an observation's date and its four plotted values, and the newest N
// observations of a station kept in a bounded heap, whatever the number of files.
#ifndef VANTORA_APP_STATUS_PLOT_POINTS_H
#define VANTORA_APP_STATUS_PLOT_POINTS_H

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "record.h"
#include "status/figures.h"

namespace vantora::status {

// What each plot shows: its title, its unit, and how a value is read from a record.
struct PlottedDatum {
  std::string_view title;
  std::string_view unit;
  std::string RREC::*field;
  double scale;  // tenths of a degree are shown in degrees
};
inline constexpr std::array<PlottedDatum, kPlottedData> kPlotted = {{
    {"Temperature", "\u00b0C", &RREC::RTE, 0.1},
    {"Dew point", "\u00b0C", &RREC::RDP, 0.1},
    {"Relative humidity", "%", &RREC::RRH, 1.0},
    {"Pressure", "as stored", &RREC::RBP, 1.0},
}};

// The point of the observation or reading line (with its date field).
PlotPoint point_of_line(const std::string& line);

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
