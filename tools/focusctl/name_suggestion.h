// "did you mean ...?" for a word that names nothing focusctl knows.
#pragma once

#include <string>
#include <vector>

namespace focus::ctl {

// The known name closest to `word` (the same letters without dashes or
// underscores, or at most two edits away); empty when none is that close.
std::string closest_name(const std::string& word, const std::vector<std::string>& names);

}  // namespace focus::ctl
