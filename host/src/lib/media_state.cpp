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
  std::lock_guard lock(playing_mutex_);
  playing_ = v;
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
MediaState::Snapshot MediaState::snapshot() const {
  return {title(), artist(), cover_url(), playing()};
}

}  // namespace brennavox
