/*
 * Sorts directory names into roles by building the names a code would have and comparing. role_of
 * tries each given code through role_for, or first takes a code out of the name with told_code and
 * then checks it the same way.
 */
#include "status/station_names.h"

#include "file_names.h"
#include "pending.h"
#include "store.h"

namespace vantora::status {

namespace {

const std::string kWaiting(kWaitingSuffix);
// Made from kWaiting, so it must stay defined after it.
const std::string kHandled = handled_name(kWaiting);

// The role of name for code.
Role role_for(const std::string& code, const std::string& name) {
  std::string FILENAME;
  if (name == store_file_name(code))
    return Role::kStore;
  if (name == pending_file_name(code))
    return Role::kPending;
  if (is_waiting_file_of(code, name))
    return Role::kWaiting;
  if (NamePattern{observations_prefix(code), kHandled}.matches(name))
    return Role::kHandled;
  // Only names with a leading dot are tested as claims; FILENAME is just passed along and not read
  // here.
  if (name.starts_with(".") && is_claim_of(code, name, FILENAME))
    return Role::kClaim;
  return Role::kNone;
}

// The code a name tells: the text before "-Observations" of an observation or a claim, the
// middle of a store's name, the text before a pending file's ending.
std::string told_code(const std::string& name) {
  // The strict size test keeps the code from being empty: "Vantora-CTO.ini" gives "CTO", while
  // "Vantora-.ini" falls through.
  if (name.size() > kStoreNamePrefix.size() + kStoreNameSuffix.size() &&
      NamePattern{kStoreNamePrefix, kStoreNameSuffix}.matches(name))
    return name.substr(kStoreNamePrefix.size(),
                       name.size() - kStoreNamePrefix.size() - kStoreNameSuffix.size());
  const std::string pending_suffix = pending_file_name("");
  if (name.size() > pending_suffix.size() && name.ends_with(pending_suffix))
    return name.substr(0, name.size() - pending_suffix.size());
  // A claim's leading dot is skipped: in ".CTO-Observations" the search starts at 1, finds 4 and
  // returns three characters.
  const std::size_t start = name.starts_with(".") ? 1 : 0;
  const std::size_t at = name.find(kObservationsPart, start);
  if (at == std::string::npos || at == start)
    return "";
  return name.substr(start, at - start);
}

}  // namespace

bool is_waiting_file_of(const std::string& code, const std::string& name) {
  return NamePattern{observations_prefix(code), kWaiting}.matches(name);
}

NameRole role_of(const std::string& name, const std::vector<std::string>& codes) {
  if (codes.empty()) {
    const std::string code = told_code(name);
    // The told code is only a candidate, so the role can be kNone while the code is filled in;
    // callers should test the role.
    if (!code.empty())
      return {role_for(code, name), code};
    return {};
  }
  // The first code in list order that gives a role wins.
  for (const std::string& code : codes) {
    if (const Role role = role_for(code, name); role != Role::kNone)
      return {role, code};
  }
  return {};
}

}  // namespace vantora::status
