#include "lib/commands.h"

#include <optional>

namespace brennavox {

using nlohmann::json;

namespace {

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
  if (!it->is_string()) {
    error = arg_error(cmd, name, std::string("expected a string, got ") + it->type_name());
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::optional<bool> required_bool(const json& args, std::string_view cmd, const char* name,
                                  std::string& error) {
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
bool optional_string(const json& args, std::string_view cmd, const char* name,
                     std::optional<std::string>& out, std::string& error) {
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

CommandResult failure(std::string message) { return {false, nullptr, std::move(message)}; }

CommandResult update_media_metadata(const json& args, MediaState& state, EventSink& events) {
  constexpr std::string_view cmd = "update_media_metadata";
  std::string error;
  auto title = required_string(args, cmd, "title", error);
  if (!title) return failure(error);
  auto artist = required_string(args, cmd, "artist", error);
  if (!artist) return failure(error);
  std::optional<std::string> cover;
  if (!optional_string(args, cmd, "coverUrl", cover, error)) return failure(error);
  auto playing = required_bool(args, cmd, "isPlaying", error);
  if (!playing) return failure(error);

  state.set_title(*title);
  state.set_artist(*artist);
  state.set_cover_url(cover);
  state.set_playing(*playing);

  events.emit("media-metadata-updated", json{{"title", *title},
                                             {"artist", *artist},
                                             {"coverUrl", cover ? json(*cover) : json(nullptr)},
                                             {"isPlaying", *playing}});
  return {true, nullptr, {}};
}

CommandResult set_playback_state(const json& args, MediaState& state, EventSink& events) {
  std::string error;
  auto playing = required_bool(args, "set_playback_state", "isPlaying", error);
  if (!playing) return failure(error);
  state.set_playing(*playing);
  events.emit("playback-state-changed", json{{"isPlaying", *playing}});
  return {true, nullptr, {}};
}

}  // namespace

bool is_valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

CommandResult run_command(std::string_view name, const json& args, MediaState& state, EventSink& events) {
  using Handler = CommandResult (*)(const json&, MediaState&, EventSink&);
  static constexpr std::pair<std::string_view, Handler> kCommands[] = {
      {"update_media_metadata", update_media_metadata},
      {"set_playback_state", set_playback_state},
  };
  for (const auto& [command, handler] : kCommands) {
    if (command != name) continue;
    if (!args.is_object())
      return failure("invalid arguments for command `" + std::string(name) + "`: expected a JSON object");
    return handler(args, state, events);
  }
  return failure("command `" + std::string(name) + "` not found");
}

CommandResult run_command_message(std::string_view message, MediaState& state, EventSink& events) {
  json request = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (request.is_discarded() || !request.is_object()) return failure("malformed bridge request");
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) return failure("malformed bridge request: no command name");
  auto args = request.find("args");
  const json empty = json::object();
  return run_command(cmd->get<std::string>(), args == request.end() || args->is_null() ? empty : *args,
                     state, events);
}

const char* event_for_button(MediaButton button) {
  switch (button) {
    case MediaButton::Play: return "smtc-play";
    case MediaButton::Pause: return "smtc-pause";
    case MediaButton::PlayPause: return "smtc-toggle";
    case MediaButton::Stop: return "smtc-stop";
    case MediaButton::Next: return "smtc-next";
    case MediaButton::Previous: return "smtc-prev";
    case MediaButton::Seek:
    case MediaButton::SetPosition: return nullptr;
  }
  return nullptr;
}

}  // namespace brennavox
