// The start and the end of a run, shared by the programs Vantora and vantora-dry-run: the stop
// signals answered, the trace sent to standard output, a failure outside any file told on
// standard error, the trace written out, and the run ended as a stop signal asks.
//
// The file that defines run_program also defines print_line_before_set_up (trace.h).
#ifndef VANTORA_APP_PROGRAM_H
#define VANTORA_APP_PROGRAM_H

namespace vantora {

// Runs the program's one invocation with its arguments, as a dry run when dry is set, and
// returns the exit status main returns.
int run_program(int argc, char** argv, bool dry);

}  // namespace vantora

#endif  // VANTORA_APP_PROGRAM_H
