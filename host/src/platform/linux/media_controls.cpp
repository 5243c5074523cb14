#include "media_controls.h"

#include <unistd.h>

#include <cstring>

#include "mpris_xml.h"

namespace brennavox::platform {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";
constexpr const char* kTrackId = "/com/brennavox/app/track/current";

// RequestName with DO_NOT_QUEUE: true when this connection now owns the name.
bool request_name(GDBusConnection* connection, const std::string& name) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  guint32 result = 0;
  g_variant_get(reply, "(u)", &result);
  g_variant_unref(reply);
  return result == 1 || result == 4;  // primary owner, or already owner
}

const char* status_text(PlaybackStatus s) {
  switch (s) {
    case PlaybackStatus::Playing: return "Playing";
    case PlaybackStatus::Paused: return "Paused";
    case PlaybackStatus::Stopped: return "Stopped";
  }
  return "Stopped";
}

}  // namespace

std::unique_ptr<MediaControls> MediaControls::create(const std::string& display_name, const std::string& bus_name,
                                                     const std::string& desktop_entry, std::string& error) {
  std::unique_ptr<MediaControls> self(new MediaControls());
  self->identity_ = display_name;
  self->desktop_entry_ = desktop_entry;
  self->title_ = display_name;

  GError* gerror = nullptr;
  self->connection_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &gerror);
  if (!self->connection_) {
    error = gerror ? gerror->message : "no session bus";
    g_clear_error(&gerror);
    return nullptr;
  }
  self->node_ = g_dbus_node_info_new_for_xml(kMprisXml, &gerror);
  if (!self->node_) {
    error = gerror ? gerror->message : "bad introspection data";
    g_clear_error(&gerror);
    return nullptr;
  }
  static const GDBusInterfaceVTable vtable = {&MediaControls::on_method_call, &MediaControls::on_get_property,
                                              nullptr, {}};
  self->root_id_ = g_dbus_connection_register_object(self->connection_, kObjectPath,
                                                     g_dbus_node_info_lookup_interface(self->node_, kRootInterface),
                                                     &vtable, self.get(), nullptr, &gerror);
  if (self->root_id_)
    self->player_id_ = g_dbus_connection_register_object(
        self->connection_, kObjectPath, g_dbus_node_info_lookup_interface(self->node_, kPlayerInterface), &vtable,
        self.get(), nullptr, &gerror);
  if (!self->root_id_ || !self->player_id_) {
    error = gerror ? gerror->message : "cannot export the player";
    g_clear_error(&gerror);
    return nullptr;
  }

  // A second window of the application gets its own instance name, as MPRIS allows.
  const std::string name = "org.mpris.MediaPlayer2." + bus_name;
  const std::string instance = name + ".instance" + std::to_string(getpid());
  if (request_name(self->connection_, name)) {
    self->owned_name_ = name;
  } else if (request_name(self->connection_, instance)) {
    self->owned_name_ = instance;
  } else {
    error = "cannot own " + name;
    return nullptr;
  }
  return self;
}

MediaControls::~MediaControls() {
  if (connection_) {
    if (root_id_) g_dbus_connection_unregister_object(connection_, root_id_);
    if (player_id_) g_dbus_connection_unregister_object(connection_, player_id_);
    g_object_unref(connection_);
  }
  if (node_) g_dbus_node_info_unref(node_);
}

void MediaControls::attach(ButtonHandler handler) {
  std::lock_guard lock(handler_mutex_);
  handler_ = std::move(handler);
}

void MediaControls::press(MediaButton button) {
  std::lock_guard lock(handler_mutex_);
  if (handler_) handler_(button);
}

void MediaControls::set_playback(PlaybackStatus status) { update(title_, artist_, cover_url_, status); }

void MediaControls::set_metadata(const std::string& title, const std::string& artist,
                                 const std::optional<std::string>& cover_url) {
  update(title, artist, cover_url, status_);
}

void MediaControls::update(const std::string& title, const std::string& artist,
                           const std::optional<std::string>& cover_url, PlaybackStatus status) {
  std::vector<const char*> changed;
  if (title != title_ || artist != artist_ || cover_url != cover_url_) {
    title_ = title;
    artist_ = artist;
    cover_url_ = cover_url;
    changed.push_back("Metadata");
  }
  if (status != status_) {
    status_ = status;
    changed.push_back("PlaybackStatus");
  }
  if (!changed.empty()) emit_changed(changed);
}

GVariant* MediaControls::metadata_variant() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&b, "{sv}", "mpris:trackid", g_variant_new_object_path(kTrackId));
  g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(title_.c_str()));
  const char* artists[] = {artist_.c_str(), nullptr};
  g_variant_builder_add(&b, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
  if (cover_url_ && !cover_url_->empty())
    g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(cover_url_->c_str()));
  return g_variant_builder_end(&b);
}

void MediaControls::emit_changed(const std::vector<const char*>& properties) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  for (const char* p : properties)
    g_variant_builder_add(&changed, "{sv}", p, on_get_property(nullptr, nullptr, nullptr, kPlayerInterface, p, nullptr, this));
  g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged",
                                g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
}

void MediaControls::on_method_call(GDBusConnection*, const char*, const char*, const char* interface,
                                   const char* method, GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<MediaControls*>(data);
  if (std::strcmp(interface, kPlayerInterface) == 0) {
    static constexpr std::pair<const char*, MediaButton> kButtons[] = {
        {"Play", MediaButton::Play},   {"Pause", MediaButton::Pause},       {"PlayPause", MediaButton::PlayPause},
        {"Stop", MediaButton::Stop},   {"Next", MediaButton::Next},         {"Previous", MediaButton::Previous},
        {"Seek", MediaButton::Seek},   {"SetPosition", MediaButton::SetPosition},
    };
    for (const auto& [name, button] : kButtons)
      if (std::strcmp(method, name) == 0) self->press(button);
  }
  // Raise, Quit and OpenUri are advertised as unsupported (CanRaise/CanQuit false) and do nothing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* MediaControls::on_get_property(GDBusConnection*, const char*, const char*, const char* interface,
                                         const char* property, GError**, gpointer data) {
  auto* self = static_cast<const MediaControls*>(data);
  auto is = [&](const char* name) { return std::strcmp(property, name) == 0; };
  if (std::strcmp(interface, kRootInterface) == 0) {
    if (is("CanQuit") || is("CanRaise") || is("HasTrackList")) return g_variant_new_boolean(FALSE);
    if (is("Identity")) return g_variant_new_string(self->identity_.c_str());
    if (is("DesktopEntry")) return g_variant_new_string(self->desktop_entry_.c_str());
    if (is("SupportedUriSchemes") || is("SupportedMimeTypes")) return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }
  if (is("PlaybackStatus")) return g_variant_new_string(status_text(self->status_));
  if (is("Metadata")) return self->metadata_variant();
  if (is("Rate") || is("MinimumRate") || is("MaximumRate") || is("Volume")) return g_variant_new_double(1.0);
  if (is("Position")) return g_variant_new_int64(0);
  if (is("CanGoNext") || is("CanGoPrevious") || is("CanPlay") || is("CanPause") || is("CanControl"))
    return g_variant_new_boolean(TRUE);
  if (is("CanSeek")) return g_variant_new_boolean(FALSE);
  return nullptr;
}

}  // namespace brennavox::platform
