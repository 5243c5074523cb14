// What the client last reported about playback. Each field has its own lock; no lock is ever held
// across two fields.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "lib/timeline.h"

namespace brennavox {

class MediaState {
 public:
  using Clock = Timeline::Clock;

  struct Snapshot {
    std::string title;
    std::string artist;
    std::optional<std::string> cover_url;
    bool playing = false;
    Timeline timeline;
    double volume = 1.0;
  };

  // Tests pass a clock of their own.
  explicit MediaState(std::function<Clock::time_point()> now = Clock::now) : now_(std::move(now)) {}

  void set_title(std::string v);
  void set_artist(std::string v);
  void set_cover_url(std::optional<std::string> v);
  // The position clock runs while playing: a pause stops it where playback had got to.
  void set_playing(bool v);
  void set_duration_ms(std::optional<std::int64_t> v);
  // True when the reported position is a jump (a seek) from where the clock had it.
  bool report_position(std::int64_t position_ms);
  void set_volume(double v);

  std::string title() const;
  std::string artist() const;
  std::optional<std::string> cover_url() const;
  bool playing() const;
  Timeline timeline() const;
  double volume() const;
  Clock::time_point now() const { return now_(); }
  Snapshot snapshot() const;

 private:
  mutable std::mutex title_mutex_;
  std::string title_;
  mutable std::mutex artist_mutex_;
  std::string artist_;
  mutable std::mutex cover_mutex_;
  std::optional<std::string> cover_url_;
  mutable std::mutex playing_mutex_;
  bool playing_ = false;
  mutable std::mutex timeline_mutex_;
  Timeline timeline_;
  mutable std::mutex volume_mutex_;
  double volume_ = 1.0;
  std::function<Clock::time_point()> now_;
};

}  // namespace brennavox
