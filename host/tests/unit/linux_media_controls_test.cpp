// The MPRIS player as a client on the session bus sees it. Runs under dbus-run-session: the player
// and the test's own client connection share a private bus, and the player's calls are answered
// while the test iterates the main loop, as the window's loop would.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "lib/media_state.h"
#include "platform/linux/media_controls.h"

using brennavox::MediaButton;
using brennavox::MediaState;
using brennavox::PlaybackStatus;
using brennavox::platform::MediaControls;

namespace {

constexpr const char* kPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayer = "org.mpris.MediaPlayer2.Player";

struct Signal {
  std::string member;
  GVariant* body;  // owned
};

// A second connection to the bus, as playerctl would be: calls the player and records its signals.
class Client {
 public:
  explicit Client(std::string name) : name_(std::move(name)) {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    subscription_ = g_dbus_connection_signal_subscribe(
        connection_, nullptr, nullptr, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* member, GVariant* body, gpointer self) {
          static_cast<Client*>(self)->signals_.push_back({member, g_variant_ref(body)});
        },
        this, nullptr);
  }
  ~Client() {
    drop();
    g_dbus_connection_signal_unsubscribe(connection_, subscription_);
    g_object_unref(connection_);
  }

  // The answer of a call to the player, the main loop running meanwhile; nullptr for an error.
  GVariant* call(const char* interface, const char* method, GVariant* args) {
    struct Pending {
      GVariant* reply = nullptr;
      bool done = false;
    } pending;
    g_dbus_connection_call(
        connection_, name_.c_str(), kPath, interface, method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<Pending*>(data);
          p->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
          p->done = true;
        },
        &pending);
    while (!pending.done) g_main_context_iteration(nullptr, TRUE);
    return pending.reply;
  }
  // A property's value (owned), nullptr when the player does not answer it.
  GVariant* get(const char* interface, const char* property) {
    GVariant* reply = call("org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", interface, property));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    return value;
  }
  bool flag(const char* property, const char* interface = kPlayer) {
    GVariant* v = get(interface, property);
    EXPECT_NE(v, nullptr) << property;
    const bool out = v && g_variant_get_boolean(v);
    if (v) g_variant_unref(v);
    return out;
  }
  GVariant* metadata(const char* key) {
    GVariant* all = get(kPlayer, "Metadata");
    GVariant* v = all ? g_variant_lookup_value(all, key, nullptr) : nullptr;
    if (all) g_variant_unref(all);
    return v;
  }
  std::string track_id() {
    GVariant* v = metadata("mpris:trackid");
    std::string out = v ? g_variant_get_string(v, nullptr) : "";
    if (v) g_variant_unref(v);
    return out;
  }

  // Signals that arrived. A call to the player first: its connection sends in order, so every
  // signal it emitted before has reached us before the answer.
  const std::vector<Signal>& signals() {
    GVariant* identity = get("org.mpris.MediaPlayer2", "Identity");
    if (identity) g_variant_unref(identity);
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return signals_;
  }
  // Forgets every signal so far.
  void clear() {
    signals();
    drop();
  }
  // The property names of the PropertiesChanged signals received, one list per signal.
  std::vector<std::vector<std::string>> changes() {
    std::vector<std::vector<std::string>> out;
    for (const auto& s : signals()) {
      if (s.member != "PropertiesChanged") continue;
      GVariant* changed = g_variant_get_child_value(s.body, 1);
      std::vector<std::string> names;
      GVariantIter it;
      g_variant_iter_init(&it, changed);
      const char* key = nullptr;
      GVariant* value = nullptr;
      while (g_variant_iter_next(&it, "{&sv}", &key, &value)) {
        names.emplace_back(key);
        g_variant_unref(value);
      }
      g_variant_unref(changed);
      out.push_back(std::move(names));
    }
    return out;
  }
  std::vector<gint64> seeked() {
    std::vector<gint64> out;
    for (const auto& s : signals()) {
      if (s.member != "Seeked") continue;
      gint64 position = 0;
      g_variant_get(s.body, "(x)", &position);
      out.push_back(position);
    }
    return out;
  }

 private:
  void drop() {
    for (auto& s : signals_) g_variant_unref(s.body);
    signals_.clear();
  }

  std::string name_;
  GDBusConnection* connection_ = nullptr;
  guint subscription_ = 0;
  std::vector<Signal> signals_;
};

