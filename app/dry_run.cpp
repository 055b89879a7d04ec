#include "dry_run.h"

#include <vector>

#include "trace.h"

namespace vantora {

namespace {

bool dry = false;
std::vector<std::string> changes;

}  // namespace

bool dry_run() {
  return dry;
}

void set_dry_run(bool on) {
  dry = on;
  changes.clear();
}

void would(const std::string& change) {
  changes.push_back("would " + change);
}

void print_would_lines() {
  for (const std::string& line : changes)
    print_line(line);
  changes.clear();
}

}  // namespace vantora
