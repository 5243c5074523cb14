#include "lib/media_state.h"

namespace brennavox {

void MediaState::set_title(std::string v) {
  std::lock_guard lock(title_mutex_);
  title_ = std::move(v);
}
void MediaState::set_artist(std::string v) {
  std::lock_guard lock(artist_mutex_);
  artist_ = std::move(v);
}
void MediaState::set_cover_url(std::optional<std::string> v) {
  std::lock_guard lock(cover_mutex_);
  cover_url_ = std::move(v);
}
void MediaState::set_playing(bool v) {
  {
    std::lock_guard lock(playing_mutex_);
    playing_ = v;
  }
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
void MediaState::set_volume(double v) {
  std::lock_guard lock(volume_mutex_);
  volume_ = v;
}
std::string MediaState::title() const {
  std::lock_guard lock(title_mutex_);
  return title_;
}
std::string MediaState::artist() const {
  std::lock_guard lock(artist_mutex_);
  return artist_;
}
std::optional<std::string> MediaState::cover_url() const {
  std::lock_guard lock(cover_mutex_);
  return cover_url_;
}
bool MediaState::playing() const {
  std::lock_guard lock(playing_mutex_);
  return playing_;
}
Timeline MediaState::timeline() const {
  std::lock_guard lock(timeline_mutex_);
  return timeline_;
}
double MediaState::volume() const {
  std::lock_guard lock(volume_mutex_);
  return volume_;
}
MediaState::Snapshot MediaState::snapshot() const {
  return {title(), artist(), cover_url(), playing(), timeline(), volume()};
}

}  // namespace brennavox
