// DOS find-first wildcard matching on 8.3 names.
#pragma once

#include <string_view>

namespace dz {

// Names and masks are padded to 8 + 3; "*" fills the rest of the base or the
// extension with "?"; "?" matches any character, padding included; "*." matches
// names without extension; case is ignored; trailing blanks of the mask are ignored.
bool MatchesMask(std::string_view name, std::string_view mask);

}  // namespace dz