// What reached the window through the player's handlers.
struct Requests {
  std::vector<MediaButton> buttons;
  std::vector<std::int64_t> seeks;
  int raises = 0;
};

class MediaControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!g_getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus (run under dbus-run-session)";
    std::string error;
    controls = MediaControls::create("Brennavox", "brennavoxtest", "com.brennavox.app", error);
    ASSERT_TRUE(controls) << error;
    controls->attach({
        .button = [this](MediaButton b) { requests.buttons.push_back(b); },
        .seek = [this](std::int64_t ms) { requests.seeks.push_back(ms); },
        .volume = {},
        .raise = [this] { ++requests.raises; },
    });
    client = std::make_unique<Client>(controls->owned_name());
  }
  void TearDown() override {
    client.reset();
    controls.reset();
  }

  // A player's report, shown as it would be.
  void show(const MediaState& state, const void* source) {
    controls->update(state.snapshot(), state.playing() ? PlaybackStatus::Playing : PlaybackStatus::Paused, source);
  }

  std::unique_ptr<MediaControls> controls;
  std::unique_ptr<Client> client;
  Requests requests;
};

std::vector<std::string> strings(GVariant* v) {
  std::vector<std::string> out;
  if (!v) return out;
  gsize n = 0;
  const gchar** all = g_variant_get_strv(v, &n);
  out.assign(all, all + n);
  g_free(all);
  g_variant_unref(v);
  return out;
}

}  // namespace

