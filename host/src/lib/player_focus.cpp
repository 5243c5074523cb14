/*
 * Keeps each reporter once, ordered by latest report, so losing the target falls back to the
 * newest one left.
 */
#include "lib/player_focus.h"

namespace brennavox {

bool PlayerFocus::report(Window window, bool plays) {
  std::erase(reporters_, window);
  reporters_.push_back(window);
  if (plays) target_ = window;
  return shown() == window;
}

void PlayerFocus::gone(Window window) {
  if (target_ == window) target_ = nullptr;
  std::erase(reporters_, window);
}

}  // namespace brennavox
