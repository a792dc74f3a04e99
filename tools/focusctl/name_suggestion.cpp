/*
 * Suggests the known name closest to a mistyped word. A name that equals the word once dashes and
 * underscores are dropped wins outright; otherwise the name with the fewest edits wins, if it is
 * at most two edits away. On a tie the name earlier in the list is kept.
 */
#include "name_suggestion.h"

#include <algorithm>

namespace focus::ctl {

namespace {

// Edits (insert, delete, replace, swap neighbours) from one name to another.
std::size_t edit_distance(const std::string& a, const std::string& b) {
  // Optimal string alignment: d[i][j] is the edits from the first i letters of a to the first j of
  // b. "laser-of" to "laser-off" is 1, and "lsaer" to "laser" is also 1 through the swap.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// "singlefocus", "single_focus": the name people meant is "single-focus".
std::string without_dashes(std::string text) {
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '-' || c == '_'; }),
             text.end());
  return text;
}

}  // namespace

std::string closest_name(const std::string& word, const std::vector<std::string>& names) {
  std::string best;
  // Because the comparison is strict, only a distance of 0, 1 or 2 replaces the empty result, and
  // the first name at the best distance stays.
  std::size_t best_distance = 3;  // more edits than two: no suggestion
  for (const std::string& name : names) {
    const std::size_t distance = without_dashes(name) == without_dashes(word) ? 0 : edit_distance(word, name);
    if (distance < best_distance) {
      best_distance = distance;
      best = name;
    }
  }
  return best;
}

}  // namespace focus::ctl
