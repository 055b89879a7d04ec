// The subcommands of vantora-journal: each is a file of its own (show.cpp, verify.cpp, ...) with
// its run routine, and one entry of the table in commands.cpp.
#ifndef VANTORA_APP_JOURNAL_COMMANDS_H
#define VANTORA_APP_JOURNAL_COMMANDS_H

#include <string_view>

namespace vantora::journal {

// Runs a subcommand: argv[0] is its name, the rest its own command line. Returns the exit
// status.
using CommandRun = int (*)(int argc, char** argv);

struct Command {
  const char* name;
  const char* summary;  // one line for the program's help
  CommandRun run;
};

// The subcommands, in the order the help lists them; ends with a null name.
extern const Command kCommands[];

// The subcommand named name, or nullptr.
const Command* find_command(std::string_view name);

// The program's help: how it is called, and each subcommand's summary.
const char* program_usage();

int run_show(int argc, char** argv);
int run_verify(int argc, char** argv);

}  // namespace vantora::journal

#endif  // VANTORA_APP_JOURNAL_COMMANDS_H
