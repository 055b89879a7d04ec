// The quantities an observation derives from its measured data: dew point, humidex and the
// wind-chill index, all in whole tenths of a degree Celsius with INIL for a missing value.
//
// The formulas run in x87 extended precision (long double) where that matters for the last
// digit, and round to double where an intermediate is kept as one; results are rounded to the
// nearest integer, ties to even. A result that is not finite or does not fit 32 bits is INIL.
#ifndef VANTORA_APP_DERIVED_H
#define VANTORA_APP_DERIVED_H

#include <cstdint>
#include <string>

namespace vantora {

// The general number format of the trace lines: 15 significant digits in fixed notation, no
// trailing zeros, no decimal point for whole values: 21.5 -> "21.5", 20 -> "20", -0.3 -> "-0.3".
std::string general_number_text(double value);

// Sets DPV to the dew point in tenths from TE (degrees Celsius) and RH (per cent), e.g.
// (20.0, 50.0) -> 92. Always prints "Te = {TE}; RH = {RH}" first. A TE or RH of exactly -30000.0
// (missing) or a negative RH gives INIL.
void CALCDEWPOINT(double TE, double RH, int32_t& DPV);

// The humidex in tenths from the temperature T and dew point DP in tenths, never below T, e.g.
// (300, 200) -> 376. INIL below 20.0 degrees (T < 200) or for a missing DP.
int32_t CALCHUMIDEX(int32_t T, int32_t DP);

// The wind-chill index in tenths from the temperature T in tenths and the wind speed V as
// stored (km/h), e.g. (-100, 50) -> -218. INIL for a missing input, above 10.0 degrees, for a
// wind of 48 or less, and for an index above -5.0 degrees.
int32_t WINDCHILLINDEX(int32_t T, int32_t V);

}  // namespace vantora

#endif  // VANTORA_APP_DERIVED_H
