// CTOD on arbitrary date texts and separators, compared with its steps written out over the
// library's own ATOI and ABSDATE wherever the result is defined (a separator within the first 99
// characters and a month from 1 to 12); elsewhere it must only be deterministic and clean.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "tovdatetime.h"
#include "tovstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  // The first byte picks the separator: mostly the default '-', sometimes any byte.
  const char separator = data[0] < 0xC0 ? '-' : static_cast<char>(data[0] - 0xC0 + '!');
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  tovdatetime::DATESEP = separator;
  const int32_t day = tovdatetime::CTOD(text);
  FUZZ_CHECK(tovdatetime::CTOD(text) == day);
  tovdatetime::PTD_INIT();

  const std::size_t at = text.find(separator);
  if (at == std::string::npos || at + 1 >= 100)
    return 0;
  uint16_t year = static_cast<uint16_t>(tovstring::ATOI(text.substr(0, at)));
  if (year < 1800) {
    if (year >= 100) {
      FUZZ_CHECK(day == 1);
      return 0;
    }
    year = static_cast<uint16_t>(year + (year < 70 ? 2000 : 1900));
  }
  const std::string rest = text.substr(at + 1);
  const uint16_t month = static_cast<uint16_t>(tovstring::ATOI(rest.substr(0, 2)));
  const uint16_t day_of_month =
      static_cast<uint16_t>(tovstring::ATOI(rest.size() > 3 ? rest.substr(3, 2) : ""));
  if (month >= 1 && month <= 12)
    FUZZ_CHECK(day == tovdatetime::ABSDATE(year, month, day_of_month));
  return 0;
}
