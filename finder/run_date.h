// The date every entry of a run carries: the day after today, as MM/DD/YY.
#pragma once

#include <chrono>
#include <string>

namespace dz {

std::string RunDateAfter(std::chrono::year_month_day today);
// From the host's local date.
std::string RunDateForToday();

}  // namespace dz
