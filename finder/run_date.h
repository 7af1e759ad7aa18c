// The date every entry of a run carries: the day after today, as MM/DD/YY.
#pragma once

#include <chrono>
#include <string>

namespace dz {

std::string RunDateAfter(std::chrono::year_month_day today);
// From the host's local date.
std::string RunDateForToday();

// With TZ unset the C library looks at /etc/localtime again at every local
// time conversion (the archive readers make several per archive). Names that
// same zone file in TZ, so it is read once for the run; a TZ already set
// is left as it is.
void ReadTimeZoneOnce();

}  // namespace dz
