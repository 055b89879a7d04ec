// One plot as inline SVG: a datum of one or more series of points against time, with axes in
// units and times from the first point to the last, and a gap wherever a value is missing or the
// observations stopped for a while (plot_points.h). The page gives the legend.
#ifndef VANTORA_APP_STATUS_SVG_PLOT_H
#define VANTORA_APP_STATUS_SVG_PLOT_H

#include <cstddef>
#include <string>
#include <vector>

#include "status/figures.h"

namespace vantora::status {

struct Series {
  std::string label;  // for each mark's title; escaped here
  std::string kind;   // the class of its marks: "obs", "reading" or "donor"
  const std::vector<PlotPoint>* points = nullptr;
};

// The plot of datum (an index of kPlotted) for the series. Every value given is one mark, of
// class "point" and the series' kind.
std::string svg_plot(std::size_t datum, const std::vector<Series>& series);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_SVG_PLOT_H
