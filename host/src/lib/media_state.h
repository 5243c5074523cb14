// What the client last reported about playback. Each field has its own lock; no lock is ever held
// across two fields.
#pragma once

#include <mutex>
#include <optional>
#include <string>

namespace brennavox {

class MediaState {
 public:
  struct Snapshot {
    std::string title;
    std::string artist;
    std::optional<std::string> cover_url;
    bool playing = false;
  };

  void set_title(std::string v);
  void set_artist(std::string v);
  void set_cover_url(std::optional<std::string> v);
  void set_playing(bool v);

  std::string title() const;
  std::string artist() const;
  std::optional<std::string> cover_url() const;
  bool playing() const;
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
};

}  // namespace brennavox
