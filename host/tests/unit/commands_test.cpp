#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lib/commands.h"

using brennavox::MediaState;
using brennavox::run_command;
using nlohmann::json;

namespace {

struct Recorder : brennavox::EventSink {
  std::vector<std::pair<std::string, json>> events;
  void emit(std::string_view e, const json& p) override { events.emplace_back(std::string(e), p); }
};

}  // namespace

TEST(Commands, UpdateMediaMetadataStoresAndEmitsTheValues) {
  MediaState state;
  Recorder rec;
  auto r = run_command("update_media_metadata",
                       json{{"title", "Song"}, {"artist", "Band"}, {"coverUrl", "http://x/c.png"}, {"isPlaying", true},
                            {"extra", 1}},
                       state, rec);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(state.title(), "Song");
  EXPECT_EQ(state.artist(), "Band");
  EXPECT_EQ(state.cover_url(), "http://x/c.png");
  EXPECT_TRUE(state.playing());
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].first, "media-metadata-updated");
  EXPECT_EQ(rec.events[0].second,
            (json{{"title", "Song"}, {"artist", "Band"}, {"coverUrl", "http://x/c.png"}, {"isPlaying", true}}));
}

TEST(Commands, CoverUrlNullOrAbsentClearsTheCover) {
  for (json args : {json{{"title", "T"}, {"artist", ""}, {"coverUrl", nullptr}, {"isPlaying", false}},
                    json{{"title", "T"}, {"artist", ""}, {"isPlaying", false}}}) {
    MediaState state;
    state.set_cover_url("http://old");
    Recorder rec;
    ASSERT_TRUE(run_command("update_media_metadata", args, state, rec).ok);
    EXPECT_FALSE(state.cover_url().has_value());
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_TRUE(rec.events[0].second.at("coverUrl").is_null());
  }
}

TEST(Commands, MalformedArgumentsAreRejectedNamingArgumentAndCommand) {
  struct Case {
    const char* command;
    json args;
    const char* argument;
  };
  const Case cases[] = {
      {"set_playback_state", json{{"isPlaying", "true"}}, "isPlaying"},
      {"set_playback_state", json::object(), "isPlaying"},
      {"set_playback_state", json{{"isPlaying", 1}}, "isPlaying"},
      {"update_media_metadata", json{{"artist", "a"}, {"isPlaying", true}}, "title"},
      {"update_media_metadata", json{{"title", 5}, {"artist", "a"}, {"isPlaying", true}}, "title"},
      {"update_media_metadata", json{{"title", "t"}, {"isPlaying", true}}, "artist"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", nullptr}, {"isPlaying", true}}, "artist"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", "a"}, {"coverUrl", 3}, {"isPlaying", true}}, "coverUrl"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", "a"}}, "isPlaying"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", "a"}, {"isPlaying", "false"}}, "isPlaying"},
  };
  for (const auto& c : cases) {
    MediaState state;
    Recorder rec;
    auto r = run_command(c.command, c.args, state, rec);
    EXPECT_FALSE(r.ok) << c.args.dump();
    EXPECT_NE(r.error.find(std::string("`") + c.argument + "`"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(std::string("`") + c.command + "`"), std::string::npos) << r.error;
    EXPECT_TRUE(rec.events.empty()) << c.args.dump();
    // Nothing stored, not even the fields decoded before the bad one.
    EXPECT_EQ(state.title(), "");
    EXPECT_EQ(state.artist(), "");
    EXPECT_FALSE(state.playing());
  }
}

TEST(Commands, SetPlaybackStateStoresOnlyPlaying) {
  MediaState state;
  state.set_title("kept");
  Recorder rec;
  ASSERT_TRUE(run_command("set_playback_state", json{{"isPlaying", true}}, state, rec).ok);
  EXPECT_TRUE(state.playing());
  EXPECT_EQ(state.title(), "kept");
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].first, "playback-state-changed");
  EXPECT_EQ(rec.events[0].second, (json{{"isPlaying", true}}));
}

TEST(Commands, BridgeMessagesAreDecodedAndNeverEvaluated) {
  MediaState state;
  Recorder rec;
  EXPECT_TRUE(brennavox::run_command_message(R"({"id":1,"cmd":"set_playback_state","args":{"isPlaying":true}})",
                                             state, rec).ok);
  const char* bad[] = {"", "not json", "[]", R"({"args":{}})", R"({"cmd":7})",
                       R"({"cmd":"set_playback_state","args":[true]})", R"({"cmd":"eval","args":{}})",
                       R"({"cmd":"set_playback_state","args":"{\"isPlaying\":true}"})"};
  for (const char* message : bad) {
    auto r = brennavox::run_command_message(message, state, rec);
    EXPECT_FALSE(r.ok) << message;
    EXPECT_FALSE(r.error.empty()) << message;
  }
  EXPECT_EQ(rec.events.size(), 1u);
}

TEST(Commands, EventNamesUseOnlyTheAllowedCharacters) {
  for (const char* ok : {"smtc-play", "media-metadata-updated", "a/b:c_d", "X9"})
    EXPECT_TRUE(brennavox::is_valid_event_name(ok)) << ok;
  for (const char* bad : {"", "smtc play", "a.b", "x'y", "é", "a\nb", "<script>"})
    EXPECT_FALSE(brennavox::is_valid_event_name(bad)) << bad;
}

TEST(Commands, ButtonsMapToEvents) {
  using B = brennavox::MediaButton;
  const std::pair<B, const char*> cases[] = {
      {B::Play, "smtc-play"}, {B::Pause, "smtc-pause"}, {B::PlayPause, "smtc-toggle"},
      {B::Stop, "smtc-stop"}, {B::Next, "smtc-next"},   {B::Previous, "smtc-prev"},
  };
  for (const auto& [button, event] : cases) EXPECT_STREQ(brennavox::event_for_button(button), event);
  EXPECT_EQ(brennavox::event_for_button(B::Seek), nullptr);
  EXPECT_EQ(brennavox::event_for_button(B::SetPosition), nullptr);
}
