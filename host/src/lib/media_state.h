// What the client last reported about playback. Each field has its own lock; no lock is ever held
// across two fields.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "lib/timeline.h"

namespace brennavox {

// What the player can do now, as it says: nothing until it has said so.
struct MediaCapabilities {
  bool can_play = false;
  bool can_pause = false;
  bool can_go_next = false;
  bool can_go_previous = false;
  bool operator==(const MediaCapabilities&) const = default;
};

class MediaState {
 public:
  using Clock = Timeline::Clock;

  struct Snapshot {
    std::string track_id;  // the catalogue's; empty for none
    std::string title;
    std::string artist;  // the names joined, for display
    std::optional<std::vector<std::string>> artists;
    std::optional<std::string> cover_url;
    bool playing = false;
    Timeline timeline;
    double volume = 1.0;
    MediaCapabilities capabilities;
  };

  // Tests pass a clock of their own.
  explicit MediaState(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  void set_track_id(std::string v);
  void set_title(std::string v);
  void set_artist(std::string v);
  void set_artists(std::optional<std::vector<std::string>> v);
  void set_cover_url(std::optional<std::string> v);
  // The position clock runs while playing: a pause stops it where playback had got to.
  void set_playing(bool v);
  void set_duration_ms(std::optional<std::int64_t> v);
  // True when the reported position is a jump (a seek) from where the clock had it.
  bool report_position(std::int64_t position_ms);
  // The player was asked to seek to `position_ms`; its report of where it landed is a jump.
  void expect_seek(std::int64_t position_ms);
  void set_volume(double v);
  void set_capabilities(MediaCapabilities v);
  // Back to nothing reported, as for a page that has just started.
  void reset();

  std::string track_id() const;
  std::string title() const;
  std::string artist() const;
  std::optional<std::vector<std::string>> artists() const;
  std::optional<std::string> cover_url() const;
  bool playing() const;
  Timeline timeline() const;
  double volume() const;
  MediaCapabilities capabilities() const;
  Clock::time_point now() const { return now_(); }
  Snapshot snapshot() const;

 private:
  mutable std::mutex track_id_mutex_;
  std::string track_id_;
  mutable std::mutex title_mutex_;
  std::string title_;
  mutable std::mutex artist_mutex_;
  std::string artist_;
  mutable std::mutex artists_mutex_;
  std::optional<std::vector<std::string>> artists_;
  mutable std::mutex cover_mutex_;
  std::optional<std::string> cover_url_;
  mutable std::mutex playing_mutex_;
  bool playing_ = false;
  mutable std::mutex timeline_mutex_;
  Timeline timeline_;
  mutable std::mutex volume_mutex_;
  double volume_ = 1.0;
  mutable std::mutex capabilities_mutex_;
  MediaCapabilities capabilities_;
  std::function<Clock::time_point()> now_;
};

}  // namespace brennavox
