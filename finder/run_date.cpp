/*
 * Turns the host's local date into the next day's text through PictureD1; the zone setup comes
 * first, since localtime_r need not call tzset itself.
 */
#include "finder/run_date.h"

#include <cstdlib>
#include <ctime>

#include "services/text/fixed_text.h"

namespace dz {

std::string RunDateAfter(std::chrono::year_month_day today) {
  // Day arithmetic on sys_days carries over month and year ends: 2023-12-31 becomes 2024-01-01.
  std::chrono::year_month_day tomorrow{std::chrono::sys_days{today} + std::chrono::days{1}};
  return PictureD1(static_cast<int>(tomorrow.year()), static_cast<int>(unsigned{tomorrow.month()}),
                   static_cast<int>(unsigned{tomorrow.day()}));
}

std::string RunDateForToday() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0.
  return RunDateAfter(
      std::chrono::year_month_day{std::chrono::year{local.tm_year + 1900},
                                  std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)},
                                  std::chrono::day{static_cast<unsigned>(local.tm_mday)}});
}

void ReadTimeZoneOnce() {
  if (std::getenv("TZ") == nullptr) ::setenv("TZ", ":/etc/localtime", 0);
  ::tzset();
}

}  // namespace dz
