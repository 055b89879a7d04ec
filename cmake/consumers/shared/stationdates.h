// A shared library's interface that hides the static libraries it is built from.
#ifndef STATIONDATES_H
#define STATIONDATES_H

#include <string>

// "day N", N the date's day number: made by tovdatetime, written by tovstring.
__attribute__((visibility("default"))) std::string describe_day(int year, int month, int day);

#endif  // STATIONDATES_H
