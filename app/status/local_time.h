// Times as the JSON and the metrics give them. The dates in the lines and the stores carry no
// zone: they are read as local dates in the process's time zone, which TZ sets (unset, the
// system's /etc/localtime; empty, UTC), and every report says which zone that was.
#ifndef VANTORA_APP_STATUS_LOCAL_TIME_H
#define VANTORA_APP_STATUS_LOCAL_TIME_H

#include <cstdint>
#include <string>

namespace vantora::status {

// The zone local dates are read in: TZ without a leading ':' ("Europe/Paris"), "UTC" where TZ
// is empty, "/etc/localtime" where it is unset.
std::string time_zone_name();

// The zone's offset from UTC at a time, in seconds east (3600 for +01:00).
std::int64_t utc_offset_seconds(std::int64_t seconds);

// A time in RFC 3339, local with its offset: "2019-07-14T12:26:40+02:00".
std::string rfc3339_text(std::int64_t seconds);

// A line's or a store's date, "2019-07-14 10:00", read as a local date: the Unix time it is, or
// false where the date cannot be read.
bool local_date_seconds(const std::string& RDT, std::int64_t& seconds);
// The same for a date already read as wall-clock seconds (wall_seconds).
bool local_seconds_of_wall(std::int64_t wall, std::int64_t& seconds);

}  // namespace vantora::status

#endif  // VANTORA_APP_STATUS_LOCAL_TIME_H
