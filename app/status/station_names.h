// Which station's file a directory entry is, by the names the jobs give a station's files.
#ifndef VANTORA_APP_STATUS_STATION_NAMES_H
#define VANTORA_APP_STATUS_STATION_NAMES_H

#include <string>
#include <vector>

namespace vantora::status {

enum class Role {
  kNone,
  kWaiting,  // "{code}-Observations*.tx"
  kHandled,  // "{code}-Observations*.txt"
  kStore,    // "Vantora-{code}.ini"
  kPending,  // "{code}-kelpending.txt"
  kClaim,    // the claim of the pending readings for a waiting observation
};

struct NameRole {
  Role role = Role::kNone;
  std::string code;
};

// The role of name for one of codes; with no codes, for the station the name itself tells.
NameRole role_of(const std::string& name, const std::vector<std::string>& codes);

// True when name is a waiting observation file of code, as a run's search finds them.
bool is_waiting_file_of(const std::string& code, const std::string& name);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_STATION_NAMES_H
