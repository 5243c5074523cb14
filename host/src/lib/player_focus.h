// Which window's player the system's media controls follow when one process has several windows,
// each with a player of its own. A window opening its listening pages restores its player paused and
// reports it; that must not take the media keys away from the window that plays. So only a window's
// own play makes it the target: the controls show its reports and the media keys go to it, also
// once it pauses. Without a target (nothing played yet, or the target is gone) the controls show
// the latest report of a window still there, and the keys go to the window the user used last.
#pragma once

#include <vector>

namespace brennavox {

class PlayerFocus {
 public:
  using Window = const void*;

  // `window` reported; `plays` when the report says its playback runs. True when the controls are
  // to show this window's report.
  bool report(Window window, bool plays);
  // The window closed, or its page died.
  void gone(Window window);

  // The window whose reports the controls show: the target, else the latest reporter; or none.
  Window shown() const { return target_ ? target_ : reporters_.empty() ? nullptr : reporters_.back(); }
  // Where the media keys go; none means the window the user used last.
  Window target() const { return target_; }

 private:
  Window target_ = nullptr;
  std::vector<Window> reporters_;  // each window that has reported, the latest last
};

}  // namespace brennavox
