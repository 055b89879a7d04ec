// The figures that need a station's own files once the directory is listed: its store, the
// fates of its claims and its pending readings, read by the jobs' own rules; the observation each
// station's pending readings go to, from a second pass over the directory; and the donor's store.
#ifndef VANTORA_APP_STATUS_STATION_FILES_H
#define VANTORA_APP_STATUS_STATION_FILES_H

#include <string>
#include <vector>

#include "status/figures.h"

namespace vantora::status {

// The store's readings, newest and oldest date, damage; with plots, its points.
void read_store(StationFigures& figures, bool plots, Problems& problems);

// The claims' fates, in the order a run settles them (the claims of the long form first, each
// form in listing order) and by its rule; a claim that becomes the pending file again is the
// source of the pending readings when there is no pending file, and one for the claims after it.
void settle_claims(StationFigures& figures, std::vector<ClaimFigure> claims, Problems& problems);

// The fields the pending readings set, from their source, and whether a run now leaves them
// because their source is still being written.
void read_pending(StationFigures& figures, Problems& problems);

// For each station with pending readings that a run takes now (not still being written): the
// first waiting file, in listing order, without a claim of its own that takes them by the jobs'
// rule (takes_pending_readings); failing that, the first one left while it is being written,
// which the run tries again once its quiet time is over (waits_out_its_quiet_time).
void find_where_pending_goes(const std::vector<StationFigures*>& stations);

// The donor's readings, drawn beside each station's observations.
void read_donor(DirectoryFigures& figures, const std::string& donor);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_STATION_FILES_H
