#include "cli.h"

#include <string>
#include <vector>

#include "exit_status.h"
#include "filesystem.h"
#include "globals.h"
#include "run.h"
#include "store.h"
#include "trace.h"

namespace vantora {

namespace {

const std::string SOFTWARE_VERSION = "2.10";
const std::string SOFTWARE_DATE = "2019-01-13";

// The name the program answers to: it signs the lines on standard error and the advice names it.
std::string program_name_now = "Vantora";
const std::string& program_name() {
  return program_name_now;
}

// Ends a command line that cannot run: what was wrong goes to standard error, so that a
// scheduler's mail shows a typo, and the help to standard output, as it always has.
int usage_error(const std::string& wrong) {
  print_error_line(wrong + "; " + program_name() + " -h shows the help");
  HELP();
  return kExitUsage;
}

// One argument of the process job's flag loop, at position X, which moves past what is read.
// Returns false when the loop ends: at the first argument that is no flag (left in PARAM, the
// source code), or at an error, which sets ERROR and says in wrong what was wrong.
bool read_flag(const std::vector<std::string>& args, std::size_t& X, std::string& PARAM,
               bool& ERROR, std::string& wrong) {
  const std::size_t count = args.size() - 1;
  if (X > count) {
    print_line("Out of parameters");
    ERROR = true;
    wrong = args[1] + " needs a source code, a donor code and an instruction string";
    return false;
  }
  PARAM = args[X++];
  print_line("Param = " + PARAM);
  if (PARAM.empty() || PARAM[0] != '-') {
    print_line("Parameter not a flag");
    return false;
  }
  print_line("Flag");
  const std::string flag = PARAM.substr(1);
  if (flag != "pr") {
    print_line("Invalid parameter " + flag);
    ERROR = true;
    wrong = "unknown flag " + PARAM;
    return false;
  }
  print_line("Favourite selected");
  if (X > count) {
    print_line("Out of parameters");
    ERROR = true;
    wrong = "-pr needs A or O";
    return false;
  }
  const std::string& preference = args[X++];
  if (preference != "O" && preference != "A") {
    ERROR = true;
    wrong = "-pr takes A or O, not " + (preference.empty() ? "an empty value" : preference);
    return false;
  }
  FAVOURORIGINAL = preference == "O";
  return true;
}

// The process job: its flag loop, its codes and instruction string, then the files. The
// arguments are numbered from 1 as on the command line.
int process_job(const std::vector<std::string>& args) {
  const std::size_t count = args.size() - 1;
  std::size_t X = 2;
  bool ERROR = false;
  std::string wrong;
  std::string PARAM;
  print_line("Put");
  for (bool OK = true; OK;)
    OK = read_flag(args, X, PARAM, ERROR, wrong);
  print_line("Got here.");
  if (ERROR)
    return usage_error(wrong);
  print_line("No error at this point");
  print_line("SourceLocCode = " + PARAM);
  SOURCELOCCODE = PARAM;
  DONORLOCCODE = X <= count ? args[X] : std::string();
  ++X;
  print_line("DonorLocCode = " + DONORLOCCODE);
  if (X > count) {
    const bool donor_given = X - 1 <= count;
    return usage_error(args[1] + " needs " +
                       (donor_given ? "an instruction string after " + DONORLOCCODE
                                    : "a donor code and an instruction string after " + PARAM));
  }
  INSTRSTR = args[X];
  return run_job(Job::kProcess, SOURCELOCCODE);
}

int capture_job(const std::string& code) {
  DONORLOCCODE = code;
  return run_job(Job::kCapture, DONORLOCCODE);
}

int inject_only_job(const std::string& code) {
  SOURCELOCCODE = code;
  return run_job(Job::kInjectOnly, SOURCELOCCODE);
}

}  // namespace

void HELP() {
  static const char* const kLines[] = {
      "",
      "Syntax:",
      "",
      "    Vantora -g {DonorLocCode}  = Capture latest readings from donor",
      "    Vantora -ps CTO  = Skip processing; only inject manual readings",
      "    Vantora -p [-pr {pref}] {SourceLocCode} {DonorLocCode} {InstrString}  = Process "
      "normally",
      "      -ps = Skip value substitutions and only add manual observations)",
      "      -pr A = favour the donor values; O = favour the source values (default)",
      "      {InstrString} = LabelInst#Label2Inst2#Label3Inst3#...",
      "        Label is a datum label; i.e. Te, RH, BP, DP, Hx, WC, Wn, WB, WG, Pr, Vs, Su)",
      "        Inst is one character, optionally followed by an argument:",
      "          M = Replace source value with donor value, if source value missing",
      "          U = Replace source value with donor value, unconditionally",
      "          H = Replace source value with donor value, if donor value is larger",
      "          L = Replace source value with donor value, if donor value is smaller",
      "          E{arg} = Replace source value with donor value, if source value is equal to {arg}",
      "          G{arg} = Replace source value with donor value, if source value is greater than "
      "{arg}",
      "          S{arg} = Replace source value with donor value, if source value is less than "
      "{arg}",
      "          A = Replace source value with average of (source value + donor value)",
      "          P = Process per preferences and nothing further.",
      "  Examples:",
      "    Vantora -g YOW",
      "    Vantora -ps CTO",
      "    Vantora -p -pr A CTO YOW TeM#RHU",
      "",
  };
  print_line(kLines[0]);
  print_line("Vantora v" + SOFTWARE_VERSION + "; " + SOFTWARE_DATE);
  for (std::size_t i = 1; i < std::size(kLines); ++i)
    print_line(kLines[i]);
}

int run_vantora(int argc, char** argv, bool dry) {
  reset_globals();
  clear_readings();
  start_reports("");
  set_dry_run(dry);
  program_name_now = dry ? "vantora-dry-run" : "Vantora";
  sign_error_lines(program_name());
  const std::vector<std::string> args(argv, argv + (argc > 0 ? argc : 0));
  const std::size_t count = args.empty() ? 0 : args.size() - 1;
  if (count == 1 && (args[1] == "-h" || args[1] == "--help")) {
    HELP();
    return kExitAllHandled;
  }
  std::string PARAM = count == 0 ? std::string() : args[1];
  if (!PARAM.empty() && PARAM[0] == '-')
    PARAM.erase(0, 1);
  if (count < 2) {
    if (PARAM.empty())
      return usage_error("no job given");
    if (PARAM == "g")
      return usage_error(shown_name(args[1]) + " needs a donor code");
    if (PARAM == "ps")
      return usage_error(shown_name(args[1]) + " needs a station code");
    if (PARAM == "p")
      return usage_error(shown_name(args[1]) +
                         " needs a source code, a donor code and an instruction string");
    return usage_error("no job named " + shown_name(args[1]));
  }
  if (PARAM.empty()) {
    print_line("Parameter missing");
    return usage_error("no job given");
  }
  if (PARAM == "p")
    return process_job(args);
  if (PARAM == "g")
    return capture_job(args[2]);
  if (PARAM == "ps")
    return inject_only_job(args[2]);
  // Standard output stays empty: a scheduler's log of the trace shows nothing for a run that did
  // nothing, while the operator sees why on standard error.
  if (args[1] == "-h" || args[1] == "--help")
    print_error_line(args[1] + " takes no more arguments; " + program_name() + " " + args[1] +
                     " alone shows the help");
  else
    print_error_line("no job named " + shown_name(args[1]) + "; " + program_name() +
                     " -h shows the help");
  return kExitUsage;
}

}  // namespace vantora
