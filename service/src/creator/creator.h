#pragma once
// The creator's side of the catalogue: uploaded audio files waiting for a release, the release itself,
// and the changes a creator makes to tracks, albums and artists. All SQL of the domain lives here.
#include <optional>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/http_types.h"
#include "core/settings.h"
#include "listening/catalogue.h"

namespace bvx {

// The domain's tables (called from the App constructor).
void migrate_creator(Db& db);
// The picture the release form shows for an artist it has just made ("/static/artist/default.png").
void install_default_artist_picture(const std::string& media_dir);

struct UploadRow {
  std::string file_id;
  long long owner_id = 0;
  std::string audio_file;  // under the media folder
  long long duration_seconds = 0;
  std::optional<std::string> track_id;  // set once a release used the file
};

// A track of a release, checked.
struct ReleaseTrack {
  std::string title;
  std::vector<std::string> tags;
  std::vector<std::string> artist_ids;  // existing artists, or keys of `Release::new_artists`
  std::string file_id;
  std::optional<std::string> release_date;
  long long album_order = 0;
};

struct ReleaseAlbum {
  std::optional<std::string> existing_id;  // an album of the caller
  std::string title;
  std::optional<std::string> release_date;
  std::vector<ReleaseTrack> tracks;
};

struct NewArtist {
  std::string key;  // the identifier the client made for it
  std::string name;
};

struct Release {
  std::vector<ReleaseTrack> singles;
  std::vector<ReleaseAlbum> albums;
  std::vector<NewArtist> new_artists;
};

struct CreatedRelease {
  std::vector<std::string> track_ids;
  std::vector<std::string> album_ids;
  std::vector<std::string> artist_ids;
};

class Creator {
 public:
  Creator(Db& db, Catalogue& catalogue) : db_(db), cat_(catalogue) {}

  void add_upload(const UploadRow& row, const std::string& original_name, long long size);
  std::optional<UploadRow> upload(const std::string& file_id);
  // Forgets uploads that no release used and that are older than `before` (ISO time); returns their files.
  std::vector<std::string> drop_unused_uploads(const std::string& before);

  CreatedRelease publish(long long owner_id, const Release& release);

  // {user_tracks, user_albums, user_artists}
  json creator_data(long long owner_id);
  // The caller's albums whose title contains `search`.
  json albums_of(long long owner_id, const std::string& search);

  std::optional<long long> track_owner(const std::string& track_id);
  void set_track_title(const std::string& track_id, const std::string& title);
  void set_track_tags(const std::string& track_id, const std::vector<std::string>& tags);
  // Also the artists of the track's album, which are those of its tracks.
  void set_track_artists(const std::string& track_id, const std::vector<std::string>& artist_ids);
  std::vector<std::string> track_artist_ids(const std::string& track_id);
  // Removes the track and everything that points at it; returns its audio file.
  std::optional<std::string> delete_track(const std::string& track_id);
  json available_artists(const std::string& track_id, long long owner_id);

  // Artists
  std::optional<std::string> own_artist_named(long long owner_id, const std::string& name);
  std::string create_artist(long long owner_id, const std::string& name);
  // Tracks that would be left without any artist if this one went.
  long long tracks_only_by(const std::string& artist_id);
  void delete_artist(const std::string& artist_id);
  std::optional<std::string> artist_picture(const std::string& artist_id);
  std::optional<std::string> album_picture(const std::string& album_id);

  // Albums
  std::string create_album(long long owner_id, const std::string& title, const std::optional<std::string>& date);
  void update_album(const std::string& album_id, const std::optional<std::string>& title,
                    const std::optional<std::optional<std::string>>& date,
                    const std::optional<std::vector<std::string>>& track_ids);
  void delete_album(const std::string& album_id);

 private:
  std::string canonical_tag(const std::string& tag);
  void refresh_album_artists(const std::string& album_id);
  Db& db_;
  Catalogue& cat_;
};

// Tags: 1 to 49 characters of the letters A-Z and a-z, the digits and "&".
bool valid_tag(const std::string& tag);
// "YYYY-MM-DD" naming a real calendar day.
bool valid_date(const std::string& date);

class Delivery;
class Router;
// What the creator's calls use of the rest of the service; all of it outlives the routes.
struct CreatorContext {
  Db& db;
  const Settings& settings;
  Catalogue& catalogue;
  Creator& creator;
  Delivery& delivery;     // a new track's torrent and waveform, made at once
  std::string media_dir;  // <data>/media
};
void add_creator_routes(const CreatorContext& creator_context, Router& router);

}  // namespace bvx
