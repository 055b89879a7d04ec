/*
 * Builds the data for a table of cases in which instructions combine an observation line with a
 * donor line. Each row pairs those inputs with the fields expected to change and the text expected
 * to be printed. Some rows get their donor line from with_fields, and the change lists count
 * fields by the same positions that with_fields does. process_args puts instruction and preference
 * strings of the kind the rows hold into an argument list. The table is the only lasting state: it
 * is built on the first call and constant afterwards, so callers may use these functions in any
 * order.
 */
#include "process_fixtures.h"

namespace vantora::system_test {

// The result holds arguments only, without a program name, so a caller has to put the binary in
// front. For "TeU" and "A" it is -p -pr A CTO YOW TeU.
std::vector<std::string> process_args(const std::string& instructions, const std::string& pref) {
  std::vector<std::string> args = {"-p"};
  // An empty preference drops the option together with its value, so -pr never stands without one.
  if (!pref.empty())
    args.insert(args.end(), {"-pr", pref});
  // A chain such as TeA#TeA stays a single argument, because nothing here splits at the '#'.
  args.insert(args.end(), {"CTO", "YOW", instructions});
  return args;
}

// Positions count from 0, so with {{1, "x"}} the line "a,b,c" becomes "a,x,c". Quotes get no
// special treatment: a comma inside a quoted text would end a field and shift every position after
// it.
std::string with_fields(const std::string& line, const std::map<int, std::string>& changes) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // The step reads the comma found by the condition, so start lies just past it when the next
  // search begins.
  for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
    fields.push_back(line.substr(start, comma - start));
  // The text after the last comma has no comma to end it and is added here. This also gives an
  // empty line one empty field, which is why fields[0] below always exists.
  fields.push_back(line.substr(start));
  // at() throws std::out_of_range for a position the line doesn't have, and a negative one
  // converts to a huge index and throws too, so a mistyped position can't pass unnoticed.
  for (const auto& [index, value] : changes)
    fields.at(static_cast<std::size_t>(index)) = value;
  std::string result = fields[0];
  for (std::size_t i = 1; i < fields.size(); ++i)
    result += "," + fields[i];
  return result;
}

