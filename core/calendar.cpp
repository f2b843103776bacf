#include "core/calendar.h"

std::string UtcText(std::time_t t, const char* format) {
  const std::tm utc = UtcTime(t);
  char text[64];
  return std::strftime(text, sizeof text, format, &utc) ? text : "";
}
