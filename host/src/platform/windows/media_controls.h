// The system media transport controls of a window (the media keys and the system's media overlay),
// through ISystemMediaTransportControlsInterop::GetForWindow.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "com.h"
#include "lib/commands.h"
#include "lib/window_set.h"
#include "smtc_abi.h"

namespace brennavox::platform {

class MediaControls final : public MediaDisplay {
 public:
  // Requests of the user through the controls; they arrive on a thread of the system's.
  struct Handlers {
    std::function<void(MediaButton)> button;
    std::function<void(std::int64_t position_ms)> seek;
  };

  // nullptr with error set when the controls cannot be had for the window (no Windows Runtime, the
  // class not registered, as under wine).
  static std::unique_ptr<MediaControls> create(HWND window, std::string& error);

  void attach(Handlers handlers);
  void set_playback(PlaybackStatus status);
  void set_metadata(const std::string& title, const std::string& artist);
  void update(MediaState::Snapshot reported, PlaybackStatus status, const void* source) override;

 private:
  MediaControls() = default;
  ComPtr<smtc::IControls> controls_;
  Handlers handlers_;
};

}  // namespace brennavox::platform
