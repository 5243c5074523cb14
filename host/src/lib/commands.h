// The command table the page reaches through the bridge, and the events the host emits.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "lib/media_state.h"

namespace brennavox {

// Event names may only use letters, digits, "-", "/", ":" and "_".
bool is_valid_event_name(std::string_view name);

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
};

struct CommandResult {
  bool ok = false;
  nlohmann::json value;  // null on success for every command
  std::string error;     // set when !ok
  // The call said that playback runs (a start, or a position while playing): the calling page
  // plays, and may take the media controls over from another window's player.
  bool plays = false;
};

// Runs a named command to completion: decode, store, emit, then the caller replies. A malformed
// call stores nothing and emits nothing.
CommandResult run_command(std::string_view name, const nlohmann::json& args, MediaState& state, EventSink& events);

// A request as the page's bridge sends it: {"cmd": "...", "args": {...}} in JSON text.
CommandResult run_command_message(std::string_view message, MediaState& state, EventSink& events);

// Media-control button presses mapped to event names.
enum class MediaButton { Play, Pause, PlayPause, Stop, Next, Previous };
const char* event_for_button(MediaButton button);

// Requests of the system's controls that carry a value: the page's player seeks to {positionMs}
// or sets its volume to {volume} (0 to 1), and then reports where it stands as usual.
inline constexpr const char* kSeekEvent = "smtc-seek";
inline constexpr const char* kVolumeEvent = "smtc-volume";
nlohmann::json seek_payload(std::int64_t position_ms);
// The volume a request asks for, within 0 to 1; nothing for a value that is not a number.
std::optional<double> requested_volume(double volume);

}  // namespace brennavox
