// The process job's cases as the system tests run them: observation lines and donor readings,
// and for each label, letter and preference what the job changes and traces. The tests of the
// job and of replaying its journal run the same cases.
#ifndef VANTORA_TESTS_PROCESS_FIXTURES_H
#define VANTORA_TESTS_PROCESS_FIXTURES_H

#include <map>
#include <string>
#include <vector>

namespace vantora::system_test {

// A warm source and a donor reading of the same date and time.
inline const std::string kWarm =
    "201901131200,\"Cloudy\",250,1012,F,nil,60,25,10,20,30,nil,nil,5,1013,4,m";
inline const std::string kDonor =
    "201901131200,\"Sunny\",300,1015,R,120,55,30,15,60,40,250,-120,2,1016,5,m2";
// A cold source (wind chill applies) and a cold donor.
inline const std::string kCold =
    "201901131200,\"Snow\",-100,1012,F,nil,80,25,10,50,30,nil,-999,5,1013,4,m";
inline const std::string kColdDonor =
    "201901131200,\"Snow\",-150,1010,S,-170,85,10,5,70,80,nil,-250,1,1011,0,m";
// A source without temperature, with a dew point and humidex of its own.
inline const std::string kNoTemp =
    "201901131200,\"Cloudy\",nil,1012,F,100,60,25,10,20,30,300,nil,5,1013,4,m";
inline const std::string kMildDonor =
    "201901131200,\"Sunny\",215,1015,R,120,60,30,15,60,40,250,-120,2,1016,5,m2";

// An observation line with some of its seventeen fields replaced, by their 0-based positions on
// the line (kLineOrder in record.h). The line must hold no comma in its condition.
std::string with_fields(const std::string& line, const std::map<int, std::string>& changes);

// The command line "-p [-pr pref] CTO YOW instructions".
std::vector<std::string> process_args(const std::string& instructions,
                                      const std::string& pref = "");

// One run of the process job: one observation of CTO (source), one reading in YOW's store
// (donor).
struct ProcessCase {
  std::string instructions;
  std::string pref;
  std::string source;
  std::string donor;
  std::map<int, std::string> changes;  // fields of the source that change
  std::string trace;                   // after the donor look-up
};

// Every label, letter and preference, with their chains and edge cases.
const std::vector<ProcessCase>& process_cases();

}  // namespace vantora::system_test

#endif  // VANTORA_TESTS_PROCESS_FIXTURES_H
