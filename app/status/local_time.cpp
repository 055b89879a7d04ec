#include "status/local_time.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "status/figures.h"

namespace vantora::status {

namespace {

bool local_parts(std::int64_t seconds, std::tm& parts) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  return ::localtime_r(&t, &parts) != nullptr;
}

}  // namespace

std::string time_zone_name() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr)
    return "/etc/localtime";
  const std::string zone = tz[0] == ':' ? tz + 1 : tz;
  return zone.empty() ? "UTC" : zone;
}

std::int64_t utc_offset_seconds(std::int64_t seconds) {
  std::tm parts{};
  return local_parts(seconds, parts) ? parts.tm_gmtoff : 0;
}

std::string rfc3339_text(std::int64_t seconds) {
  std::tm parts{};
  if (!local_parts(seconds, parts))
    return "";
  // A zone's offset of whole minutes, as RFC 3339 writes it; the local mean times of old dates
  // have seconds too, and are given in UTC instead.
  if (parts.tm_gmtoff % 60 != 0) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    if (::gmtime_r(&t, &parts) == nullptr)
      return "";
    parts.tm_gmtoff = 0;
  }
  char date[48];
  // Four digits of the year, whatever it is (strftime's %Y does not pad).
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  const long offset = parts.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  const auto two = [](long n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
  return std::string(date) + (offset < 0 ? "-" : "+") + two(minutes / 60 % 100) + ":" +
         two(minutes % 60);
}

bool local_seconds_of_wall(std::int64_t wall, std::int64_t& seconds) {
  const std::time_t t = static_cast<std::time_t>(wall);
  std::tm parts{};
  if (::gmtime_r(&t, &parts) == nullptr)
    return false;
  // The wall-clock fields, then the time they name in the process's zone (DST left to the zone);
  // -1 is also the answer for the second before the epoch.
  parts.tm_isdst = -1;
  const std::time_t local = std::mktime(&parts);
  if (local == static_cast<std::time_t>(-1) && wall != -1)
    return false;
  seconds = static_cast<std::int64_t>(local);
  return true;
}

bool local_date_seconds(const std::string& RDT, std::int64_t& seconds) {
  std::int64_t wall = 0;
  return wall_seconds(RDT, wall) && local_seconds_of_wall(wall, seconds);
}

}  // namespace vantora::status
