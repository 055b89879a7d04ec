// The page: self-contained (its style inline, its plots inline SVG, nothing fetched), the status
// table first, then each station's plots, then each store's. Every name is escaped.
#include "status/escape.h"
#include "status/pieces.h"
#include "status/plot_points.h"
#include "status/problems.h"
#include "status/reports.h"
#include "status/svg_plot.h"
#include "store.h"

namespace vantora::status {

namespace {

const char kStyle[] = R"(
body { font: 14px/1.4 sans-serif; margin: 1.5em; color: #222; background: #fff; }
h1 { font-size: 1.4em; } h2 { font-size: 1.15em; margin-top: 1.6em; }
table { border-collapse: collapse; } th, td { border: 1px solid #bbb; padding: .25em .5em;
  text-align: left; vertical-align: top; }
.ok { color: #1a7f37; } .warning { color: #9a6700; } .critical { color: #cf222e; }
.plots { display: grid; grid-template-columns: repeat(auto-fill, minmax(380px, 1fr)); gap: 1em; }
svg.plot { width: 100%; height: auto; border: 1px solid #ddd; font-size: 11px; }
svg .frame { fill: #fcfcfc; stroke: #888; } svg .grid { stroke: #e4e4e4; }
svg .heading { font-weight: bold; font-size: 13px; }
svg .line { fill: none; stroke-width: 1.5; }
svg .line.obs { stroke: #0969da; } svg .point.obs { fill: #0969da; }
svg .line.reading { stroke: #8250df; } svg .point.reading { fill: #8250df; }
svg .line.donor { stroke: #bf3989; stroke-dasharray: 5 3; } svg .point.donor { fill: #bf3989; }
.note { color: #555; }
@media print { body { margin: 0; } section { break-inside: avoid; } }
)";

std::string weight_class(Weight w) {
  return w == Weight::kCritical ? "critical" : "warning";
}

std::string cell(const std::string& text) {
  return "<td>" + text + "</td>";
}

std::string store_cell(const StationFigures& s) {
  if (!s.store_present)
    return "none";
  if (!s.store_readable)
    return "<span class=\"critical\">unreadable</span>";
  std::string text = std::to_string(s.readings) + " readings";
  if (s.readings > 0)
    text += ", " + html_text(s.oldest_reading) + " to " + html_text(s.newest_reading);
  if (s.store_damaged)
    text += " <span class=\"critical\">damaged</span>";
  return text;
}

std::string pending_cell(const StationFigures& s) {
  if (!s.pending)
    return "none";
  if (!s.pending_readable)
    return "<span class=\"critical\">unreadable</span>";
  std::string set;
  for (const std::string& f : s.pending_fields)
    set += (set.empty() ? "" : ", ") + html_text(f);
  return (set.empty() ? "sets nothing" : "sets " + set) + "<br>for " +
         (s.pending_goes_to.empty() ? "the next observation that arrives"
                                    : html_text(s.pending_goes_to));
}

std::string claims_cell(const StationFigures& s) {
  if (s.claims.empty())
    return "none";
  std::string text;
  for (const ClaimFigure& c : s.claims)
    text += html_text(c.name) + ": " + fate_words(c.fate) + "<br>";
  return text;
}

const char kTableHead[] =
    "<table><tr><th>Station</th><th>Waiting</th><th>Handled</th><th>Store</th>"
    "<th>Pending readings</th><th>Claims</th></tr>";

std::string table_row(const DirectoryFigures& d, const StationFigures& s) {
  std::string waiting = std::to_string(s.waiting);
  if (s.waiting > 0)
    waiting += ", the oldest " + age_text(d.now - s.oldest_waiting.modified) + " old<br>" +
               html_text(s.oldest_waiting.name);
  if (s.stale > 0)
    waiting += "<br><span class=\"warning\">" + std::to_string(s.stale) + " stale</span>";
  if (s.unreadable > 0)
    waiting +=
        "<br><span class=\"critical\">" + std::to_string(s.unreadable) + " unreadable</span>";
  std::string handled = std::to_string(s.handled);
  if (s.handled > 0)
    handled += ", the newest<br>" + html_text(s.newest_handled.name);
  return "<tr>" + cell(html_text(s.code)) + cell(waiting) + cell(handled) + cell(store_cell(s)) +
         cell(pending_cell(s)) + cell(claims_cell(s)) + "</tr>";
}

std::string plots(const std::vector<Series>& series) {
  std::string out = "<div class=\"plots\">";
  for (std::size_t datum = 0; datum < kPlotted.size(); ++datum)
    out += svg_plot(datum, series);
  return out + "</div>";
}

std::string station_section(const DirectoryFigures& d, const StationFigures& s) {
  std::string out = "<section><h2>Station " + html_text(s.code) + ": the newest " +
                    std::to_string(s.observations.size()) + " handled observations</h2>";
  std::vector<Series> series{{s.code + " observations", "obs", &s.observations}};
  // The donor's readings over the span of the observations (and the hour before, where the
  // first observation finds its reading), not its whole store.
  std::vector<PlotPoint> donor;
  if (!s.observations.empty()) {
    const std::int64_t first = s.observations.front().wall - 3600;
    const std::int64_t last = s.observations.back().wall;
    for (const PlotPoint& p : d.donor_points) {
      if (p.wall >= first && p.wall <= last)
        donor.push_back(p);
    }
  }
  if (!d.donor.empty()) {
    if (d.donor_present)
      series.push_back({d.donor + " store", "donor", &donor});
    else
      out += "<p class=\"note\">The donor store " + html_text(store_file_name(d.donor)) +
             " is missing or cannot be read.</p>";
  }
  if (s.observations_untimed > 0)
    out += "<p class=\"note\">" + std::to_string(s.observations_untimed) +
           " observations with a date that cannot be read are not drawn.</p>";
  return out + plots(series) + "</section>";
}

// The page up to its list of problems, or up to the table when there are none.
std::string page_head(const DirectoryFigures& d) {
  const int status = exit_status(d);
  const std::string word = status_word(status);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\"><title>Vantora status: " +
      word + "</title><style>" + kStyle + "</style></head><body>";
  out += "<h1>Vantora stations: <span class=\"" +
         std::string(status == 0   ? "ok"
                     : status == 1 ? "warning"
                                   : "critical") +
         "\">" + word + "</span></h1>";
  out += "<p>" + html_text(d.path) + " at " + local_time_text(d.now) + "; " +
         (!d.lock_known ? "the lock cannot be tested"
          : d.lock_held ? "a run holds the lock now"
                        : "no run in progress") +
         (d.temporaries > 0 ? "; " + std::to_string(d.temporaries) + " temporaries" : "") + ".</p>";
  if (d.problems.count() > 0)
    out += "<ul class=\"problems\">";
  return out;
}

std::string problem_item(const Problem& p) {
  return "<li class=\"" + weight_class(p.weight) + "\">" +
         (p.code.empty() ? "" : html_text(p.code) + ": ") + html_text(p.message) + "</li>";
}

// The end of the list of problems, if any, and the head of the table.
std::string table_head(const DirectoryFigures& d) {
  std::string out;
  if (d.problems.count() > 0) {
    if (d.problems.more > 0)
      out += "<li>" + std::to_string(d.problems.more) + " more problems</li>";
    out += "</ul>";
  }
  return out + kTableHead;
}

std::string table_end(const DirectoryFigures& d) {
  std::string out = "</table>";
  std::size_t unplotted = 0;
  for (const StationFigures& s : d.stations)
    unplotted += !s.plotted;
  if (unplotted > 0)
    out += "<p class=\"note\">The plots show the first " + std::to_string(kMaxPlottedStations) +
           " stations; " + std::to_string(unplotted) + " more are in the table only.</p>";
  return out;
}

std::string store_section(const StationFigures& s) {
  std::string out = "<section><h2>Store " + html_text(store_file_name(s.code)) + "</h2>";
  if (!s.store_readable)
    return out + "<p class=\"critical\">The store cannot be read.</p></section>";
  if (s.store_damaged)
    out += "<p class=\"critical\">The store is damaged; the readings it gives up are drawn.</p>";
  return out + plots({{s.code + " store", "reading", &s.store_points}}) + "</section>";
}

}  // namespace

ContentPieces html_report(const DirectoryFigures& d) {
  // The head, each problem, the table's head, each row, the table's end, each plotted station's
  // section, each plotted store's, the end.
  return gathered([&d, next = std::size_t{0}](std::string& piece) mutable {
    const std::size_t problems = d.problems.listed.size();
    const std::size_t stations = d.stations.size();
    const std::size_t rows = problems + 2;             // the first row's piece
    const std::size_t sections = rows + stations + 1;  // the first station section's piece
    const std::size_t end = sections + 2 * stations;
    piece.clear();
    for (; piece.empty() && next <= end; ++next) {
      if (next == 0) {
        piece = page_head(d);
      } else if (next <= problems) {
        piece = problem_item(d.problems.listed[next - 1]);
      } else if (next == problems + 1) {
        piece = table_head(d);
      } else if (next < rows + stations) {
        piece = table_row(d, d.stations[next - rows]);
      } else if (next == rows + stations) {
        piece = table_end(d);
      } else if (next < sections + stations) {
        const StationFigures& s = d.stations[next - sections];
        if (s.plotted && s.handled > 0)
          piece = station_section(d, s);
      } else if (next < end) {
        const StationFigures& s = d.stations[next - sections - stations];
        if (s.plotted && s.store_present)
          piece = store_section(s);
      } else {
        piece = "</body></html>\n";
      }
    }
    return !piece.empty();
  });
}

}  // namespace vantora::status
