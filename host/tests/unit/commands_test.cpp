/*
 * Drives the media commands as the page would send them and checks three results together: the
 * returned outcome, the values kept in `MediaState` and the events sent to the sink. Commands go
 * through `run_command`, or through `run_command_message` when they arrive as JSON text. Playback
 * position is never ticked: a `Timeline` holds a reported position and its time, and later
 * positions are computed from a clock, which the tests move by hand. The other tests cover the
 * helpers for seeks, volume, event names and media buttons.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "lib/commands.h"

using brennavox::MediaState;
using brennavox::run_command;
using nlohmann::json;

namespace {

// Keeps events in the order of emission, so `back()` is the one from the latest command. The name
// is copied out of its view, and the payload is copied too, so both remain valid after the command
// returns.
struct Recorder : brennavox::EventSink {
  std::vector<std::pair<std::string, json>> events;
  void emit(std::string_view e, const json& p) override { events.emplace_back(std::string(e), p); }
};

// A clock the test moves by hand.
struct FakeClock {
  // Starts well away from zero, so that a time point left at its default would not pass for the
  // current time.
  MediaState::Clock::time_point now{std::chrono::seconds(1000)};
  void advance(int ms) { now += std::chrono::milliseconds(ms); }
  // The returned function holds a pointer to this object. The clock must therefore stay in place
  // and outlive the `MediaState` using it, which is why tests declare it first.
  auto source() {
    return [this] { return now; };
  }
};

// Builds the smallest argument set used here for a track, leaving out cover, track id and artist
// list. The duration is JSON so that callers can pass a fraction, zero or null as well as a whole
// number.
json metadata(bool playing, json duration) {
  return json{{"title", "T"}, {"artist", "A"}, {"isPlaying", playing}, {"durationMs", std::move(duration)}};
}

}  // namespace

TEST(Commands, UpdateMediaMetadataStoresAndEmitsTheValues) {
  MediaState state;
  Recorder rec;
  auto r = run_command(
      "update_media_metadata",
      json{{"title", "Song"}, {"artist", "Band"}, {"coverUrl", "http://x/c.png"}, {"isPlaying", true}, {"extra", 1}},
      state, rec);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(state.title(), "Song");
  EXPECT_EQ(state.artist(), "Band");
  EXPECT_EQ(state.cover_url(), "http://x/c.png");
  EXPECT_TRUE(state.playing());
  ASSERT_EQ(rec.events.size(), 1u);
  EXPECT_EQ(rec.events[0].first, "media-metadata-updated");
  // The event carries all seven keys: optional arguments that were absent arrive as null, and the
  // unknown `extra` is dropped. The outer parentheses are needed because the macro would otherwise
  // split the braces at their commas.
  EXPECT_EQ(rec.events[0].second, (json{{"trackId", nullptr},
                                        {"title", "Song"},
                                        {"artist", "Band"},
                                        {"artists", nullptr},
                                        {"coverUrl", "http://x/c.png"},
                                        {"isPlaying", true},
                                        {"durationMs", nullptr}}));
  EXPECT_FALSE(state.timeline().can_seek());
  EXPECT_EQ(state.track_id(), "");
  EXPECT_FALSE(state.artists().has_value());
}

TEST(Commands, TheTrackIdAndTheArtistsOneByOneGoWithTheTrack) {
  MediaState state;
  Recorder rec;
  json args = metadata(false, 1000);
  args["trackId"] = "al01-t3";
  // The joined name and the list are stored separately; neither is derived from the other.
  args["artist"] = "Ann, Bo";
  args["artists"] = {"Ann", "Bo"};
  ASSERT_TRUE(run_command("update_media_metadata", args, state, rec).ok);
  EXPECT_EQ(state.track_id(), "al01-t3");
  EXPECT_EQ(state.artist(), "Ann, Bo");
  EXPECT_EQ(state.artists(), (std::vector<std::string>{"Ann", "Bo"}));
  EXPECT_EQ(rec.events.back().second.at("trackId"), "al01-t3");
  EXPECT_EQ(rec.events.back().second.at("artists"), (json{"Ann", "Bo"}));
  // The next track without them has none: nothing of the track before stays.
  for (const char* key : {"trackId", "artists"}) args[key] = nullptr;
  ASSERT_TRUE(run_command("update_media_metadata", args, state, rec).ok);
  // The two optional fields show absence differently: the track id becomes an empty string, the
  // artist list becomes `nullopt`.
  EXPECT_EQ(state.track_id(), "");
  EXPECT_FALSE(state.artists().has_value());
}

TEST(Commands, WhatThePlayerCanDoIsStoredAndAnnounced) {
  MediaState state;
  Recorder rec;
  EXPECT_EQ(state.capabilities(), brennavox::MediaCapabilities{});  // nothing until it says so
  // True and false alternate, so mixing up play with pause, or next with previous, makes the
  // comparison fail.
  const json args{{"canPlay", true}, {"canPause", false}, {"canGoNext", true}, {"canGoPrevious", false}};
  const auto r = run_command("set_media_capabilities", args, state, rec);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(state.capabilities(),
            (brennavox::MediaCapabilities{
                .can_play = true, .can_pause = false, .can_go_next = true, .can_go_previous = false}));
  EXPECT_EQ(rec.events.back(), (std::pair<std::string, json>{"media-capabilities-changed", args}));
}

TEST(Commands, OnlyAReportThatPlaybackRunsSaysThePagePlays) {
  struct Case {
    const char* command;
    json args;
    bool plays;
  };
  // `plays` describes the command's report, not the stored state. Metadata with `isPlaying` true
  // does set `state.playing()`, yet it leaves `plays` false, as does a position report without
  // `isPlaying`.
  const Case cases[] = {
      {"set_playback_state", json{{"isPlaying", true}}, true},
      {"set_playback_state", json{{"isPlaying", false}}, false},
      {"set_playback_position", json{{"positionMs", 5}, {"isPlaying", true}}, true},
      {"set_playback_position", json{{"positionMs", 5}, {"isPlaying", false}}, false},
      {"set_playback_position", json{{"positionMs", 5}}, false},
      // A restored track names itself; that is no play.
      {"update_media_metadata", metadata(true, 1000), false},
      {"set_volume", json{{"volume", 0.5}}, false},
  };
  for (const auto& c : cases) {
    // A fresh state for each case keeps an earlier `isPlaying` from influencing the next result.
    MediaState state;
    Recorder rec;
    const auto r = run_command(c.command, c.args, state, rec);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.plays, c.plays) << c.command << " " << c.args.dump();
  }
}

TEST(Commands, TheDurationMakesTheTrackSeekableAndIsForgottenWithTheNextTrack) {
  MediaState state;
  Recorder rec;
  ASSERT_TRUE(run_command("update_media_metadata", metadata(false, 183456.7), state, rec).ok);
  // Fractions round to the nearest millisecond: 183456.7 becomes 183457, where truncation would
  // give 183456. The event carries the rounded value as well.
  EXPECT_EQ(state.timeline().duration_ms, 183457);
  EXPECT_TRUE(state.timeline().can_seek());
  EXPECT_EQ(rec.events.back().second.at("durationMs"), 183457);
  // A track whose length is not known yet (or a stream) cannot be sought.
  for (const json& unknown : {json(nullptr), json(0)}) {
    ASSERT_TRUE(run_command("update_media_metadata", metadata(false, unknown), state, rec).ok);
    EXPECT_FALSE(state.timeline().can_seek()) << unknown;
  }
  json without = metadata(false, 1);
  without.erase("durationMs");
  ASSERT_TRUE(run_command("update_media_metadata", without, state, rec).ok);
  EXPECT_FALSE(state.timeline().duration_ms.has_value());
}

TEST(Commands, ThePositionRunsOnFromTheLastReportWhilePlaying) {
  FakeClock clock;
  MediaState state(clock.source());
  Recorder rec;
  ASSERT_TRUE(run_command("update_media_metadata", metadata(false, 60000), state, rec).ok);
  // One report both sets the position and starts playback, so the computed position runs on from
  // 10000 at this instant.
  ASSERT_TRUE(run_command("set_playback_position", json{{"positionMs", 10000}, {"isPlaying", true}}, state, rec).ok);
  EXPECT_TRUE(state.playing());
  EXPECT_EQ(rec.events.back(),
            (std::pair<std::string, json>{"playback-position-changed", {{"positionMs", 10000}, {"isPlaying", true}}}));
  clock.advance(2500);
  // 10000 reported plus 2500 elapsed. Reading the position needs no new report.
  EXPECT_EQ(state.timeline().position_at(clock.now), 12500);
  // A pause stops the clock where playback had got to, with or without a position.
  ASSERT_TRUE(run_command("set_playback_state", json{{"isPlaying", false}}, state, rec).ok);
  clock.advance(5000);
  // The pause fixed the position at 12500, so the five seconds that passed while paused add
  // nothing.
  EXPECT_EQ(state.timeline().position_at(clock.now), 12500);
  ASSERT_TRUE(run_command("set_playback_state", json{{"isPlaying", true}}, state, rec).ok);
  clock.advance(1000);
  // Resuming starts from the held 12500, plus one second. Had the pause not moved the anchor time,
  // the paused seconds would count too.
  EXPECT_EQ(state.timeline().position_at(clock.now), 13500);
  // Never past the end of the track.
  clock.advance(120000);
  // Unclamped this would be 13500 + 120000 = 133500; the duration of 60000 caps it.
  EXPECT_EQ(state.timeline().position_at(clock.now), 60000);
  // Without isPlaying the report moves the position and leaves the state alone.
  ASSERT_TRUE(run_command("set_playback_position", json{{"positionMs", 30000}}, state, rec).ok);
  EXPECT_TRUE(state.playing());
  EXPECT_TRUE(rec.events.back().second.at("isPlaying").is_null());
  clock.advance(1000);
  // The new report replaces the old anchor, so counting restarts at 30000, and playback still runs
  // because the state was left alone.
  EXPECT_EQ(state.timeline().position_at(clock.now), 31000);
}

TEST(Commands, OnlyAReportAwayFromTheRunningClockCountsAsASeek) {
  FakeClock clock;
  MediaState state(clock.source());
  Recorder rec;
  // Returns the running total of jumps after the report, so a value equal to the previous one
  // means that this report was not a seek. `isPlaying` is left out of the arguments when the
  // caller gives none.
  auto report = [&](int ms, std::optional<bool> playing = std::nullopt) {
    json args{{"positionMs", ms}};
    if (playing) args["isPlaying"] = *playing;
    EXPECT_TRUE(run_command("set_playback_position", args, state, rec).ok);
    return state.timeline().jumps;
  };
  ASSERT_TRUE(run_command("update_media_metadata", metadata(false, 200000), state, rec).ok);
  EXPECT_EQ(report(0, true), 0u);
  clock.advance(4000);
  // The clock stands at 4000 and the report says 4200, which is close enough to count as drift.
  EXPECT_EQ(report(4200, false), 0u);  // a pause, with the element slightly ahead of the clock
  clock.advance(4000);
  EXPECT_EQ(report(4200, true), 0u);  // paused meanwhile: the clock stood still
  EXPECT_EQ(report(90000), 1u);       // a seek forward
  clock.advance(1000);
  // The clock had reached 91000, so the distance is measured from there and not from the last
  // report of 90000.
  EXPECT_EQ(report(20000), 2u);  // and back
  // No new metadata is sent before this report; the step back from 20000 to 0 is enough to count.
  EXPECT_EQ(report(0), 3u);      // the next track starts at 0
}

TEST(Commands, AJumpIsAnyReportBeyondTheReportsOwnDelay) {
  // Where the clock has playback, where the report puts it.
  const std::pair<std::int64_t, std::int64_t> drift[] = {{10000, 10000}, {10000, 10250}, {10000, 9750}};
  // The limit is 250 ms in either direction and belongs to drift: 10250 against 10000 is no jump,
  // 10251 is. The same holds below, for 9750 and 9749.
  const std::pair<std::int64_t, std::int64_t> jumps[] = {{10000, 10251}, {10000, 9749}, {10000, 10500}, {10000, 9000},
                                                         {10000, 11000}, {10000, 0},    {0, 180000}};
  for (const auto& [expected, reported] : drift) EXPECT_FALSE(brennavox::is_jump(expected, reported)) << reported;
  for (const auto& [expected, reported] : jumps) EXPECT_TRUE(brennavox::is_jump(expected, reported)) << reported;
}

TEST(Commands, ASeekThatWasAskedForIsAJumpWhereverItLands) {
  FakeClock clock;
  MediaState state(clock.source());
  auto jumps = [&] { return state.timeline().jumps; };
  state.set_duration_ms(200000);
  state.report_position(10000);
  state.set_playing(true);
  // Taken after the setup, because the first report of 10000 may itself count as a jump.
  const auto before = jumps();
  // Half a second on, asked for; the player took 400 ms to get there while the clock ran on.
  state.expect_seek(10500);
  clock.advance(400);
  // The clock is at 10400, just 100 ms from the report. By distance alone this would be drift, so
  // the result can come only from the expected seek.
  EXPECT_TRUE(state.report_position(10500));
  EXPECT_EQ(jumps(), before + 1);
  // Landed once: the next report near there is the clock's own progress again.
  clock.advance(100);
  // The landing moved the anchor to 10500 and 100 ms have passed, so 10600 is exactly where the
  // clock is. An expectation still pending would turn this into a second jump.
  EXPECT_FALSE(state.report_position(10600));
  // A request the player never answered is given up on: a report that happens to be there later
  // is the clock's progress.
  const int later = static_cast<int>(brennavox::kSeekAnswerTime.count()) + 1;
  // The target is chosen so that normal playback arrives there one millisecond after the waiting
  // time has run out. The report then matches both the clock and the old request, and only the
  // expiry decides that it is no jump.
  state.expect_seek(10600 + later);
  clock.advance(later);
  EXPECT_FALSE(state.report_position(10600 + later));
}

TEST(Commands, TheVolumeIsStoredAndAnnounced) {
  MediaState state;
  Recorder rec;
  // Both ends of the range are valid. Exact comparison works for 0.35 because the same double
  // passes through unrounded.
  for (double volume : {0.0, 0.35, 1.0}) {
    ASSERT_TRUE(run_command("set_volume", json{{"volume", volume}}, state, rec).ok);
    EXPECT_EQ(state.volume(), volume);
    EXPECT_EQ(rec.events.back(), (std::pair<std::string, json>{"volume-changed", {{"volume", volume}}}));
  }
}

TEST(Commands, SeeksAskedByTheSystemControlsLandInsideTheTrack) {
  using brennavox::SeekTarget;
  using Kind = SeekTarget::Kind;
  FakeClock clock;
  brennavox::Timeline timeline;
  // The anchor is 50000 at this time. The clock then moves on by a second, so relative seeks below
  // start from 51000, which shows that they use the computed position and not the stored one.
  timeline.at = clock.now;
  timeline.position_ms = 50000;
  timeline.running = true;
  clock.advance(1000);
  // Not seekable until the length is known.
  EXPECT_EQ(brennavox::relative_seek(timeline, clock.now, 5000).kind, Kind::Ignore);
  EXPECT_EQ(brennavox::absolute_seek(timeline, 5000).kind, Kind::Ignore);
  timeline.duration_ms = 100000;
  struct Case {
    std::int64_t offset;
    Kind kind;
    std::int64_t position;
  };
  // From 51000, +5000 gives 56000 and -60000 would give -9000, which is raised to 0. +49000 lands
  // exactly on the end at 100000 and is still a position; one millisecond more asks for the next
  // track, and the position is then 0.
  for (const Case& c :
       {Case{5000, Kind::Position, 56000}, Case{-10000, Kind::Position, 41000}, Case{-60000, Kind::Position, 0},
        Case{49000, Kind::Position, 100000}, Case{49001, Kind::NextTrack, 0}}) {
    const SeekTarget t = brennavox::relative_seek(timeline, clock.now, c.offset);
    EXPECT_EQ(t.kind, c.kind) << c.offset;
    EXPECT_EQ(t.position_ms, c.position) << c.offset;
  }
  // Absolute targets ignore the clock, and both ends of the track are allowed.
  for (std::int64_t inside : {0, 30000, 100000}) {
    const SeekTarget t = brennavox::absolute_seek(timeline, inside);
    EXPECT_EQ(t.kind, Kind::Position) << inside;
    EXPECT_EQ(t.position_ms, inside);
  }
  // Outside the track an absolute seek is dropped, whereas a relative one is clamped at the start
  // or moves to the next track.
  for (std::int64_t outside : {-1, 100001}) EXPECT_EQ(brennavox::absolute_seek(timeline, outside).kind, Kind::Ignore);
}

// Values out of range are pulled to the nearest end here, unlike in `set_volume`, which rejects
// them as malformed.
TEST(Commands, RequestedVolumesAreKeptWithinZeroToOne) {
  EXPECT_EQ(brennavox::requested_volume(0.5), 0.5);
  EXPECT_EQ(brennavox::requested_volume(-0.2), 0.0);
  EXPECT_EQ(brennavox::requested_volume(1.7), 1.0);
  // NaN compares false with both limits, so it needs its own outcome instead of a clamped value.
  EXPECT_FALSE(brennavox::requested_volume(NAN).has_value());
}

TEST(Commands, CoverUrlNullOrAbsentClearsTheCover) {
  for (const json& args : {json{{"title", "T"}, {"artist", ""}, {"coverUrl", nullptr}, {"isPlaying", false}},
                           json{{"title", "T"}, {"artist", ""}, {"isPlaying", false}}}) {
    MediaState state;
    // A cover is set beforehand; otherwise a command that left the field untouched would pass as
    // well.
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
  // Each case has exactly one bad argument, so the name in the error is unambiguous. Nothing is
  // converted: the string `"true"` and the number 1 are no booleans. One wrong element rejects the
  // whole artist list, and 1e300 is refused because it exceeds any 64-bit millisecond count.
  const Case cases[] = {
      {"set_playback_state", json{{"isPlaying", "true"}}, "isPlaying"},
      {"set_playback_state", json::object(), "isPlaying"},
      {"set_playback_state", json{{"isPlaying", 1}}, "isPlaying"},
      {"update_media_metadata", json{{"artist", "a"}, {"isPlaying", true}}, "title"},
      {"update_media_metadata", json{{"title", 5}, {"artist", "a"}, {"isPlaying", true}}, "title"},
      {"update_media_metadata", json{{"title", "t"}, {"isPlaying", true}}, "artist"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", nullptr}, {"isPlaying", true}}, "artist"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", "a"}, {"coverUrl", 3}, {"isPlaying", true}},
       "coverUrl"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", "a"}}, "isPlaying"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", "a"}, {"isPlaying", "false"}}, "isPlaying"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", "a"}, {"isPlaying", true}, {"durationMs", -1}},
       "durationMs"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", "a"}, {"isPlaying", true}, {"durationMs", "180000"}},
       "durationMs"},
      {"set_playback_position", json::object(), "positionMs"},
      {"set_playback_position", json{{"positionMs", nullptr}}, "positionMs"},
      {"set_playback_position", json{{"positionMs", -5}}, "positionMs"},
      {"set_playback_position", json{{"positionMs", 1e300}}, "positionMs"},
      {"set_playback_position", json{{"positionMs", 10}, {"isPlaying", "yes"}}, "isPlaying"},
      {"set_volume", json::object(), "volume"},
      {"set_volume", json{{"volume", 1.5}}, "volume"},
      {"set_volume", json{{"volume", -0.1}}, "volume"},
      {"set_volume", json{{"volume", "0.5"}}, "volume"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", "a"}, {"isPlaying", true}, {"trackId", 7}}, "trackId"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", "a"}, {"isPlaying", true}, {"artists", "a"}},
       "artists"},
      {"update_media_metadata", json{{"title", "t"}, {"artist", "a"}, {"isPlaying", true}, {"artists", {"a", 1}}},
       "artists"},
      {"set_media_capabilities", json{{"canPause", true}, {"canGoNext", true}, {"canGoPrevious", true}}, "canPlay"},
      {"set_media_capabilities",
       json{{"canPlay", true}, {"canPause", "true"}, {"canGoNext", true}, {"canGoPrevious", true}}, "canPause"},
      {"set_media_capabilities", json{{"canPlay", true}, {"canPause", true}, {"canGoNext", 1}, {"canGoPrevious", true}},
       "canGoNext"},
      {"set_media_capabilities",
       json{{"canPlay", true}, {"canPause", true}, {"canGoNext", true}, {"canGoPrevious", nullptr}}, "canGoPrevious"},
  };
  for (const auto& c : cases) {
    MediaState state;
    Recorder rec;
    auto r = run_command(c.command, c.args, state, rec);
    EXPECT_FALSE(r.ok) << c.args.dump();
    // The backticks are part of the match, so an error about `artists` cannot satisfy a case
    // expecting `artist`.
    EXPECT_NE(r.error.find(std::string("`") + c.argument + "`"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(std::string("`") + c.command + "`"), std::string::npos) << r.error;
    EXPECT_TRUE(rec.events.empty()) << c.args.dump();
    // Nothing stored, not even the fields decoded before the bad one.
    EXPECT_EQ(state.title(), "");
    // These are the defaults of a new state, including a volume of 1.0. A command must therefore
    // decode all its arguments before it stores the first one, and emit only after that.
    EXPECT_EQ(state.artist(), "");
    EXPECT_FALSE(state.playing());
    EXPECT_FALSE(state.timeline().duration_ms.has_value());
    EXPECT_EQ(state.timeline().position_ms, 0);
    EXPECT_EQ(state.volume(), 1.0);
    EXPECT_EQ(state.track_id(), "");
    EXPECT_EQ(state.capabilities(), brennavox::MediaCapabilities{});
  }
}

TEST(Commands, SetPlaybackStateStoresOnlyPlaying) {
  MediaState state;
  // Set directly on the state, so it emits nothing and the single event counted below belongs to
  // the command.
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
  EXPECT_TRUE(
      brennavox::run_command_message(R"({"id":1,"cmd":"set_playback_state","args":{"isPlaying":true}})", state, rec)
          .ok);
  // A message must be an object with a string `cmd` and, in these cases, an object as `args`. The
  // last one carries valid JSON inside a string, which must not be parsed a second time. An
  // unknown command fails the same way, with an error text and no exception.
  const char* bad[] = {"",
                       "not json",
                       "[]",
                       R"({"args":{}})",
                       R"({"cmd":7})",
                       R"({"cmd":"set_playback_state","args":[true]})",
                       R"({"cmd":"eval","args":{}})",
                       R"({"cmd":"set_playback_state","args":"{\"isPlaying\":true}"})"};
  for (const char* message : bad) {
    auto r = brennavox::run_command_message(message, state, rec);
    EXPECT_FALSE(r.ok) << message;
    EXPECT_FALSE(r.error.empty()) << message;
  }
  // The one event comes from the valid message at the start; none of the rejected ones emitted
  // anything.
  EXPECT_EQ(rec.events.size(), 1u);
}

TEST(Commands, EventNamesUseOnlyTheAllowedCharacters) {
  // Letters, digits, `-`, `/`, `:` and `_` are accepted. Dots, spaces, quotes, line breaks, angle
  // brackets and non-ASCII letters are not, and neither is an empty name.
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
  // Compares characters; with plain `EXPECT_EQ` two C strings would be compared by address.
  for (const auto& [button, event] : cases) EXPECT_STREQ(brennavox::event_for_button(button), event);
}
