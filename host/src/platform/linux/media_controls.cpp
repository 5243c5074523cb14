/*
 * Puts a player on the session bus and carries traffic both ways. Bus calls arrive in the static
 * GDBus callbacks, which turn them into button, seek, volume or raise requests for the attached
 * handlers. Reports from the player come in through update, which replaces the stored snapshot,
 * compares it with the previous one and signals what differs. Property reads are answered from
 * that same snapshot, so a request shows up on the bus only once the player has reported its
 * effect. Times are milliseconds inside and microseconds on the bus.
 */
#include "media_controls.h"

#include <unistd.h>

#include <cstring>
#include <utility>

#include "lib/track_path.h"
#include "mpris_xml.h"

namespace brennavox::platform {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// RequestName with DO_NOT_QUEUE: true when this connection now owns the name.
bool request_name(GDBusConnection* connection, const std::string& name) {
  // The call blocks for at most 2000 ms. A failed call and a name held by someone else both come
  // back as false, so the caller can simply try its next candidate.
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

// Every early return destroys the half-built object, so the destructor has to cope with whichever
// members are still null or zero. On failure the reason is left in the error argument.
std::unique_ptr<MediaControls> MediaControls::create(const std::string& display_name, const std::string& bus_name,
                                                     const std::string& desktop_entry, std::string& error) {
  std::unique_ptr<MediaControls> self(new MediaControls());
  self->identity_ = display_name;
  self->desktop_entry_ = desktop_entry;
  // Until a player reports a track, the title shown is the application's own name.
  self->shown_.title = display_name;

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
  static const GDBusInterfaceVTable vtable = {
      &MediaControls::on_method_call, &MediaControls::on_get_property, &MediaControls::on_set_property, {}};
  // The objects are exported before the name is requested, so a client that reacts to the name
  // appearing already finds the player there. The raw self pointer is the callbacks' data, which
  // is why the destructor must unregister both objects.
  self->root_id_ = g_dbus_connection_register_object(self->connection_, kObjectPath,
                                                     g_dbus_node_info_lookup_interface(self->node_, kRootInterface),
                                                     &vtable, self.get(), nullptr, &gerror);
  // An id of 0 means failure. The second registration is skipped after a failed first one, so
  // gerror still holds the first error when it is reported below.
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
  // With bus_name "brennavox" and process 4321 the fallback is
  // org.mpris.MediaPlayer2.brennavox.instance4321.
  const std::string instance = name + ".instance" + std::to_string(getpid());
  for (const std::string& candidate : {name, instance}) {
    if (request_name(self->connection_, candidate)) {
      self->owned_name_ = candidate;
      return self;
    }
  }
  error = "cannot own " + name;
  return nullptr;
}

MediaControls::~MediaControls() {
  if (connection_) {
    if (root_id_) g_dbus_connection_unregister_object(connection_, root_id_);
    if (player_id_) g_dbus_connection_unregister_object(connection_, player_id_);
    g_object_unref(connection_);
  }
  if (node_) g_dbus_node_info_unref(node_);
}

// Waits for a handler that is still running, so once this returns the old handlers are no longer
// in use. A handler must not call it: the mutex is not recursive and is held while handlers run.
void MediaControls::attach(Handlers handlers) {
  std::lock_guard lock(handler_mutex_);
  handlers_ = std::move(handlers);
}

void MediaControls::press(MediaButton button) {
  std::lock_guard lock(handler_mutex_);
  if (handlers_.button) handlers_.button(button);
}

void MediaControls::seek(const SeekTarget& target) {
  switch (target.kind) {
    case SeekTarget::Kind::Ignore: return;
    // press takes handler_mutex_ itself, so this case has to return before the lock below is
    // taken; locking first would deadlock.
    case SeekTarget::Kind::NextTrack: press(MediaButton::Next); return;
    case SeekTarget::Kind::Position: break;
  }
  std::lock_guard lock(handler_mutex_);
  if (handlers_.seek) handlers_.seek(target.position_ms);
}

void MediaControls::request_volume(double volume) {
  std::lock_guard lock(handler_mutex_);
  if (handlers_.volume) handlers_.volume(volume);
}

void MediaControls::raise() {
  std::lock_guard lock(handler_mutex_);
  if (handlers_.raise) handlers_.raise();
}

// Passes a copy of the current snapshot with the same source, so nothing but PlaybackStatus can
// differ and no Seeked follows.
void MediaControls::set_playback(PlaybackStatus status) { update(shown_, status, source_); }

void MediaControls::set_metadata(const std::string& title, const std::string& artist,
                                 const std::optional<std::string>& cover_url) {
  // Starts from the current snapshot so that track id, timeline, volume and capabilities carry
  // over; only Metadata can then be announced.
  MediaState::Snapshot reported = shown_;
  reported.title = title;
  reported.artist = artist;
  reported.cover_url = cover_url;
  update(std::move(reported), status_, source_);
}

void MediaControls::update(MediaState::Snapshot reported, PlaybackStatus status, const void* source) {
  // The new state is stored before anything is signalled, because emit_changed reads the values
  // back through on_get_property. The old snapshot is kept whole for the comparisons below.
  const MediaState::Snapshot before = std::exchange(shown_, std::move(reported));
  const MediaState::Snapshot& now = shown_;
  // exchange returns the previous source, so this is true when the report comes from the same
  // player as the last one.
  const bool same_source = std::exchange(source_, source) == source;
  std::vector<const char*> changed;
  // Of the timeline only the duration counts here, as it is the one part that metadata_variant
  // publishes. A moving position must not cause a Metadata change.
  if (now.track_id != before.track_id || now.title != before.title || now.artist != before.artist ||
      now.artists != before.artists || now.cover_url != before.cover_url ||
      now.timeline.duration_ms != before.timeline.duration_ms)
    changed.push_back("Metadata");
  if (status != status_) {
    status_ = status;
    changed.push_back("PlaybackStatus");
  }
  if (now.timeline.can_seek() != before.timeline.can_seek()) changed.push_back("CanSeek");
  if (now.volume != before.volume) changed.push_back("Volume");
  const MediaCapabilities &can = now.capabilities, &could = before.capabilities;
  if (can.can_play != could.can_play) changed.push_back("CanPlay");
  if (can.can_pause != could.can_pause) changed.push_back("CanPause");
  if (can.can_go_next != could.can_go_next) changed.push_back("CanGoNext");
  if (can.can_go_previous != could.can_go_previous) changed.push_back("CanGoPrevious");
  if (!changed.empty()) emit_changed(changed);
  // Position is never announced as a change (it changes all the time); a jump is. Another player's
  // clock counts its jumps apart: there only where it stands tells.
  const auto at = Timeline::Clock::now();
  // For one player a changed jump counter is enough, say 3 before and 4 now. After a switch of
  // players, both clocks are read at the same instant and is_jump compares the two positions.
  const bool jumped = same_source ? now.timeline.jumps != before.timeline.jumps
                                  : is_jump(before.timeline.position_at(at), now.timeline.position_at(at));
  if (jumped)
    g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                  g_variant_new("(x)", position_us()), nullptr);
}

// The position is worked out from the clock at the moment of asking: 61500 ms is returned as
// 61500000 µs.
std::int64_t MediaControls::position_us() const { return shown_.timeline.position_at(Timeline::Clock::now()) * 1000; }

GVariant* MediaControls::metadata_variant() const {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE("a{sv}"));
  // The same conversion is used to check SetPosition, so a client can send back the id it read
  // here and have it match.
  g_variant_builder_add(&b, "{sv}", "mpris:trackid",
                        g_variant_new_object_path(track_object_path(shown_.track_id).c_str()));
  g_variant_builder_add(&b, "{sv}", "xesam:title", g_variant_new_string(shown_.title.c_str()));
  // The names one by one when the player gave them; else its joined text as the one name.
  std::vector<const char*> artists;
  if (shown_.artists)
    for (const auto& name : *shown_.artists) artists.push_back(name.c_str());
  else if (!shown_.artist.empty())
    artists.push_back(shown_.artist.c_str());
  // The length is passed explicitly because the vector has no terminating null. With no artist
  // known the list is empty but the key is still present.
  g_variant_builder_add(&b, "{sv}", "xesam:artist",
                        g_variant_new_strv(artists.data(), static_cast<gssize>(artists.size())));
  // Cover and length are left out when unknown instead of being published as empty or zero. A
  // duration of 215000 ms becomes 215000000 µs.
  if (shown_.cover_url && !shown_.cover_url->empty())
    g_variant_builder_add(&b, "{sv}", "mpris:artUrl", g_variant_new_string(shown_.cover_url->c_str()));
  if (shown_.timeline.duration_ms)
    g_variant_builder_add(&b, "{sv}", "mpris:length", g_variant_new_int64(*shown_.timeline.duration_ms * 1000));
  return g_variant_builder_end(&b);
}

