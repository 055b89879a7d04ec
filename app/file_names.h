// The names a station's files go by in the working directory.
#ifndef VANTORA_APP_FILE_NAMES_H
#define VANTORA_APP_FILE_NAMES_H

#include <string>
#include <string_view>

namespace vantora {

// A station's observation files are named code + "-Observations", anything, then ".tx" while
// they wait. The code is literal text.
inline constexpr std::string_view kObservationsPart = "-Observations";
inline constexpr std::string_view kWaitingSuffix = ".tx";

// The names that begin with prefix and end with suffix, the two not overlapping: the rule by
// which every listing of the working directory chooses its names.
struct NamePattern {
  const std::string& prefix;
  const std::string& suffix;

  bool matches(std::string_view name) const {
    return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) &&
           name.ends_with(suffix);
  }
};

inline std::string observations_prefix(const std::string& code) {
  return code + std::string(kObservationsPart);
}

// Whether name can be one entry of a directory: no '/' and no NUL. Every name the jobs take
// comes from a listing, so holds neither; a name read from anywhere else is checked so before
// it is used as a path, for the system's calls end a name at its NUL.
inline bool is_entry_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Whether name is a waiting observation file of code's as the jobs take one from the listing.
inline bool is_waiting_name(const std::string& code, std::string_view name) {
  const std::string prefix = observations_prefix(code);
  const std::string suffix(kWaitingSuffix);
  return is_entry_name(name) && NamePattern{prefix, suffix}.matches(name);
}

// The name a waiting observation file takes once it is handled: "X.tx" becomes "X.txt", which
// no search for waiting files matches.
inline std::string handled_name(const std::string& waiting) {
  std::string name;
  name.reserve(waiting.size() + 1);
  name += waiting;
  name += 't';
  return name;
}

}  // namespace vantora

#endif  // VANTORA_APP_FILE_NAMES_H
