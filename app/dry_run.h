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

// Whether this run is a dry run; set once at the start of a run (vantora-dry-run's are).
bool dry_run();
void set_dry_run(bool dry);

// Notes a change the real run would make: "would write NAME: WHAT" for a file that would then
// hold content, "would rename FROM to TO", "would delete NAME".
void would_write(const std::string& name, const std::string& what, const std::string& content);
void would_rename(const std::string& from, const std::string& to);
void would_delete(const std::string& name);

// What a link finds when the real run follows it, after the changes noted so far. The name it
// leads to (through links named in the working directory) is gone, or holds bytes the run wrote
// (found holds them), or holds the bytes on disk under the name in found (itself, or the name
// renamed to it).
enum class LinkLeadsTo { kGone, kWritten, kOnDisk };
LinkLeadsTo where_link_leads(const std::string& name, std::string& found);

// Prints the changes noted, in order, and forgets them.
void print_would_lines();

}  // namespace vantora

#endif  // VANTORA_APP_DRY_RUN_H
