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
// class "point" and the series' kind: a circle (a square for the donor's readings), or for a
// value the journal says was changed a hollow shape of its source (changed_mark), of class
// "marked" and the source's class too.
std::string svg_plot(std::size_t datum, const std::vector<Series>& series);

// The mark of a changed value centred on x, y: a diamond for a value taken from the donor, a
// triangle for one computed again, a cross for one set by hand; classes are its classes after
// "point", inside is what goes inside the element (its title). The page's legend draws the same.
std::string changed_mark(ValueSource source, double x, double y, const std::string& classes,
                         const std::string& inside);

// The class of a source's marks, and what it means in a few words: "substituted", "taken from
// the donor".
std::string source_class(ValueSource source);
std::string source_words(ValueSource source);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_SVG_PLOT_H
