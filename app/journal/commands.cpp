/*
 * Keeps the subcommands in one table that both the lookup and the help text walk, so a new entry
 * before the null one shows up in both.
 */
#include "journal/commands.h"

#include <string>

namespace vantora::journal {

const Command kCommands[] = {
    {"show", "the records of the handled files: what each held and what was done", run_show},
    {"verify", "the handled files against their records, and the journals' damage", run_verify},
    {nullptr, nullptr, nullptr},
};

const Command* find_command(std::string_view name) {
  // The null name ends the loop before it can be compared; an empty name matches no entry.
  for (const Command* c = kCommands; c->name != nullptr; ++c) {
    if (name == c->name)
      return c;
  }
  return nullptr;
}

const char* program_usage() {
  // Built on the first call and kept, so the returned pointer stays valid.
  static const std::string usage = [] {
    std::string text =
        "Usage: vantora-journal COMMAND [OPTION...] [ARGUMENT...]\n"
        "The journals of the working directory: one record per file a job handled.\n"
        "Commands:\n";
    for (const Command* c = kCommands; c->name != nullptr; ++c) {
      std::string name = c->name;
      // Pads the name to ten columns, "show" with six spaces; a longer name would be cut.
      name.resize(10, ' ');
      text += "  " + name + c->summary + "\n";
    }
    text +=
        "Options:\n"
        "  -h, --help     print this help (COMMAND --help: the command's)\n"
        "  -V, --version  print the program's name and version\n"
        "Exit status: 0 OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN (a code with no journal,\n"
        "or a command-line error).\n";
    return text;
  }();
  return usage.c_str();
}

}  // namespace vantora::journal