// The reference stays valid until the program's static objects are destroyed. An instruction
// doesn't identify a row, since TeU appears with several preferences and lines; tell rows apart by
// their index or their whole contents.
const std::vector<ProcessCase>& process_cases() {
  const std::string pd = "ProcessDatum(); Instruction = ";
  // A row holds the instructions, the preference, the observation line, the donor line, the
  // changed fields by position and the printed text. An empty change list means that the
  // observation stays as it was. Temperatures are whole tenths of a degree, and averages drop the
  // remainder: in TeA#TeA, 250 and 300 give 275, then 275 and 300 give 287, printed as 28.7.
  static const std::vector<ProcessCase> rows = {
      {"TeU",
       "",
       kWarm,
       kDonor,
       {{2, "300"}, {5, "214"}, {11, "388"}},
       "Te = 30\nTe = 30; RH = 60\n"},
      {"TeM", "", kWarm, kDonor, {}, ""},
      {"TeG200",
       "",
       kWarm,
       kDonor,
       {{2, "300"}, {5, "214"}, {11, "388"}},
       "Te = 30\nTe = 30; RH = 60\n"},
      {"TeG250", "", kWarm, kDonor, {}, ""},
      {"TeS259",
       "",
       kWarm,
       kDonor,
       {{2, "300"}, {5, "214"}, {11, "388"}},
       "Te = 30\nTe = 30; RH = 60\n"},
      {"TeE250",
       "",
       kWarm,
       kDonor,
       {{2, "300"}, {5, "214"}, {11, "388"}},
       "Te = 30\nTe = 30; RH = 60\n"},
      {"TeA",
       "",
       kWarm,
       kDonor,
       {{2, "275"}, {5, "190"}, {11, "343"}},
       "A for Average\nSrcData = 250; DonorData = 300\nAveraging...\nSrcData = 275\n"
       "Te = 27.5\nTe = 27.5; RH = 60\n"},
      {"BPU", "", kWarm, kDonor, {{3, "1015"}, {4, "R"}}, pd + "U\n"},
      {"BPA", "", kWarm, kDonor, {{3, "1013"}}, pd + "A\nA for Average\nAveraging...\n"},
      {"RHU",
       "",
       kWarm,
       kDonor,
       {{6, "55"}, {5, "153"}, {11, "292"}},
       "RH\nInstruction = U; Argument = \nTe = 25; RH = 55\n"},
      {"RHM", "", kWarm, kDonor, {}, "RH\nInstruction = M; Argument = \nError Processing Datum\n"},
      {"RHE60",
       "",
       kWarm,
       kDonor,
       {{6, "55"}, {5, "153"}, {11, "292"}},
       "RH\nInstruction = E; Argument = 60\nTe = 25; RH = 55\n"},
      // The argument is a short string: its first 255 digits are all zeros, so 60 is not equal.
      {"RHE" + std::string(297, '0') + "60",
       "",
       kWarm,
       kDonor,
       {},
       "RH\nInstruction = E; Argument = " + std::string(255, '0') + "\nError Processing Datum\n"},
      {"DPU", "", kWarm, kDonor, {{5, "120"}, {11, "273"}}, ""},
      {"HxU", "", kWarm, kDonor, {{11, "250"}}, ""},
      {"WCU", "", kWarm, kDonor, {{12, "-120"}}, ""},
      {"WnU", "", kWarm, kDonor, {{9, "60"}}, ""},  // 25.0 degrees: no wind chill
      {"WBU", "", kWarm, kDonor, {{8, "15"}}, ""},
      {"WGU", "", kWarm, kDonor, {{10, "40"}}, ""},
      {"PrU", "", kWarm, kDonor, {{14, "1016"}, {16, "m2"}}, pd + "U\n"},
      {"PrA", "", kWarm, kDonor, {{14, "1014"}}, pd + "A\nA for Average\nAveraging...\n"},
      {"SuU", "", kWarm, kDonor, {{15, "5"}}, ""},
      {"VsU", "", kWarm, kDonor, {{7, "30"}}, ""},
      {"VsL", "", kWarm, kDonor, {}, ""},
      // Favouring the donor replaces the datum but recomputes only on a true result.
      {"TeP", "A", kWarm, kDonor, {{2, "300"}}, ""},
      {"TeU",
       "A",
       kWarm,
       kDonor,
       {{2, "300"}, {5, "214"}, {11, "388"}},
       "Te = 30\nTe = 30; RH = 60\n"},
      {"RHH",
       "A",
       kWarm,
       kDonor,
       {{6, "55"}},
       "RH\nInstruction = H; Argument = \nError Processing Datum\n"},
      {"DPL", "A", kWarm, kDonor, {{5, "120"}}, ""},
      {"BPP", "A", kWarm, kDonor, {{3, "1015"}, {4, "R"}}, pd + "P\n"},
      {"PrM", "A", kWarm, kDonor, {{14, "1016"}, {16, "m2"}}, pd + "M\n"},
      // Wind: the wind chill is recomputed after every Wn group, whatever its result.
      {"WnU", "", kCold, kDonor, {{9, "60"}, {12, "-226"}}, ""},
      {"WnM", "", kCold, kDonor, {{12, "-218"}}, ""},
      {"TeU",
       "",
       kCold,
       kColdDonor,
       {{2, "-150"}, {5, "-177"}, {12, "-286"}},
       "Te = -15\nTe = -15; RH = 80\n"},
      // The humidity chain leaves the wind chill alone.
      {"RHU",
       "",
       kCold,
       kDonor,
       {{6, "55"}, {5, "-174"}},
       "RH\nInstruction = U; Argument = \nTe = -10; RH = 55\n"},
      // Chains: both groups recompute from the same values.
      {"TeU#RHU",
       "",
       kNoTemp,
       kMildDonor,
       {{2, "215"}, {5, "134"}, {11, "245"}},
       "Te = 21.5\nTe = 21.5; RH = 60\nRH\nInstruction = U; Argument = \nTe = 21.5; RH = 60\n"},
      // Below 20.0 degrees the humidex becomes missing.
      {"TeU",
       "",
       kNoTemp,
       with_fields(kMildDonor, {{2, "150"}}),
       {{2, "150"}, {5, "72"}, {11, "nil"}},
       "Te = 15\nTe = 15; RH = 60\n"},
      // A temperature that is missing, or not whole-number text, recomputes nothing.
      {"TeM", "", kNoTemp, with_fields(kMildDonor, {{2, "nil"}}), {}, ""},
      {"TeU", "", kNoTemp, with_fields(kMildDonor, {{2, "21.5"}}), {{2, "21.5"}}, ""},
      {"RHU", "", kNoTemp, kMildDonor, {}, "RH\nInstruction = U; Argument = \n"},
      {"DPU", "", kNoTemp, with_fields(kMildDonor, {{5, "nil"}}), {{5, "nil"}}, ""},
      // A label named twice is processed twice.
      {"TeA#TeA",
       "",
       kWarm,
       kDonor,
       {{2, "287"}, {5, "202"}, {11, "364"}},
       "A for Average\nSrcData = 250; DonorData = 300\nAveraging...\nSrcData = 275\n"
       "Te = 27.5\nTe = 27.5; RH = 60\n"
       "A for Average\nSrcData = 275; DonorData = 300\nAveraging...\nSrcData = 287\n"
       "Te = 28.7\nTe = 28.7; RH = 60\n"},
  };
  return rows;
}

}  // namespace vantora::system_test
