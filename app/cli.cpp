#include "cli.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "exit_status.h"
#include "filesystem.h"
#include "globals.h"
#include "pending.h"
#include "process.h"
#include "stop_signals.h"
#include "store.h"
#include "trace.h"

namespace vantora {

namespace {

const std::string SOFTWARE_VERSION = "2.10";
const std::string SOFTWARE_DATE = "2019-01-13";

// Hands every waiting observation file of code to handle, in listing order. Returns false when
// the directory cannot be listed; nothing has been touched then.
template <typename Handler>
bool for_each_waiting_file(const std::string& code, Handler handle) {
  std::vector<std::string> names;
  if (const IoStatus status = list_waiting_files(code, names); !status) {
    print_line("Cannot read .: " + status.reason);
    return false;
  }
  if (names.empty())
    print_line("File not found.");
  for (const std::string& FILENAME : names) {
    if (stop_before_next_file())
      break;
    try {
      handle(FILENAME);
    } catch (const std::bad_alloc&) {
      // One file's failure never stops the others.
      print_line("Cannot handle " + FILENAME + ": " + std::strerror(ENOMEM));
      file_left_unhandled = true;
    }
  }
  return true;
}

int status_after_files() {
  return file_left_unhandled ? kExitSomeUnhandled : kExitAllHandled;
}

// The process job: its flag loop, its codes and instruction string, then the files. The
// arguments are numbered from 1 as on the command line.
int process_job(const std::vector<std::string>& args) {
  const std::size_t count = args.size() - 1;
  std::size_t X = 2;
  bool ERROR = false;
  bool OK = true;
  std::string PARAM;
  print_line("Put");
  while (OK) {
    if (X > count) {
      print_line("Out of parameters");
      ERROR = true;
      OK = false;
      break;
    }
    PARAM = args[X++];
    print_line("Param = " + PARAM);
    if (PARAM.empty() || PARAM[0] != '-') {
      print_line("Parameter not a flag");
      OK = false;
      break;
    }
    print_line("Flag");
    const std::string flag = PARAM.substr(1);
    if (flag != "pr") {
      print_line("Invalid parameter " + flag);
      ERROR = true;
      OK = false;
      break;
    }
    print_line("Favourite selected");
    if (X > count) {
      print_line("Out of parameters");
      ERROR = true;
      OK = false;
      break;
    }
    const std::string& preference = args[X++];
    if (preference == "O") {
      FAVOURORIGINAL = true;
    } else if (preference == "A") {
      FAVOURORIGINAL = false;
    } else {
      ERROR = true;
      OK = false;
    }
  }
  print_line("Got here.");
  if (ERROR) {
    HELP();
    return kExitUsage;
  }
  print_line("No error at this point");
  print_line("SourceLocCode = " + PARAM);
  SOURCELOCCODE = PARAM;
  DONORLOCCODE = X <= count ? args[X] : std::string();
  ++X;
  print_line("DonorLocCode = " + DONORLOCCODE);
  if (X > count) {
    HELP();
    return kExitUsage;
  }
  INSTRSTR = args[X];
  lock_working_directory();
  if (!READINI() || !settle_pending_claims(SOURCELOCCODE))
    return kExitSomeUnhandled;
  if (!for_each_waiting_file(SOURCELOCCODE, [](const std::string& FILENAME) {
        PUTINFO(SOURCELOCCODE, FILENAME, true);
      }))
    return kExitSomeUnhandled;
  return status_after_files();
}

int capture_job(const std::string& code) {
  DONORLOCCODE = code;
  lock_working_directory();
  if (!READINI())
    return kExitSomeUnhandled;
  if (!for_each_waiting_file(DONORLOCCODE,
                             [](const std::string& FILENAME) { GETINFO(DONORLOCCODE, FILENAME); }))
    return kExitSomeUnhandled;
  return status_after_files();
}

int inject_only_job(const std::string& code) {
  SOURCELOCCODE = code;
  lock_working_directory();
  if (!settle_pending_claims(SOURCELOCCODE))
    return kExitSomeUnhandled;
  if (!for_each_waiting_file(SOURCELOCCODE, [](const std::string& FILENAME) {
        PUTINFO(SOURCELOCCODE, FILENAME, false);
      }))
    return kExitSomeUnhandled;
  return status_after_files();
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

int run_vantora(int argc, char** argv) {
  reset_globals();
  const std::vector<std::string> args(argv, argv + (argc > 0 ? argc : 0));
  const std::size_t count = args.empty() ? 0 : args.size() - 1;
  if (count == 1 && (args[1] == "-h" || args[1] == "--help")) {
    HELP();
    return kExitAllHandled;
  }
  if (count < 2) {
    HELP();
    return kExitUsage;
  }
  std::string PARAM = args[1];
  if (!PARAM.empty() && PARAM[0] == '-')
    PARAM.erase(0, 1);
  if (PARAM.empty()) {
    print_line("Parameter missing");
    HELP();
    return kExitUsage;
  }
  if (PARAM == "p")
    return process_job(args);
  if (PARAM == "g")
    return capture_job(args[2]);
  if (PARAM == "ps")
    return inject_only_job(args[2]);
  // Standard output stays empty: a scheduler's log of the trace shows nothing for a run that did
  // nothing, while the operator sees why on standard error.
  std::cerr << "Vantora: no job named " << args[1] << "; Vantora -h shows the help\n";
  return kExitUsage;
}

}  // namespace vantora
