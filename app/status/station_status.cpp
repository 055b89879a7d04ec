#include "status/station_status.h"

#include <algorithm>

namespace vantora::status {

std::map<std::string, int> station_statuses(const Problems& problems) {
  std::map<std::string, int> statuses;
  for (const Problem& problem : problems.listed) {
    if (problem.code.empty())
      continue;
    int& status = statuses[problem.code];
    status = std::max(status, static_cast<int>(problem.weight));
  }
  return statuses;
}

int station_status(const std::map<std::string, int>& statuses, const std::string& code) {
  const auto found = statuses.find(code);
  return found == statuses.end() ? 0 : found->second;
}

}  // namespace vantora::status
