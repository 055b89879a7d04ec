// The run's trace: plain lines on standard output; and the operator's lines on standard error.
//
// The program's trace is held in its own buffer and written with write(2): a file's lines are
// written out once the file is handled, and a failed write (a full disk, a reader that has gone)
// is remembered rather than ending the run. Until trace_to_standard_output is called the lines
// go to print_line_before_set_up.
//
// The program uses none of the standard streams: their set-up (the streams, the locale and its
// facets) costs more than the rest of a run that finds nothing to do.
#ifndef VANTORA_APP_TRACE_H
#define VANTORA_APP_TRACE_H

#include <initializer_list>
#include <string>
#include <string_view>

namespace vantora {

// Writes one line to standard output.
void print_line(std::string_view text);
// Writes the line the pieces make, one after another, as print_line of their sum would: the
// lines printed for every file are put together in the trace's buffer, with no string built.
void print_line(std::initializer_list<std::string_view> pieces);

// Writes lines, each ended by its line feed, as print_line writes each of them: a report made
// whole elsewhere goes out by the trace's route.
void print_lines(std::string_view lines);

// Where print_line sends a line before trace_to_standard_output is called; not defined in the
// routines' library, but by what links it: the programs' program.cpp sends the line to the
// descriptor, and trace_stream.cpp (the library vantora_trace_to_cout, which only the tests, the
// benchmarks and the fuzz targets link) writes it to std::cout, where the tests of single
// routines collect the lines. The standard streams never reach a program.
void print_line_before_set_up(std::string_view text);

// Sends the trace to standard output through the program's own buffer. Called once, by main.
void trace_to_standard_output();

// Writes out the lines the trace holds.
void flush_trace();

// While holding, lines are written out only by flush_trace, however many there are: a batch of
// files holds its lines until the files are durable.
void hold_trace(bool holding);

// Takes out the lines printed since the trace was last written out or taken, adding them to the
// end of into, and puts lines taken back at the end of the trace: a batch keeps each file's lines
// apart, to follow them with what the batch's flush reports for that file.
void take_trace_lines(std::string& into);
void put_trace_lines(std::string_view lines);

// While kept, what the program writes on standard output and standard error (the trace as it is
// written out, and every line on standard error) is kept in the order it is written, instead of
// being written; when keeping ends, it is written out in that order. A dry run keeps its output
// while it holds the run lock, so that a reader that does not read (a pager left open) holds up
// no real run: only the dry run waits, after the lock is released.
void keep_output(bool keep);

// The system's reason for the first write of the trace that failed, or "" when none has.
std::string trace_write_failure();

// A file's name as the trace and standard error show it. A name that holds a control
// (text_controls.h: a line feed would start a line of its own, a CSI would start a command to the
// terminal) is shown escaped: a line feed as \n, a tab as \t, a carriage return as \r, a
// backslash as \\, and each byte of every other control (C0, DEL, C1 in UTF-8 or as a byte alone)
// as \xHH in lower case; every other name is shown byte for byte as it is.
std::string shown_name(std::string_view name);

// Writes NAME + ": " + text as one line on standard error, in a single write, so that the lines
// of runs sharing standard error (a scheduler's mail, a log) never mix. NAME is the program's,
// "Vantora" unless sign_error_lines said otherwise. A failure is ignored: there is nowhere left
// to report it.
void print_error_line(std::string_view text);
void sign_error_lines(std::string_view name);

}  // namespace vantora

#endif  // VANTORA_APP_TRACE_H
