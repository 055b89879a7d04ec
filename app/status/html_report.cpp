// The page: self-contained (its style inline, its plots inline SVG, nothing fetched, no script),
// the status table first, then each station's section (its newest observation's age and values,
// then its plots), then each store's. It fits a phone's screen and reloads itself on a wall
// screen. Every name is escaped.
#include <algorithm>
#include <array>
#include <ctime>

#include "status/escape.h"
#include "status/local_time.h"
#include "status/pieces.h"
#include "status/plot_points.h"
#include "status/problems.h"
#include "status/reports.h"
#include "status/svg_plot.h"
#include "store.h"

namespace vantora::status {

namespace {

// A wall screen showing the page reloads it this often; the page is written every few minutes.
constexpr int kRefreshSeconds = 300;

const char kStyle[] = R"(
body { font: 15px/1.45 sans-serif; margin: 1.5em; color: #222; background: #fff;
  overflow-wrap: break-word; }
h1 { font-size: 1.4em; } h2 { font-size: 1.2em; margin-top: 1.6em; }
table { border-collapse: collapse; } th, td { border: 1px solid #bbb; padding: .25em .5em;
  text-align: left; vertical-align: top; }
.ok { color: #1a7f37; } .warning { color: #9a6700; } .critical { color: #cf222e; } .unknown { color: #8250df; }
.newest { margin: .4em 0; }
.current { display: flex; flex-wrap: wrap; gap: .2em 2em; margin: .4em 0 .8em; }
.current dt { color: #555; } .current dd { margin: 0; font-size: 1.5em; font-weight: bold; }
.current .note { font-size: .6em; font-weight: normal; }
.legend { margin: .4em 0 .6em; }
.key { display: inline-block; width: 2em; margin: 0 .4em 0 1em; vertical-align: middle;
  border-top: 2px solid; } .key:first-child { margin-left: 0; }
.key.obs { border-color: #0969da; } .key.reading { border-color: #8250df; }
.key.donor { border-top-style: dashed; border-color: #bf3989; }
.plots { display: grid; grid-template-columns: repeat(auto-fill, minmax(min(100%, 360px), 1fr));
  gap: 1em; }
svg.plot { display: block; width: 100%; max-width: 520px; height: auto; border: 1px solid #ddd;
  font-size: 13px; }
svg .frame { fill: #fcfcfc; stroke: #888; } svg .grid { stroke: #e4e4e4; }
svg .heading { font-weight: bold; font-size: 14px; }
svg .line { fill: none; stroke-width: 1.5; }
svg .line.obs { stroke: #0969da; } svg .point.obs { fill: #0969da; }
svg .line.reading { stroke: #8250df; } svg .point.reading { fill: #8250df; }
svg .line.donor { stroke: #bf3989; stroke-dasharray: 5 3; } svg .point.donor { fill: #bf3989; }
.note { color: #555; }
@media (max-width: 640px) {
  body { margin: .5em; overflow-wrap: anywhere; }
  table, tbody, tr, td { display: block; } tr.head { display: none; }
  tr { border: 1px solid #bbb; margin-bottom: .6em; }
  td { border: 0; border-top: 1px solid #e4e4e4; } td:first-child { border-top: 0; }
  td::before { content: attr(data-label) ": "; font-weight: bold; }
}
@media print { body { margin: 0; } section { break-inside: avoid; } }
)";

// The marks of changed values: hollow, in their series' colour; in the legend, drawn in a small
// SVG of their own. Only a page that has such marks carries this, so that a page without a
// journal's word is as it was.
const char kMarkedStyle[] = R"(svg .point.marked { fill: #fff; stroke: #0969da; stroke-width: 1.5; }
svg.mark { vertical-align: middle; margin: 0 .3em 0 1em; overflow: visible; }
)";

// The sources other than measured, in the order the legend names them.
constexpr std::array<ValueSource, 3> kChangedSources = {
    ValueSource::kDonor, ValueSource::kRecomputed, ValueSource::kManual};

// Which sources other than measured the drawn values of the points have.
std::array<bool, kChangedSources.size()> changed_sources(const std::vector<PlotPoint>& points) {
  std::array<bool, kChangedSources.size()> found{};
  for (const PlotPoint& p : points) {
    for (std::size_t datum = 0; datum < kPlotted.size(); ++datum) {
      for (std::size_t i = 0; i < kChangedSources.size(); ++i)
        found[i] = found[i] || (p.timed && p.has[datum] && p.source[datum] == kChangedSources[i]);
    }
  }
  return found;
}

bool any_changed(const std::vector<PlotPoint>& points) {
  const auto found = changed_sources(points);
  return std::find(found.begin(), found.end(), true) != found.end();
}

std::string weight_class(Weight w) {
  return w == Weight::kCritical ? "critical" : w == Weight::kUnknown ? "unknown" : "warning";
}

// The table's columns; on a narrow screen each row is a block of cells, each cell named.
constexpr std::array<const char*, 6> kColumns = {"Station", "Waiting",          "Handled",
                                                 "Store",   "Pending readings", "Claims"};

std::string cell(std::size_t column, const std::string& text) {
  return "<td data-label=\"" + std::string(kColumns[column]) + "\">" + text + "</td>";
}

// The order of the tests matters: the count and dates mean something only for a store that is
// present and readable. A damaged store still shows what was read from it, with the mark after it.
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

// Joins the escaped field names with commas: two fields A and B give "sets A, B", and no fields
// give "sets nothing". An empty pending_goes_to means that no waiting observation was found for
// the readings.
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

std::string table_columns() {
  std::string out = "<table><tr class=\"head\">";
  for (const char* column : kColumns)
    out += "<th>" + std::string(column) + "</th>";
  return out + "</tr>";
}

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
  return "<tr>" + cell(0, html_text(s.code)) + cell(1, waiting) + cell(2, handled) +
         cell(3, store_cell(s)) + cell(4, pending_cell(s)) + cell(5, claims_cell(s)) + "</tr>";
}

// The legend of a section's plots: a key for each series, drawn as its line is, and for each
// source of changed values among the first series' points, its mark.
std::string legend(const std::vector<Series>& series) {
  std::string out = "<p class=\"legend\">";
  for (const Series& s : series)
    out += "<span class=\"key " + s.kind + "\"></span>" + html_text(s.label);
  const auto found = changed_sources(*series.front().points);
  for (std::size_t i = 0; i < kChangedSources.size(); ++i) {
    if (found[i])
      out +=
          "<svg class=\"mark\" width=\"12\" height=\"12\" viewBox=\"-6 -6 12 12\" "
          "aria-hidden=\"true\">" +
          changed_mark(kChangedSources[i], 0, 0,
                       series.front().kind + " marked " + source_class(kChangedSources[i]), "") +
          "</svg>" + source_words(kChangedSources[i]);
  }
  return out + "</p>";
}

std::string plots(const std::vector<Series>& series) {
  std::string out = legend(series) + "<div class=\"plots\">";
  for (std::size_t datum = 0; datum < kPlotted.size(); ++datum)
    out += svg_plot(datum, series);
  return out + "</div>";
}

// Seconds since the epoch of a date read as wall-clock seconds (plot_points.h), taken as local
// time as the stations write it; the wall-clock seconds where the zone cannot place them.
std::int64_t epoch_of_local(std::int64_t wall) {
  std::int64_t seconds = 0;
  return local_seconds_of_wall(wall, seconds) ? seconds : wall;
}

// The newest of the points by date, or null.
const PlotPoint* newest_point(const std::vector<PlotPoint>& points, std::size_t datum,
                              bool any_datum) {
  const PlotPoint* newest = nullptr;
  for (const PlotPoint& p : points) {
    if (p.timed && (any_datum || p.has[datum]) && (newest == nullptr || p.wall >= newest->wall))
      newest = &p;
  }
  return newest;
}

// What a reader of the station wants first: how old its newest observation is, and the newest
// value of each datum (with its date where it is older than the newest observation).
std::string newest_values(const DirectoryFigures& d, const StationFigures& s) {
  const PlotPoint* newest = newest_point(s.observations, 0, true);
  if (newest == nullptr)
    return "";
  const std::int64_t age = d.now - epoch_of_local(newest->wall);
  std::string out = "<p class=\"newest\">The newest observation: " + html_text(newest->RDT) +
                    ", <b>" +
                    (age < 0 ? "dated " + age_text(-age) + " ahead" : age_text(age) + " old") +
                    "</b>.</p><dl class=\"current\">";
  for (std::size_t datum = 0; datum < kPlotted.size(); ++datum) {
    const PlottedDatum& what = kPlotted[datum];
    // A unit of words ("as stored") goes with the name; a symbol, with the value.
    const bool words = what.unit.find(' ') != std::string_view::npos;
    out += "<div><dt>" + std::string(what.title) +
           (words ? ", " + std::string(what.unit) : std::string()) + "</dt><dd>";
    const PlotPoint* p = newest_point(s.observations, datum, false);
    if (p == nullptr) {
      out += "none";
    } else {
      out += value_text(datum, p->value[datum]) + (words ? "" : " " + std::string(what.unit));
      if (p->wall != newest->wall)
        out += " <span class=\"note\">at " + html_text(p->RDT) + "</span>";
    }
    out += "</dd></div>";
  }
  return out + "</dl>";
}

// The donor's readings beside a station's observations: over their span (and the hour before,
// where the first observation finds its reading), not its whole store, and never beside the
// donor's own observations, which are those readings.
std::vector<PlotPoint> donor_beside(const DirectoryFigures& d, const StationFigures& s) {
  std::vector<PlotPoint> donor;
  if (d.donor.empty() || !d.donor_present || s.code == d.donor || s.observations.empty())
    return donor;
  const std::int64_t first = s.observations.front().wall - 3600;
  const std::int64_t last = s.observations.back().wall;
  for (const PlotPoint& p : d.donor_points) {
    if (p.wall >= first && p.wall <= last)
      donor.push_back(p);
  }
  return donor;
}

// The age of the donor reading that the newest handled observation used, by the journal.
std::string donor_lag_note(const DirectoryFigures& d, const StationFigures& s) {
  const JournalFigures& j = s.journal;
  if (!j.processed)
    return "";
  if (!j.has_donor_lag)
    return "<p class=\"note\">Donor lag: the newest handled observation, " + html_text(j.output) +
           ", used no donor reading with a date that reads as one.</p>";
  const std::string lag = "<b>" + lag_text(j.donor_lag_minutes) + "</b>";
  if (j.donor_lag_minutes == 0)
    return "<p class=\"note\">Donor lag: none; the newest handled observation, " +
           html_text(j.output) + ", used " + html_text(j.donor) +
           "'s reading of the same minute.</p>";
  return "<p class=\"note\">Donor lag: the newest handled observation, " + html_text(j.output) +
         ", used " + html_text(j.donor) + "'s reading of " +
         (j.donor_lag_long ? "<span class=\"warning\">" + lag + " before it, more than " +
                                 std::to_string(d.donor_lag_minutes) + " minutes</span>"
                           : lag + " before it") +
         ".</p>";
}

bool has_section(const StationFigures& s) {
  return s.plotted && s.handled > 0;
}

// Whether some station's section draws the donor's readings: its store then gets no plots of
// its own, so that the donor is drawn once.
bool donor_drawn_beside(const DirectoryFigures& d) {
  return std::any_of(d.stations.begin(), d.stations.end(), [&d](const StationFigures& s) {
    return has_section(s) && !donor_beside(d, s).empty();
  });
}

std::string station_section(const DirectoryFigures& d, const StationFigures& s) {
  std::string out = "<section><h2>Station " + html_text(s.code) + ": the newest " +
                    std::to_string(s.observations.size()) + " handled observations</h2>" +
                    newest_values(d, s);
  std::vector<Series> series{{s.code + " observations", "obs", &s.observations}};
  const std::vector<PlotPoint> donor = donor_beside(d, s);
  if (!d.donor.empty() && s.code != d.donor) {
    if (!d.donor_present)
      out += "<p class=\"note\">The donor store " + html_text(store_file_name(d.donor)) +
             " is missing or cannot be read.</p>";
    else if (donor.empty())
      out += "<p class=\"note\">The donor store " + html_text(store_file_name(d.donor)) +
             " has no reading over these observations.</p>";
    else
      series.push_back({d.donor + " store", "donor", &donor});
  }
  if (s.observations_untimed > 0)
    out += "<p class=\"note\">" + std::to_string(s.observations_untimed) +
           " observations with a date that cannot be read are not drawn.</p>";
  return out + donor_lag_note(d, s) + plots(series) + "</section>";
}

// Whether a plotted station's section draws a changed value.
bool any_marked(const DirectoryFigures& d) {
  return std::any_of(d.stations.begin(), d.stations.end(), [](const StationFigures& s) {
    return has_section(s) && any_changed(s.observations);
  });
}

// The page up to its list of problems, or up to the table when there are none.
std::string page_head(const DirectoryFigures& d) {
  const int status = exit_status(d);
  const std::string word = status_word(status);
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\"><meta name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1\"><meta http-equiv=\"refresh\" content=\"" +
      std::to_string(kRefreshSeconds) + "\"><title>Vantora status: " + word + "</title><style>" +
      kStyle + (any_marked(d) ? kMarkedStyle : "") + "</style></head><body>";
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
  return out + table_columns();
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

std::string store_section(const StationFigures& s, bool drawn_as_donor) {
  std::string out = "<section><h2>Store " + html_text(store_file_name(s.code)) + "</h2>";
  if (!s.store_readable)
    return out + "<p class=\"critical\">The store cannot be read.</p></section>";
  if (s.store_damaged)
    out += "<p class=\"critical\">The store is damaged; the readings it gives up are drawn.</p>";
  if (drawn_as_donor)
    return out +
           "<p class=\"note\">The donor: its readings are drawn beside each station's "
           "observations above, dashed.</p></section>";
  return out + plots({{s.code + " store", "reading", &s.store_points}}) + "</section>";
}

}  // namespace

ContentPieces html_report(const DirectoryFigures& d) {
  // The head, each problem, the table's head, each row, the table's end, each plotted station's
  // section, each plotted store's, the end.
  const bool donor_drawn = donor_drawn_beside(d);
  return gathered([&d, donor_drawn, next = std::size_t{0}](std::string& piece) mutable {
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
        if (has_section(s))
          piece = station_section(d, s);
      } else if (next < end) {
        const StationFigures& s = d.stations[next - sections - stations];
        if (s.plotted && s.store_present)
          piece = store_section(s, donor_drawn && s.code == d.donor);
      } else {
        piece = "</body></html>\n";
      }
    }
    return !piece.empty();
  });
}

}  // namespace vantora::status
