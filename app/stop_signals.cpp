#include "stop_signals.h"

#include <signal.h>

namespace vantora {

namespace {

volatile sig_atomic_t stop_signal = 0;

extern "C" void note_stop_signal(int signal_number) {
  if (stop_signal == 0)
    stop_signal = signal_number;
}

constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

void answer_signals() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  // Calls under way are finished as if nothing had come: the stop is taken between files.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal_number : kStopSignals)
    ::sigaction(signal_number, &action, nullptr);
}

bool stop_asked() {
  return stop_signal != 0;
}

void end_by_stop_signal() {
  const int signal_number = stop_signal;
  if (signal_number == 0)
    return;
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace vantora
