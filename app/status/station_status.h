// The status of each station, from the problems found: the weight of its worst problem.
#ifndef VANTORA_APP_STATUS_STATION_STATUS_H
#define VANTORA_APP_STATUS_STATION_STATUS_H

#include <map>
#include <string>

#include "status/figures.h"

namespace vantora::status {

// The worst weight of the problems of each station, by code (Problems::worst_by_station, of
// every problem, listed or not); a station without problems is not in it (0, all well).
// Problems of the directory (no code) are the directory's alone.
std::map<std::string, int> station_statuses(const Problems& problems);

// A station's status from those: 0 all well, 1 warning, 2 critical, 3 unknown.
int station_status(const std::map<std::string, int>& statuses, const std::string& code);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_STATION_STATUS_H
