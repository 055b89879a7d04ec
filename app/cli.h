// The command line: the jobs it names, and the help.
#ifndef VANTORA_APP_CLI_H
#define VANTORA_APP_CLI_H

namespace vantora {

// Prints the help text.
void HELP();

// Runs one invocation with the program's arguments and returns its exit status; as a dry run
// (fs/dry_run.h) when dry is set.
int run_vantora(int argc, char** argv, bool dry = false);

}  // namespace vantora

#endif  // VANTORA_APP_CLI_H
