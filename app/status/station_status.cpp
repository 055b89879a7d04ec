/*
 * Copies out the worst weight kept for each station, and reads a code missing from that map as 0.
 */
#include "status/station_status.h"

#include <algorithm>

namespace vantora::status {

std::map<std::string, int> station_statuses(const Problems& problems) {
  return problems.worst_by_station;
}

int station_status(const std::map<std::string, int>& statuses, const std::string& code) {
  const auto found = statuses.find(code);
  return found == statuses.end() ? 0 : found->second;
}

}  // namespace vantora::status
