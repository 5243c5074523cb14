// The engine-neutral half of a window shell: the open windows, whose player the system's media
// controls follow, where media-key requests go, the crash budget, the decisions on new windows and
// redirects, and the fan-out of command events. Each backend's window fills the small interface
// below; the backend keeps only what its engine and toolkit do.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/commands.h"
#include "lib/media_state.h"
#include "lib/navigation.h"
#include "lib/player_focus.h"
#include "lib/rate_budget.h"

namespace brennavox {

enum class PlaybackStatus { Stopped, Paused, Playing };

// One application window, as the shared half sees it.
class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  // Hands an event ({event, payload} for the page's listeners) to the window's page.
  virtual void deliver(const std::string& event, const std::string& payload_json) = 0;
  virtual void load(const std::string& uri) = 0;
  virtual void present() = 0;

  MediaState media;  // what the window's page last reported about its player
  std::string start_uri;
  // A page whose process keeps dying is loaded again this often at most; then it is left alone.
  RateBudget crash_reloads{3, std::chrono::minutes(1)};
};

// What of the system's media controls the shared half drives.
class MediaDisplay {
 public:
  virtual ~MediaDisplay() = default;
  // Everything a player reported, with the status; `source` names the player's window.
  virtual void update(MediaState::Snapshot reported, PlaybackStatus status, const void* source) = 0;
};

class WindowSet final : public EventSink {
 public:
  // `dispatch` runs a function on the UI thread (at once when called there is fine); `active` names
  // the window the user used last, or nullptr.
  WindowSet(std::function<void(std::function<void()>)> dispatch, std::function<ShellWindow*()> active)
      : dispatch_(std::move(dispatch)), active_(std::move(active)) {}

  void add(ShellWindow* window) { windows_.push_back(window); }
  // The window closed: its player is gone, and so is the window.
  void remove(ShellWindow* window);
  const std::vector<ShellWindow*>& windows() const { return windows_; }

  void set_controls(MediaDisplay* controls) { controls_ = controls; }

  // Every window's page gets command events (on the UI thread).
  void emit(std::string_view event, const nlohmann::json& payload) override;

  // The window's page reported its playback (`plays`: it runs); the controls mirror the report when
  // that window is the one they show.
  void reported(ShellWindow* window, bool plays);

  // The window's page process died (`why`: "crashed", "exceeded its memory limit"): its player is
  // gone. True when the page is to be loaded again; false once it has died too often in a minute.
  // Both are logged.
  bool page_died(ShellWindow* window, std::string_view why);

  // Where requests of the media controls go: the window whose own play made it the target, else the
  // one the user used last.
  ShellWindow* player_window() const;
  // The window whose track the controls show, else the one used last (the controls' Raise).
  ShellWindow* shown_window() const;
  // Requests of the media controls, from any thread: delivered on the UI thread to player_window().
  void deliver_to_player(std::string event, const nlohmann::json& payload);
  void seek_player(std::int64_t position_ms);

 private:
  ShellWindow* open(PlayerFocus::Window which) const;
  void mirror(ShellWindow& window);
  void player_gone(ShellWindow* window);

  std::function<void(std::function<void()>)> dispatch_;
  std::function<ShellWindow*()> active_;
  std::vector<ShellWindow*> windows_;
  PlayerFocus focus_;
  MediaDisplay* controls_ = nullptr;
};

// A request for a new window (target _blank, window.open): app pages open in another window of the
// app, web pages the main frame may not show go to the system browser, and nothing happens unless the
// user asked. `verdict` is classify_navigation's for the target as the window's page.
enum class NewWindow { Nothing, AppWindow, SystemBrowser };
NewWindow new_window_for(std::string_view target, bool by_user, Navigation verdict, const AppOrigin& origin);

// A redirect of the window's own page back to the app (the sign-in's return) that the engine would
// refuse across schemes and that the window follows itself: true when it is one.
bool is_redirect_back_to_app(bool is_redirect, std::string_view target, std::string_view current,
                             const AppOrigin& origin);

}  // namespace brennavox
