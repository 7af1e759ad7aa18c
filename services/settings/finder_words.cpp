/*
 * Reports GONE when its settings-file value, after TrimRight, is over 81 characters; exactly 81
 * still fits.
 */
#include "services/settings/finder_words.h"

#include "services/text/fixed_text.h"

namespace dz {

std::vector<std::string> OverlongFinderWords(const StartupValues& values) {
  std::vector<std::string> overlong;
  if (TrimRight(values.FromSettings("GONE")).size() > kGoneWidth) overlong.push_back("GONE");
  return overlong;
}

}  // namespace dz
