/*
 * Keeps the last reported playback values and lets threads write and read them through the store
 * and load helpers. The position works differently: it lives in a Timeline, and reports, expected
 * seeks and play changes update it under the timeline lock, timed by now_(). A snapshot is built
 * from the same getters that callers use.
 */
#include "lib/media_state.h"

namespace brennavox {

namespace {

template <typename T>
void store(std::mutex& mutex, T& field, T value) {
  std::lock_guard lock(mutex);
  field = std::move(value);
}

template <typename T>
T load(std::mutex& mutex, const T& field) {
  // The return value is copied before the guard unlocks, so no later write can touch what the
  // caller gets.
  std::lock_guard lock(mutex);
  return field;
}

}  // namespace

void MediaState::set_track_id(std::string v) { store(track_id_mutex_, track_id_, std::move(v)); }
void MediaState::set_title(std::string v) { store(title_mutex_, title_, std::move(v)); }
void MediaState::set_artist(std::string v) { store(artist_mutex_, artist_, std::move(v)); }
void MediaState::set_artists(std::optional<std::vector<std::string>> v) {
  store(artists_mutex_, artists_, std::move(v));
}
void MediaState::set_cover_url(std::optional<std::string> v) { store(cover_mutex_, cover_url_, std::move(v)); }
void MediaState::set_playing(bool v) {
  store(playing_mutex_, playing_, v);
  // store() has released its lock by now, so the two locks never nest. rebase() banks the time run
  // under the old state: paused 3 s after a report of 10000 ms, a longer track stays at 13000 ms.
  std::lock_guard lock(timeline_mutex_);
  timeline_.rebase(now_(), v);
}
void MediaState::set_duration_ms(std::optional<std::int64_t> v) {
  std::lock_guard lock(timeline_mutex_);
  timeline_.duration_ms = v;
}
bool MediaState::report_position(std::int64_t position_ms) {
  std::lock_guard lock(timeline_mutex_);
  return timeline_.report(position_ms, now_());
}
void MediaState::expect_seek(std::int64_t position_ms) {
  std::lock_guard lock(timeline_mutex_);
  timeline_.expect_seek(position_ms, now_());
}
void MediaState::set_volume(double v) { store(volume_mutex_, volume_, v); }
void MediaState::set_capabilities(MediaCapabilities v) { store(capabilities_mutex_, capabilities_, v); }
void MediaState::reset() {
  set_track_id({});
  set_title({});
  set_artist({});
  set_artists(std::nullopt);
  set_cover_url(std::nullopt);
  // set_playing(false) would rebase and keep the position reached; here the timeline is replaced
  // whole.
  store(playing_mutex_, playing_, false);
  store(timeline_mutex_, timeline_, Timeline{});
  set_volume(1.0);
  set_capabilities({});
}

std::string MediaState::track_id() const { return load(track_id_mutex_, track_id_); }
std::string MediaState::title() const { return load(title_mutex_, title_); }
std::string MediaState::artist() const { return load(artist_mutex_, artist_); }
std::optional<std::vector<std::string>> MediaState::artists() const { return load(artists_mutex_, artists_); }
std::optional<std::string> MediaState::cover_url() const { return load(cover_mutex_, cover_url_); }
bool MediaState::playing() const { return load(playing_mutex_, playing_); }
Timeline MediaState::timeline() const { return load(timeline_mutex_, timeline_); }
double MediaState::volume() const { return load(volume_mutex_, volume_); }
MediaCapabilities MediaState::capabilities() const { return load(capabilities_mutex_, capabilities_); }
// Each getter locks by itself, so a concurrent setter can leave values of different moments side
// by side.
MediaState::Snapshot MediaState::snapshot() const {
  return {track_id(), title(), artist(), artists(), cover_url(), playing(), timeline(), volume(), capabilities()};
}

}  // namespace brennavox
