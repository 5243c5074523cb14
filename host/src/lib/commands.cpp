/*
 * Executes the commands that the page sends as JSON and prepares the values for events that go
 * back to it. run_command_message parses the text, run_command picks the handler from a table, and
 * the handler decodes its arguments, updates the shared MediaState and emits an event with the
 * accepted values. Handlers decode everything before they touch the state, so a rejected call
 * changes nothing and emits nothing. The functions at the end serve the other direction, mapping
 * media buttons, seeks and volume requests to what the page receives.
 */
#include "lib/commands.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace brennavox {

using nlohmann::json;

namespace {

// For example: invalid argument `volume` for command `set_volume`: missing required key.
std::string arg_error(std::string_view command, std::string_view arg, std::string_view problem) {
  return "invalid argument `" + std::string(arg) + "` for command `" + std::string(command) +
         "`: " + std::string(problem);
}

// Each decoder returns the value or sets error naming the argument and the command.
std::optional<std::string> required_string(const json& args, std::string_view cmd, const char* name,
                                           std::string& error) {
  auto it = args.find(name);
  if (it == args.end()) {
    error = arg_error(cmd, name, "missing required key");
    return std::nullopt;
  }
  // A null value is present but not a string, so it fails here with "got null" rather than as a
  // missing key.
  if (!it->is_string()) {
    error = arg_error(cmd, name, std::string("expected a string, got ") + it->type_name());
    return std::nullopt;
  }
  return it->get<std::string>();
}

// An empty result means failure, while a contained false is a valid answer. Callers must test the
// optional itself before they read the value.
std::optional<bool> required_bool(const json& args, std::string_view cmd, const char* name, std::string& error) {
  auto it = args.find(name);
  if (it == args.end()) {
    error = arg_error(cmd, name, "missing required key");
    return std::nullopt;
  }
  if (!it->is_boolean()) {
    error = arg_error(cmd, name, std::string("expected a boolean, got ") + it->type_name());
    return std::nullopt;
  }
  return it->get<bool>();
}

// Absent and null both mean "no value"; anything else must be a string.
bool optional_string(const json& args, std::string_view cmd, const char* name, std::optional<std::string>& out,
                     std::string& error) {
  // The value goes through `out` because an empty optional is a valid result here; the return
  // value alone tells success from failure.
  auto it = args.find(name);
  if (it == args.end() || it->is_null()) {
    out.reset();
    return true;
  }
  if (!it->is_string()) {
    error = arg_error(cmd, name, std::string("expected a string or null, got ") + it->type_name());
    return false;
  }
  out = it->get<std::string>();
  return true;
}

// A finite number of at least 0 (whole milliseconds after rounding). Absent and null leave `out`
// empty when `required` is false.
bool milliseconds(const json& args, std::string_view cmd, const char* name, bool required,
                  std::optional<std::int64_t>& out, std::string& error) {
  // `out` is cleared first, so it never keeps an older value after a failure or an absent key.
  auto it = args.find(name);
  out.reset();
  // A null for a required argument gets past this test and is rejected below as a wrong type.
  if (it == args.end() || (!required && it->is_null())) {
    if (required) error = arg_error(cmd, name, "missing required key");
    return !required;
  }
  // -1 stands for "not a number" and fails the range check below, so wrong types and negative
  // numbers share one error path. The message then shows the type name for the former and the
  // value itself for the latter.
  const double value = it->is_number() ? it->get<double>() : -1;
  // Nine quadrillion milliseconds would be a track of three hundred thousand years.
  if (!std::isfinite(value) || value < 0 || value > 9e15) {
    error = arg_error(cmd, name,
                      std::string("expected a non-negative number of milliseconds, got ") +
                          (it->is_number() ? it->dump() : it->type_name()));
    return false;
  }
  // The range check must come before the rounding: it keeps the result within 64 bits, and it
  // rejects -0.4, which would otherwise round to 0. 1234.5 becomes 1235.
  out = std::llround(value);
  return true;
}

// Absent and null both mean "no list"; anything else must be a list of strings.
bool optional_strings(const json& args, std::string_view cmd, const char* name,
                      std::optional<std::vector<std::string>>& out, std::string& error) {
  auto it = args.find(name);
  out.reset();
  if (it == args.end() || it->is_null()) return true;
  // An empty array passes, since all_of holds for no elements. It yields a present but empty list,
  // which stays distinct from null.
  const bool strings =
      it->is_array() && std::all_of(it->begin(), it->end(), [](const json& v) { return v.is_string(); });
  if (!strings) {
    error = arg_error(cmd, name,
                      std::string("expected a list of strings or null, got ") +
                          (it->is_array() ? "a list with other values" : it->type_name()));
    return false;
  }
  out = it->get<std::vector<std::string>>();
  return true;
}

// An empty result can mean either "not given" or "wrong type", so callers have to check `ok`
// before they use it.
std::optional<bool> optional_bool(const json& args, std::string_view cmd, const char* name, bool& ok,
                                  std::string& error) {
  auto it = args.find(name);
  ok = true;
  if (it == args.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) {
    ok = false;
    error = arg_error(cmd, name, std::string("expected a boolean or null, got ") + it->type_name());
    return std::nullopt;
  }
  return it->get<bool>();
}

// Leaves `plays` at its default of false, so a failed call never claims that playback runs.
CommandResult failure(std::string message) { return {false, nullptr, std::move(message)}; }

CommandResult update_media_metadata(const json& args, MediaState& state, EventSink& events) {
  constexpr std::string_view cmd = "update_media_metadata";
  std::string error;
  // Decoding stops at the first bad argument, and its error is the one reported. No setter may
  // move up among these checks, or a call rejected later would leave the state half updated.
  auto title = required_string(args, cmd, "title", error);
  if (!title) return failure(error);
  auto artist = required_string(args, cmd, "artist", error);
  if (!artist) return failure(error);
  std::optional<std::vector<std::string>> artists;
  if (!optional_strings(args, cmd, "artists", artists, error)) return failure(error);
  std::optional<std::string> track;
  if (!optional_string(args, cmd, "trackId", track, error)) return failure(error);
  std::optional<std::string> cover;
  if (!optional_string(args, cmd, "coverUrl", cover, error)) return failure(error);
  auto playing = required_bool(args, cmd, "isPlaying", error);
  if (!playing) return failure(error);
  std::optional<std::int64_t> duration;
  if (!milliseconds(args, cmd, "durationMs", false, duration, error)) return failure(error);

  // The state gets an empty string for a missing track id, whereas the event below carries null
  // for it.
  state.set_track_id(track.value_or(""));
  state.set_title(*title);
  state.set_artist(*artist);
  state.set_artists(artists);
  state.set_cover_url(cover);
  state.set_playing(*playing);
  state.set_duration_ms(duration);

  // Optional values that were not given are sent as explicit nulls, so the payload has the same
  // seven keys every time. The duration is the rounded one, not the number the page sent.
  events.emit("media-metadata-updated", json{{"trackId", track ? json(*track) : json(nullptr)},
                                             {"title", *title},
                                             {"artist", *artist},
                                             {"artists", artists ? json(*artists) : json(nullptr)},
                                             {"coverUrl", cover ? json(*cover) : json(nullptr)},
                                             {"isPlaying", *playing},
                                             {"durationMs", duration ? json(*duration) : json(nullptr)}});
  return {true, nullptr, {}};
}

CommandResult set_playback_state(const json& args, MediaState& state, EventSink& events) {
  std::string error;
  auto playing = required_bool(args, "set_playback_state", "isPlaying", error);
  if (!playing) return failure(error);
  state.set_playing(*playing);
  events.emit("playback-state-changed", json{{"isPlaying", *playing}});
  // The last field passes the flag on as `plays`: a start sets it, a pause leaves it false.
  return {true, nullptr, {}, *playing};
}

// Where the page's player stands now (a load, a seek, a start or a pause); the position clock runs
// on from there while playing.
CommandResult set_playback_position(const json& args, MediaState& state, EventSink& events) {
  constexpr std::string_view cmd = "set_playback_position";
  std::string error;
  std::optional<std::int64_t> position;
  if (!milliseconds(args, cmd, "positionMs", true, position, error)) return failure(error);
  // isPlaying may be left out here. Then the stored playing flag stays as it is, the event carries
  // null and `plays` is false, even if the state already counts as playing.
  bool ok = true;
  const auto playing = optional_bool(args, cmd, "isPlaying", ok, error);
  if (!ok) return failure(error);

  state.report_position(*position);
  // Tests whether the flag was given, not its value; a given false must reach the state as well.
  if (playing) state.set_playing(*playing);
  events.emit("playback-position-changed",
              json{{"positionMs", *position}, {"isPlaying", playing ? json(*playing) : json(nullptr)}});
  return {true, nullptr, {}, playing.value_or(false)};
}

CommandResult set_volume(const json& args, MediaState& state, EventSink& events) {
  constexpr std::string_view cmd = "set_volume";
  auto it = args.find("volume");
  if (it == args.end()) return failure(arg_error(cmd, "volume", "missing required key"));
  // NaN marks a value that is not a number, so that the range check below handles it too.
  const double volume = it->is_number() ? it->get<double>() : NAN;
  // Written as a negated range because comparisons with NaN are false: `volume < 0 || volume > 1`
  // would let NaN through. Both 0 and 1 are accepted, 1.5 is refused.
  if (!(volume >= 0 && volume <= 1))
    return failure(arg_error(
        cmd, "volume",
        std::string("expected a number from 0 to 1, got ") + (it->is_number() ? it->dump() : it->type_name())));
  state.set_volume(volume);
  events.emit("volume-changed", json{{"volume", volume}});
  return {true, nullptr, {}};
}

// What the player can do now: the system's controls offer only that.
CommandResult set_media_capabilities(const json& args, MediaState& state, EventSink& events) {
  constexpr std::string_view cmd = "set_media_capabilities";
  std::string error;
  std::optional<bool> values[4];
  // The order of the names ties each flag to its position in the set_capabilities call below.
  // Reordering one without the other would swap capabilities without any error.
  const char* const names[4] = {"canPlay", "canPause", "canGoNext", "canGoPrevious"};
  for (int i = 0; i < 4; ++i)
    if (!(values[i] = required_bool(args, cmd, names[i], error))) return failure(error);
  state.set_capabilities({*values[0], *values[1], *values[2], *values[3]});
  json payload = json::object();
  for (int i = 0; i < 4; ++i) payload[names[i]] = *values[i];
  events.emit("media-capabilities-changed", payload);
  return {true, nullptr, {}};
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  // Reading the bytes as unsigned and comparing with ASCII ranges rejects any non-ASCII character,
  // whatever the locale. "smtc-play" passes; "smtc play" fails at the space.
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

CommandResult run_command(std::string_view name, const json& args, MediaState& state, EventSink& events) {
  using Handler = CommandResult (*)(const json&, MediaState&, EventSink&);
  // A new command needs a row here and a handler with this signature. Names are compared exactly,
  // including case.
  static constexpr std::pair<std::string_view, Handler> kCommands[] = {
      {"update_media_metadata", update_media_metadata},   {"set_playback_state", set_playback_state},
      {"set_playback_position", set_playback_position},   {"set_volume", set_volume},
      {"set_media_capabilities", set_media_capabilities},
  };
  for (const auto& [command, handler] : kCommands) {
    if (command != name) continue;
    // Checked once for all handlers, which look up their keys without testing the type of `args`.
    // As the name is matched first, an unknown command is reported as not found even if its
    // arguments are malformed too.
    if (!args.is_object())
      return failure("invalid arguments for command `" + std::string(name) + "`: expected a JSON object");
    return handler(args, state, events);
  }
  return failure("command `" + std::string(name) + "` not found");
}

CommandResult run_command_message(std::string_view message, MediaState& state, EventSink& events) {
  // With exceptions off, invalid JSON comes back as a discarded value, which the next line turns
  // into an ordinary failure.
  json request = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) return failure("malformed bridge request");
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return failure("malformed bridge request: no command name");
  auto args = request.find("args");
  const json empty = json::object();
  // Absent or null args become an empty object, so a handler with required arguments reports the
  // first one missing instead of a wrong argument type.
  return run_command(cmd->get<std::string>(), args == request.end() || args->is_null() ? empty : *args, state, events);
}

const char* event_for_button(MediaButton button) {
  switch (button) {
    case MediaButton::Play: return "smtc-play";
    case MediaButton::Pause: return "smtc-pause";
    case MediaButton::PlayPause: return "smtc-toggle";
    case MediaButton::Stop: return "smtc-stop";
    case MediaButton::Next: return "smtc-next";
    case MediaButton::Previous: return "smtc-prev";
  }
  // Reached only for a value outside the enumerators. The switch has no default, which lets
  // compilers warn when a new button lacks a case.
  return nullptr;
}

json seek_payload(std::int64_t position_ms) { return json{{"positionMs", position_ms}}; }

// NaN has to be sorted out first, since clamp would hand it back unchanged. Other values are
// pulled into range rather than refused: 1.3 gives 1.0, and -0.2 gives 0.0.
std::optional<double> requested_volume(double volume) {
  if (std::isnan(volume)) return std::nullopt;
  return std::clamp(volume, 0.0, 1.0);
}

}  // namespace brennavox
