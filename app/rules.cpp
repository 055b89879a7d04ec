#include "rules.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "globals.h"
#include "trace.h"

namespace vantora {

namespace {

constexpr std::string_view kMissing = "nil";

// What the instruction step does to the source value.
enum class Effect { kNothing, kCopy, kAverage };

// The instruction step of both forms, for the first (tested) fields. Sets R as the row says.
Effect choose_effect(const std::string& SRC, const std::string& DONOR,
                     const std::string& INSTRUCTION, const std::string& ARGUMENT, bool& R) {
  R = false;
  int32_t src = 0;
  int32_t donor = 0;
  int32_t argument = 0;
  if (INSTRUCTION == "M") {
    if (SRC != kMissing)
      return Effect::kNothing;
    R = true;
    return Effect::kCopy;
  }
  if (INSTRUCTION == "U") {
    R = true;
    return Effect::kCopy;
  }
  if (INSTRUCTION == "H" || INSTRUCTION == "L") {
    if (!whole_number(DONOR, donor))
      return Effect::kNothing;
    if (!whole_number(SRC, src))
      return Effect::kCopy;  // filling a missing source is no win: R stays false
    R = INSTRUCTION == "H" ? donor > src : donor < src;
    return R ? Effect::kCopy : Effect::kNothing;
  }
  if (INSTRUCTION == "E" || INSTRUCTION == "G" || INSTRUCTION == "S") {
    if (!whole_number(SRC, src) || !whole_number(DONOR, donor) || !whole_number(ARGUMENT, argument))
      return Effect::kNothing;
    if (INSTRUCTION == "E")
      R = src == argument;
    else if (INSTRUCTION == "G")
      R = src > argument;
    else
      R = src < argument;
    return R ? Effect::kCopy : Effect::kNothing;
  }
  if (INSTRUCTION == "A") {
    print_line("A for Average");
    if (!whole_number(SRC, src) || !whole_number(DONOR, donor))
      return Effect::kNothing;
    R = true;
    return Effect::kAverage;
  }
  return Effect::kNothing;  // P, and any letter the scanner would not let through
}

// The truncated mean of two whole-number texts that whole_number accepts, as plain decimal text.
std::string average_text(const std::string& SRC, const std::string& DONOR) {
  int32_t src = 0;
  int32_t donor = 0;
  whole_number(SRC, src);
  whole_number(DONOR, donor);
  // The 64-bit sum cannot overflow, and its half always fits 32 bits again.
  const int64_t mean = (static_cast<int64_t>(src) + donor) / 2;
  return std::to_string(mean);
}

}  // namespace

bool whole_number(const std::string& text, int32_t& value) {
  std::string_view digits = text;
  // std::from_chars takes a "-" but no "+"; a "+" is taken here, and no sign may follow it.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-'))
      return false;
  }
  int32_t read = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, read);
  if (error != std::errc() || stop != end)
    return false;
  value = read;
  return true;
}

bool PROCESSDATUM(std::string& SRCDATA, const std::string& DONORDATA,
                  const std::string& INSTRUCTION, const std::string& ARGUMENT) {
  if (!FAVOURORIGINAL)
    SRCDATA = DONORDATA;
  bool R = false;
  switch (choose_effect(SRCDATA, DONORDATA, INSTRUCTION, ARGUMENT, R)) {
    case Effect::kNothing:
      break;
    case Effect::kCopy:
      SRCDATA = DONORDATA;
      break;
    case Effect::kAverage:
      print_line({"SrcData = ", SRCDATA, "; DonorData = ", DONORDATA});
      print_line("Averaging...");
      SRCDATA = average_text(SRCDATA, DONORDATA);
      print_line({"SrcData = ", SRCDATA});
      break;
  }
  return R;
}

void PROCESSDATUM(std::string& SRCDATA1, std::string& SRCDATA2, const std::string& DONORDATA1,
                  const std::string& DONORDATA2, const std::string& INSTRUCTION,
                  const std::string& ARGUMENT) {
  print_line({"ProcessDatum(); Instruction = ", INSTRUCTION});
  if (!FAVOURORIGINAL) {
    SRCDATA1 = DONORDATA1;
    SRCDATA2 = DONORDATA2;
  }
  bool R = false;
  switch (choose_effect(SRCDATA1, DONORDATA1, INSTRUCTION, ARGUMENT, R)) {
    case Effect::kNothing:
      break;
    case Effect::kCopy:
      SRCDATA1 = DONORDATA1;
      SRCDATA2 = DONORDATA2;
      break;
    case Effect::kAverage:
      print_line("Averaging...");
      SRCDATA1 = average_text(SRCDATA1, DONORDATA1);
      break;
  }
}

}  // namespace vantora