// Each name must be one that on_get_property answers for the player interface, since it returns
// null for others and a null value cannot go into the dictionary. Sharing that function keeps the
// signalled values equal to those a client would read.
void MediaControls::emit_changed(const std::vector<const char*>& properties) {
  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  for (const char* p : properties)
    g_variant_builder_add(&changed, "{sv}", p,
                          on_get_property(nullptr, nullptr, nullptr, kPlayerInterface, p, nullptr, this));
  // The null fills the list of invalidated properties with an empty array: every change carries
  // its new value.
  g_dbus_connection_emit_signal(connection_, nullptr, kObjectPath, "org.freedesktop.DBus.Properties",
                                "PropertiesChanged", g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr),
                                nullptr);
}

void MediaControls::on_method_call(GDBusConnection*, const char*, const char*, const char* interface,
                                   const char* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                                   gpointer data) {
  auto* self = static_cast<MediaControls*>(data);
  auto is = [&](const char* name) { return std::strcmp(method, name) == 0; };
  if (std::strcmp(interface, kPlayerInterface) == 0) {
    static constexpr std::pair<const char*, MediaButton> kButtons[] = {
        {"Play", MediaButton::Play}, {"Pause", MediaButton::Pause}, {"PlayPause", MediaButton::PlayPause},
        {"Stop", MediaButton::Stop}, {"Next", MediaButton::Next},   {"Previous", MediaButton::Previous},
    };
    // At most one entry matches. A button name matches neither Seek nor SetPosition, so control
    // then falls through to the reply at the end.
    for (const auto& [name, button] : kButtons)
      if (is(name)) self->press(button);
    if (is("Seek")) {
      gint64 offset_us = 0;
      g_variant_get(parameters, "(x)", &offset_us);
      // The offset is relative and may be negative: -5500000 µs becomes -5500 ms. relative_seek
      // resolves it against the current timeline, and its result may also be to ignore the request
      // or go to the next track.
      self->seek(relative_seek(self->shown_.timeline, Timeline::Clock::now(), offset_us / 1000));
    } else if (is("SetPosition")) {
      const char* track = nullptr;
      gint64 position_us = 0;
      // The & makes track a pointer into parameters, so it must not be freed or kept after the
      // call.
      g_variant_get(parameters, "(&ox)", &track, &position_us);
      // A request made for a track that is no longer the current one is stale.
      if (track_object_path(self->shown_.track_id) == track)
        self->seek(absolute_seek(self->shown_.timeline, position_us / 1000));
    }
  } else if (std::strcmp(interface, kRootInterface) == 0 && is("Raise")) {
    self->raise();
  }
  // Quit and OpenUri are advertised as unsupported (CanQuit false, no URI schemes) and do nothing.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

// Called by GDBus for reads and directly by emit_changed with null for the unused arguments, so it
// must not touch those. The variant returned belongs to the caller.
GVariant* MediaControls::on_get_property(GDBusConnection*, const char*, const char*, const char* interface,
                                         const char* property, GError**, gpointer data) {
  auto* self = static_cast<const MediaControls*>(data);
  auto is = [&](const char* name) { return std::strcmp(property, name) == 0; };
  if (std::strcmp(interface, kRootInterface) == 0) {
    if (is("CanRaise")) return g_variant_new_boolean(TRUE);
    if (is("CanQuit") || is("HasTrackList")) return g_variant_new_boolean(FALSE);
    if (is("Identity")) return g_variant_new_string(self->identity_.c_str());
    if (is("DesktopEntry")) return g_variant_new_string(self->desktop_entry_.c_str());
    if (is("SupportedUriSchemes") || is("SupportedMimeTypes")) return g_variant_new_strv(nullptr, 0);
    return nullptr;
  }
  if (is("PlaybackStatus")) return g_variant_new_string(status_text(self->status_));
  if (is("Metadata")) return self->metadata_variant();
  // Equal minimum and maximum tell clients that the playback speed is fixed.
  if (is("Rate") || is("MinimumRate") || is("MaximumRate")) return g_variant_new_double(1.0);
  if (is("Volume")) return g_variant_new_double(self->shown_.volume);
  if (is("Position")) return g_variant_new_int64(self->position_us());
  const MediaCapabilities& can = self->shown_.capabilities;
  if (is("CanPlay")) return g_variant_new_boolean(can.can_play);
  if (is("CanPause")) return g_variant_new_boolean(can.can_pause);
  if (is("CanGoNext")) return g_variant_new_boolean(can.can_go_next);
  if (is("CanGoPrevious")) return g_variant_new_boolean(can.can_go_previous);
  // MPRIS: CanControl never changes; the buttons above say what works now.
  if (is("CanControl")) return g_variant_new_boolean(TRUE);
  if (is("CanSeek")) return g_variant_new_boolean(self->shown_.timeline.can_seek());
  return nullptr;
}

// The player sets the volume and reports it back; the property changes with that report.
gboolean MediaControls::on_set_property(GDBusConnection*, const char*, const char*, const char* interface,
                                        const char* property, GVariant* value, GError** error, gpointer data) {
  auto* self = static_cast<MediaControls*>(data);
  // Volume is the one writable property; a write to another one gets an error reply.
  if (std::strcmp(interface, kPlayerInterface) != 0 || std::strcmp(property, "Volume") != 0) {
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "%s is read-only", property);
    return FALSE;
  }
  // When requested_volume yields no value the write still succeeds but nothing is passed on.
  if (auto volume = requested_volume(g_variant_get_double(value))) self->request_volume(*volume);
  return TRUE;
}

}  // namespace brennavox::platform
