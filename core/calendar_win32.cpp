#include <time.h>

#include "core/calendar.h"

std::tm UtcTime(std::time_t t) {
  std::tm utc{};
  gmtime_s(&utc, &t);
  return utc;
}
