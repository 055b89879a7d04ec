/*
 * Joins both static libraries in one call: tovdatetime numbers the date and tovstring writes the
 * number as text.
 */
#include "stationdates.h"

#include "tovdatetime.h"
#include "tovstring.h"

std::string describe_day(int year, int month, int day) {
  return "day " + tovstring::N2S(tovdatetime::ABSDATE(static_cast<uint16_t>(year),
                                                      static_cast<uint16_t>(month),
                                                      static_cast<uint16_t>(day)));
}