TEST_F(MediaControlsTest, NothingCanBeDoneBeforeThePlayerSaysSoButTheWindowCanBeRaised) {
  for (const char* p : {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious"}) EXPECT_FALSE(client->flag(p)) << p;
  EXPECT_TRUE(client->flag("CanControl"));
  EXPECT_TRUE(client->flag("CanRaise", "org.mpris.MediaPlayer2"));
}

TEST_F(MediaControlsTest, ASmallJumpOfThePositionIsAnnouncedAsSeeked) {
  MediaState state;
  state.set_duration_ms(180000);
  state.report_position(10000);
  state.set_playing(true);
  show(state, &state);
  client->clear();
  // Half a second on at once, as `playerctl position 0.5+` asks.
  state.report_position(state.timeline().position_at(MediaState::Clock::now()) + 500);
  show(state, &state);
  const auto seeked = client->seeked();
  ASSERT_EQ(seeked.size(), 1u);
  EXPECT_NEAR(seeked[0], 10'500'000, 200'000);
  // A start or a pause where the clock has playback is no seek.
  client->clear();
  state.report_position(state.timeline().position_at(MediaState::Clock::now()) + 40);
  state.set_playing(false);
  show(state, &state);
  EXPECT_TRUE(client->seeked().empty());
}

TEST_F(MediaControlsTest, ThePlayersOwnPlayIsTheOnlyJumpWhenTheControlsMoveToAnotherPlayer) {
  MediaState a, b;
  a.set_duration_ms(180000);
  a.report_position(60000);
  show(a, &a);
  // Another player paused where this one stands, its clock with jumps of its own: no seek.
  b.set_duration_ms(180000);
  b.report_position(60000);
  b.report_position(60000);
  client->clear();
  show(b, &b);
  EXPECT_TRUE(client->seeked().empty());
  // One at another place: the position the controls show jumped.
  MediaState c;
  c.set_duration_ms(180000);
  c.report_position(5000);
  show(c, &c);
  const auto seeked = client->seeked();
  ASSERT_EQ(seeked.size(), 1u);
  EXPECT_EQ(seeked[0], 5'000'000);
}

TEST_F(MediaControlsTest, EachTrackHasAPathOfItsOwnAndItsArtistsOneByOne) {
  MediaState state;
  EXPECT_EQ(client->track_id(), "/org/mpris/MediaPlayer2/TrackList/NoTrack");
  state.set_track_id("al01-t/3_x");
  state.set_title("Song");
  state.set_artist("Ann, Bo");
  state.set_artists(std::vector<std::string>{"Ann", "Bo"});
  show(state, &state);
  EXPECT_EQ(client->track_id(), "/com/brennavox/app/track/al01_2dt_2f3_5fx");
  EXPECT_EQ(strings(client->metadata("xesam:artist")), (std::vector<std::string>{"Ann", "Bo"}));
  // A player that gives only the joined text: that as the one name; no artist at all: none.
  state.set_track_id("al01-t4");
  state.set_artists(std::nullopt);
  show(state, &state);
  EXPECT_EQ(client->track_id(), "/com/brennavox/app/track/al01_2dt4");
  EXPECT_EQ(strings(client->metadata("xesam:artist")), (std::vector<std::string>{"Ann, Bo"}));
  state.set_artist("");
  show(state, &state);
  EXPECT_EQ(strings(client->metadata("xesam:artist")), (std::vector<std::string>{}));
}

TEST_F(MediaControlsTest, SetPositionSeeksOnlyTheCurrentTrack) {
  MediaState state;
  state.set_track_id("t1");
  state.set_duration_ms(180000);
  show(state, &state);
  state.set_track_id("t2");
  show(state, &state);
  auto set_position = [&](const char* path, gint64 us) {
    GVariant* reply = client->call(kPlayer, "SetPosition", g_variant_new("(ox)", path, us));
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
  };
  set_position("/com/brennavox/app/track/t1", 30'000'000);  // stale: the track before
  set_position("/org/mpris/MediaPlayer2/TrackList/NoTrack", 40'000'000);
  set_position("/com/brennavox/app/track/t2", 50'000'000);
  EXPECT_EQ(requests.seeks, (std::vector<std::int64_t>{50000}));
}

TEST_F(MediaControlsTest, WhatThePlayerCanDoIsAnsweredAndItsChangesAnnouncedTogether) {
  MediaState state;
  state.set_title("Song");
  state.set_capabilities({.can_play = true, .can_pause = false, .can_go_next = true, .can_go_previous = false});
  client->clear();
  show(state, &state);
  using Names = std::vector<std::string>;
  EXPECT_EQ(client->changes(), (std::vector<Names>{{"Metadata", "CanPlay", "CanGoNext"}}));
  EXPECT_TRUE(client->flag("CanPlay"));
  EXPECT_FALSE(client->flag("CanPause"));
  EXPECT_TRUE(client->flag("CanGoNext"));
  EXPECT_FALSE(client->flag("CanGoPrevious"));
  // Playing at the end of the queue: it can pause, not go on.
  client->clear();
  state.set_playing(true);
  state.set_capabilities({.can_play = false, .can_pause = true, .can_go_next = false, .can_go_previous = true});
  show(state, &state);
  EXPECT_EQ(client->changes(),
            (std::vector<Names>{{"PlaybackStatus", "CanPlay", "CanPause", "CanGoNext", "CanGoPrevious"}}));
  // Nothing changed, nothing announced.
  client->clear();
  show(state, &state);
  EXPECT_TRUE(client->changes().empty());
  EXPECT_TRUE(client->flag("CanControl"));
}

TEST_F(MediaControlsTest, RaiseAsksForTheWindow) {
  GVariant* reply = client->call("org.mpris.MediaPlayer2", "Raise", nullptr);
  ASSERT_NE(reply, nullptr);
  g_variant_unref(reply);
  EXPECT_EQ(requests.raises, 1);
}
