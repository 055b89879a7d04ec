// The command line and the run driver.
#ifndef VANTORA_APP_CLI_H
#define VANTORA_APP_CLI_H

namespace vantora {

// Prints the help text.
void HELP();

// Runs one invocation with the program's arguments and returns its exit status.
int run_vantora(int argc, char** argv);

}  // namespace vantora

#endif  // VANTORA_APP_CLI_H
