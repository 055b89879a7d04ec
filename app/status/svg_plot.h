// One plot as inline SVG: a datum of one or more series of points against time, with axes in
// units and times, a legend, and a gap wherever a value is missing.
#ifndef VANTORA_APP_STATUS_SVG_PLOT_H
#define VANTORA_APP_STATUS_SVG_PLOT_H

#include <cstddef>
#include <string>
#include <vector>

#include "status/figures.h"

namespace vantora::status {

struct Series {
  std::string label;  // for the legend; escaped here
  std::string kind;   // the class of its marks: "obs", "reading" or "donor"
  const std::vector<PlotPoint>* points = nullptr;
};

// The plot of datum (an index of kPlotted) for the series. Every value given is one mark, of
// class "point" and the series' kind.
std::string svg_plot(std::size_t datum, const std::vector<Series>& series);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_SVG_PLOT_H
