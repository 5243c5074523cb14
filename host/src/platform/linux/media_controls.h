// The system media controls on Linux: an MPRIS 2 player on the session bus.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/commands.h"

namespace brennavox::platform {

enum class PlaybackStatus { Stopped, Paused, Playing };

class MediaControls {
 public:
  using ButtonHandler = std::function<void(MediaButton)>;

  // Connects to the session bus and claims org.mpris.MediaPlayer2.<bus_name> (or a per-process
  // instance name when another window already owns it). nullptr with error set when impossible.
  static std::unique_ptr<MediaControls> create(const std::string& display_name, const std::string& bus_name,
                                               const std::string& desktop_entry, std::string& error);
  ~MediaControls();

  void attach(ButtonHandler handler);
  void set_playback(PlaybackStatus status);
  void set_metadata(const std::string& title, const std::string& artist,
                    const std::optional<std::string>& cover_url);
  // Both at once, announced in one PropertiesChanged signal.
  void update(const std::string& title, const std::string& artist, const std::optional<std::string>& cover_url,
              PlaybackStatus status);
  const std::string& owned_name() const { return owned_name_; }

 private:
  MediaControls() = default;
  static void on_method_call(GDBusConnection*, const char*, const char*, const char* interface, const char* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char* interface,
                                   const char* property, GError**, gpointer self);
  GVariant* metadata_variant() const;
  void emit_changed(const std::vector<const char*>& properties);
  void press(MediaButton button);

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* node_ = nullptr;
  guint root_id_ = 0;
  guint player_id_ = 0;
  std::string identity_;
  std::string desktop_entry_;
  std::string owned_name_;

  std::mutex handler_mutex_;  // presses are handled one at a time, in order
  ButtonHandler handler_;

  PlaybackStatus status_ = PlaybackStatus::Paused;
  std::string title_;
  std::string artist_;
  std::optional<std::string> cover_url_;
};

}  // namespace brennavox::platform
