/*
 * Keeps the open windows and connects their players with the system's media controls. Page reports
 * come in through reported, which asks the focus whether the controls should change; requests from
 * the controls go out through deliver_to_player and seek_player, which pick the window only once
 * they run on the UI thread. Windows are held as plain pointers that the set does not own, so each
 * must be removed before it is destroyed.
 */
#include "lib/window_set.h"

#include <algorithm>

#include "lib/log.h"

namespace brennavox {

void WindowSet::remove(ShellWindow* window) {
  // Comes first, while the window is still listed and its media can be read; erasing alone would
  // not tell the focus.
  player_gone(window);
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
}

void WindowSet::emit(std::string_view event, const nlohmann::json& payload) {
  if (!is_valid_event_name(event)) {
    log::warning("dropped an event with an invalid name");
    return;
  }
  // Windows come and go on the UI thread only, so the list is walked there.
  dispatch_([this, name = std::string(event), body = payload.dump()] {
    for (ShellWindow* w : windows_) w->deliver(name, body);
  });
}

// Turns a window the focus remembers into one that can be used: only a pointer found in the list
// is returned, and `which` itself is not dereferenced.
ShellWindow* WindowSet::open(PlayerFocus::Window which) const {
  for (ShellWindow* w : windows_)
    if (w == which) return w;
  return nullptr;
}

void WindowSet::mirror(ShellWindow& window) {
  if (!controls_) return;
  const auto s = window.media.snapshot();
  controls_->update(s, s.playing ? PlaybackStatus::Playing : PlaybackStatus::Paused, &window);
}

void WindowSet::reported(ShellWindow* window, bool plays) {
  if (focus_.report(window, plays)) mirror(*window);
}

// Whatever the window played has stopped, and the page that comes next has reported nothing. When
// the controls showed it they show the latest report of another window, or this player stopped.
void WindowSet::player_gone(ShellWindow* window) {
  // Read before gone(), which may change what the focus shows.
  const bool shown = focus_.shown() == window;
  focus_.gone(window);
  if (shown && controls_) {
    if (ShellWindow* next = open(focus_.shown())) {
      mirror(*next);
    } else {
      // The position stops where playback had got to.
      window->media.set_playing(false);
      window->media.set_capabilities({});
      controls_->update(window->media.snapshot(), PlaybackStatus::Stopped, nullptr);
    }
  }
  // Comes last, because the stopped display above is built from this state.
  window->media.reset();
}

bool WindowSet::page_died(ShellWindow* window, std::string_view why) {
  player_gone(window);
  if (!window->crash_reloads.take(RateBudget::Clock::now())) {
    log::warning(std::string("the page's web process ").append(why).append(" again; not loading it again"));
    return false;
  }
  log::warning(std::string("the page's web process ").append(why).append("; loading the client again"));
  return true;
}

ShellWindow* WindowSet::player_window() const {
  if (ShellWindow* target = open(focus_.target())) return target;
  if (ShellWindow* active = active_ ? active_() : nullptr) return active;
  return windows_.empty() ? nullptr : windows_.front();
}

ShellWindow* WindowSet::shown_window() const {
  if (ShellWindow* shown = open(focus_.shown())) return shown;
  if (ShellWindow* active = active_ ? active_() : nullptr) return active;
  return windows_.empty() ? nullptr : windows_.front();
}

void WindowSet::deliver_to_player(std::string event, const nlohmann::json& payload) {
  // The text is built now and owned by the task, which may run after the caller's payload is gone.
  dispatch_([this, name = std::move(event), body = payload.dump()] {
    if (ShellWindow* w = player_window()) w->deliver(name, body);
  });
}

void WindowSet::seek_player(std::int64_t position_ms) {
  dispatch_([this, position_ms] {
    ShellWindow* w = player_window();
    if (!w) return;
    // Recorded before the page hears of the seek, so that the report answering it finds the
    // request in place.
    w->media.expect_seek(position_ms);
    w->deliver(kSeekEvent, seek_payload(position_ms).dump());
  });
}

NewWindow new_window_for(std::string_view target, bool by_user, Navigation verdict, const AppOrigin& origin) {
  if (!by_user || target.empty()) return NewWindow::Nothing;
  // Tested before the verdict, so a Refuse does not keep an app page from opening.
  if (is_app_origin(target, origin)) return NewWindow::AppWindow;
  return verdict == Navigation::Refuse ? NewWindow::Nothing : NewWindow::SystemBrowser;
}

bool is_redirect_back_to_app(bool is_redirect, std::string_view target, std::string_view current,
                             const AppOrigin& origin) {
  return is_redirect && is_app_origin(target, origin) && current == target;
}

}  // namespace brennavox
