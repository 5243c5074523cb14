// The system media controls on Linux: an MPRIS 2 player on the session bus.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/commands.h"
#include "lib/media_state.h"
#include "lib/window_set.h"

namespace brennavox::platform {

class MediaControls final : public MediaDisplay {
 public:
  // What the user asks of the player through the controls: a button, a position within the track
  // (relative seeks arrive here already resolved against the track), a volume from 0 to 1, the
  // player's window brought forward.
  struct Handlers {
    std::function<void(MediaButton)> button;
    std::function<void(std::int64_t position_ms)> seek;
    std::function<void(double volume)> volume;
    std::function<void()> raise;
  };

  // Connects to the session bus and claims org.mpris.MediaPlayer2.<bus_name> (or a per-process
  // instance name when another window already owns it). nullptr with error set when impossible.
  static std::unique_ptr<MediaControls> create(const std::string& display_name, const std::string& bus_name,
                                               const std::string& desktop_entry, std::string& error);
  ~MediaControls() override;

  void attach(Handlers handlers);
  void set_playback(PlaybackStatus status);
  void set_metadata(const std::string& title, const std::string& artist, const std::optional<std::string>& cover_url);
  // Everything a player reported (track, length, position clock, volume, what it can do) with the
  // status, the changes announced in one PropertiesChanged signal; a position that jumped is
  // announced by Seeked. `source` names the player (its window): the controls may move from one
  // player to another, whose clocks have nothing to do with each other.
  void update(MediaState::Snapshot reported, PlaybackStatus status, const void* source) override;
  const std::string& owned_name() const { return owned_name_; }

 private:
  MediaControls() = default;
  static void on_method_call(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char* interface,
                                   const char* property, GError**, gpointer self);
  static gboolean on_set_property(GDBusConnection*, const char*, const char*, const char* interface,
                                  const char* property, GVariant* value, GError**, gpointer self);
  GVariant* metadata_variant() const;
  std::int64_t position_us() const;
  void emit_changed(const std::vector<const char*>& properties);
  void press(MediaButton button);
  void seek(const SeekTarget& target);
  void request_volume(double volume);
  void raise();

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint root_id_ = 0;
  guint player_id_ = 0;
  std::string identity_;
  std::string desktop_entry_;
  std::string owned_name_;

  std::mutex handler_mutex_;  // requests are handled one at a time, in order
  Handlers handlers_;

  PlaybackStatus status_ = PlaybackStatus::Paused;
  MediaState::Snapshot shown_;
  const void* source_ = nullptr;
};

}  // namespace brennavox::platform
