// The signals a run answers: SIGTERM, SIGINT and SIGHUP ask it to stop, SIGPIPE and SIGXFSZ are
// ignored so that a reader that has gone or a file-size limit shows as a failed write.
//
// A stop is taken between files: the run makes the batch of files in hand durable, writes out
// its trace, and then ends by the signal that asked, so its parent sees the signal (a shell shows
// 128 + N). The files named in the trace are then exactly the files handled.
#ifndef VANTORA_APP_STOP_SIGNALS_H
#define VANTORA_APP_STOP_SIGNALS_H

namespace vantora {

// Installs the handlers. Called once, by main, before any file is touched.
void answer_signals();

// Called before each file is handed to a job: tells whether a stop signal has come, in which
// case no further file is started.
bool stop_asked();

// Ends the process by the stop signal that came, if one did; returns otherwise.
void end_by_stop_signal();

}  // namespace vantora

#endif  // VANTORA_APP_STOP_SIGNALS_H
