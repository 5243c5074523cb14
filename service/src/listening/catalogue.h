#pragma once
// The catalogue and the listener's library: the data-access side (all SQL, bound parameters only) that
// the catalogue routes turn into the client's record shapes.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/db.h"
#include "core/http_types.h"

namespace bvx {

struct PageRequest {
  int page = 1;  // 1-based
  int limit = 20;
  long long offset() const { return static_cast<long long>(page - 1) * limit; }
};

struct PlaylistRow {
  long long id = 0;
  long long owner_id = 0;
  std::string name;
  bool is_special = false;
};

struct TrackOrder {
  std::string track_id;
  long long order = 0;
};

// Creates or brings up to date the catalogue's and the library's tables (after the accounts').
void migrate_listening(Db& db);

class Catalogue {
 public:
  // `link_base` turns stored service-relative paths ("/static/pics/a.jpg") into addresses.
  Catalogue(Db& db, std::string link_base) : db_(db), link_base_(std::move(link_base)) {}

  // Tracks, in the order of `ids`; `viewer` (0 = signed out) decides `isLiked`.
  json tracks_by_ids(const std::vector<std::string>& ids, long long viewer);
  std::optional<json> track(const std::string& id, long long viewer);
  json search_tracks(const std::string& search, const PageRequest& page, long long viewer);
  std::optional<json> album_with_tracks(const std::string& album_id, long long viewer);
  std::optional<json> artist_with_tracks(const std::string& artist_id, long long viewer);
  std::optional<json> collection_with_tracks(const std::string& collection_id, long long viewer);
  std::optional<json> playlist_with_tracks(long long playlist_id, long long viewer);
  json liked_tracks(long long user_id);
  json liked_explorer_tracks(long long user_id, const PageRequest& page);
  json homepage_categories();

  json search_albums(const std::string& search, const PageRequest& page);
  json albums_by_artist(const std::string& artist_id, const std::string& search);
  // `owner`: only the artists of that account.
  json search_artists(const std::string& search, const PageRequest& page, std::optional<long long> owner = {});
  json search_tags(const std::string& search, const PageRequest& page);

  // Likes; false when the track is unknown.
  bool like(long long user_id, const std::string& track_id);
  bool unlike(long long user_id, const std::string& track_id);
  void record_explorer_like(long long user_id, const std::string& track_id, std::optional<bool> voted_for);

  // Playlists
  json playlists_of(long long user_id);
  json create_playlist(long long user_id);
  std::optional<PlaylistRow> playlist(long long id);
  void rename_playlist(long long id, const std::string& name);
  // Places the listed tracks in the given order; tracks the list does not name follow in their old order.
  void reorder_playlist(long long id, std::vector<TrackOrder> orders);
  void delete_playlist(long long id);
  std::vector<std::string> playlist_track_ids(long long id);
  // False when the track is already there.
  bool add_to_playlist(long long id, const std::string& track_id);
  bool remove_from_playlist(long long id, const std::string& track_id);

  // Owners of albums and artists (nullopt when unknown; a null owner is 0).
  std::optional<long long> album_owner(const std::string& id);
  std::optional<long long> artist_owner(const std::string& id);
  void rename_artist(const std::string& id, const std::string& name);
  void set_artist_instagram(const std::string& id, const std::optional<std::string>& handle);
  std::optional<json> artist(const std::string& id);
  void set_artist_picture(const std::string& id, const std::string& path);
  void set_album_picture(const std::string& id, const std::string& path);
  std::optional<json> album(const std::string& id);
  std::optional<int> track_duration(const std::string& id);

  // What listening needs of a track.
  std::optional<long long> track_owner(const std::string& track_id);  // nullopt when unknown or unowned
  bool track_exists(const std::string& track_id);
  std::optional<std::string> track_audio_file(const std::string& track_id);
  void add_listened_ms(const std::string& track_id, long long ms);
  // Each listener's own time on a track: the creator's count of unique listeners.
  void add_listener_ms(const std::string& track_id, long long user_id, long long ms);

 private:
  std::string link(const std::string& stored) const;
  json nullable_link(const SqlValue& stored) const;
  void artist_summaries(const std::string& table, const std::string& key_column, const std::vector<std::string>& keys,
                        std::map<std::string, json>& out);
  json albums_by_ids(const std::vector<std::string>& ids);
  json artists_by_ids(const std::vector<std::string>& ids);
  json playlist_json(long long id);
  Db& db_;
  std::string link_base_;
};

// The `page` and `limit` query values (limit 1-100, `default_limit` when absent); 422 when malformed.
PageRequest page_of(const Request& req, int default_limit);

// "%" and "_" match themselves in a LIKE pattern built from user text (with ESCAPE '\').
std::string like_pattern(const std::string& text);
// Letters, digits, spaces, hyphens, apostrophes and "#"; not blank; at most 100 characters.
bool valid_playlist_name(const std::string& name);
// An Instagram handle without its leading at signs; nullopt when nothing remains. Throws ApiError 422
// when what remains is not a handle.
std::optional<std::string> instagram_handle(const std::string& text);
// "3:07"
std::string format_duration(long long seconds);

struct ListeningContext;
class Router;
void add_catalogue_routes(const ListeningContext& listening, Router& router);

}  // namespace bvx
