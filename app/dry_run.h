// The dry run: a job carried out as far as reading and computing, with every change it would
// make to the directory told instead of made.
//
// The trace is exactly the real run's; the changes are collected as "would ..." lines and printed
// after the whole trace, in the order the real run makes them: "would write NAME: LINE",
// "would write Vantora-X.ini: N readings", "would rename A to B", "would delete NAME".
#ifndef VANTORA_APP_DRY_RUN_H
#define VANTORA_APP_DRY_RUN_H

#include <string>

namespace vantora {

// Whether this run is a dry run; set once from the command line.
bool dry_run();
void set_dry_run(bool dry);

// Notes a change the real run would make: the text after "would ".
void would(const std::string& change);

// Prints the changes noted, in order, and forgets them.
void print_would_lines();

}  // namespace vantora

#endif  // VANTORA_APP_DRY_RUN_H
