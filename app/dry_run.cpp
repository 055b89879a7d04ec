#include "dry_run.h"

#include <map>
#include <vector>

#include "filesystem.h"
#include "trace.h"

namespace vantora {

namespace {

bool dry = false;
std::vector<std::string> changes;
// What the changes noted so far leave under each name they touch.
struct Left {
  LinkLeadsTo kind = LinkLeadsTo::kGone;
  std::string found;  // the bytes written (kWritten), or the name whose bytes on disk (kOnDisk)
};
std::map<std::string, Left> changed;

}  // namespace

bool dry_run() {
  return dry;
}

void set_dry_run(bool on) {
  dry = on;
  changes.clear();
  changed.clear();
}

void would_write(const std::string& name, const std::string& what, const std::string& content) {
  changes.push_back("would write " + shown_name(name) + ": " + what);
  changed[name] = {LinkLeadsTo::kWritten, content};
}

void would_rename(const std::string& from, const std::string& to) {
  changes.push_back("would rename " + shown_name(from) + " to " + shown_name(to));
  const auto it = changed.find(from);
  changed[to] = it != changed.end() ? it->second : Left{LinkLeadsTo::kOnDisk, from};
  changed[from] = {};
}

void would_delete(const std::string& name) {
  changes.push_back("would delete " + shown_name(name));
  changed[name] = {};
}

LinkLeadsTo where_link_leads(const std::string& name, std::string& found) {
  std::string at = name;
  // As many links as the system follows.
  for (int links = 0; links < 40; ++links) {
    std::string target;
    if (!read_link(at, target) || target.find('/') != std::string::npos)
      break;
    const auto it = changed.find(target);
    if (it != changed.end()) {
      found = it->second.found;
      return it->second.kind;
    }
    at = target;
  }
  found = name;
  return LinkLeadsTo::kOnDisk;
}

void print_would_lines() {
  for (const std::string& line : changes)
    print_line(line);
  changes.clear();
}

}  // namespace vantora
