/*
 * Creates the catalogue and library tables, and reads and changes them, shaping most results as
 * JSON. A listing first runs a query for ids in the wanted order, then passes them to
 * tracks_by_ids, albums_by_ids or artists_by_ids, which load the details and keep that order.
 * Paged lists fetch one row beyond the limit, which page_of turns into hasMore. Stored picture
 * paths become links only on the way out. The playlist, artist and album writes do not check who
 * is asking; the owner lookups give a caller the facts for that check.
 */
#include "listening/catalogue.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "core/crypto.h"
#include "core/validation.h"

namespace bvx {

// The second step refers to users and to tables of the first, and indexes two of them, so the
// steps must run in this order. The composite primary keys also serve the INSERT OR IGNORE
// statements below, which rely on them to turn a repeated like or playlist entry into a no-op.
// owner_id may be null in artists, albums and tracks, and the owner lookups handle that case
// explicitly.
void migrate_listening(Db& db) {
  db.migrate_domain("catalogue",
                    {
                        // 1: artists, albums, tracks, tags, collections and the home categories
                        R"sql(
CREATE TABLE artists (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  pic_url TEXT,
  owner_id INTEGER REFERENCES users(id),
  instagram TEXT,
  tag_stats TEXT NOT NULL DEFAULT '{}',
  created_at TEXT NOT NULL
);
CREATE TABLE albums (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  pic_url TEXT,
  release_date TEXT,
  owner_id INTEGER REFERENCES users(id),
  created_at TEXT NOT NULL
);
CREATE TABLE album_artists (
  album_id TEXT NOT NULL REFERENCES albums(id),
  artist_id TEXT NOT NULL REFERENCES artists(id),
  position INTEGER NOT NULL,
  PRIMARY KEY (album_id, artist_id)
);
CREATE TABLE tracks (
  id TEXT PRIMARY KEY,
  title TEXT NOT NULL,
  duration_seconds INTEGER NOT NULL,
  release_date TEXT,
  album_id TEXT REFERENCES albums(id),
  elo REAL NOT NULL DEFAULT 1500,
  owner_id INTEGER REFERENCES users(id),
  audio_file TEXT NOT NULL,
  listened_ms INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE TABLE track_artists (
  track_id TEXT NOT NULL REFERENCES tracks(id),
  artist_id TEXT NOT NULL REFERENCES artists(id),
  position INTEGER NOT NULL,
  PRIMARY KEY (track_id, artist_id)
);
CREATE TABLE tags (name TEXT PRIMARY KEY COLLATE NOCASE);
CREATE TABLE track_tags (
  track_id TEXT NOT NULL REFERENCES tracks(id),
  tag TEXT NOT NULL REFERENCES tags(name),
  PRIMARY KEY (track_id, tag)
);
CREATE TABLE collections (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  pic_url TEXT
);
CREATE TABLE collection_tracks (
  collection_id TEXT NOT NULL REFERENCES collections(id),
  track_id TEXT NOT NULL REFERENCES tracks(id),
  position INTEGER NOT NULL,
  PRIMARY KEY (collection_id, track_id)
);
CREATE TABLE home_categories (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  is_main INTEGER NOT NULL DEFAULT 0,
  position INTEGER NOT NULL
);
CREATE TABLE category_collections (
  category_id INTEGER NOT NULL REFERENCES home_categories(id),
  collection_id TEXT NOT NULL REFERENCES collections(id),
  position INTEGER NOT NULL,
  PRIMARY KEY (category_id, collection_id)
);
)sql",
                        // 2: the listener's library (likes, playlists) and the catalogue's lookup indexes
                        R"sql(
CREATE TABLE track_likes (
  user_id INTEGER NOT NULL REFERENCES users(id),
  track_id TEXT NOT NULL REFERENCES tracks(id),
  created_at TEXT NOT NULL,
  PRIMARY KEY (user_id, track_id)
);
CREATE TABLE playlists (
  id INTEGER PRIMARY KEY,
  owner_id INTEGER NOT NULL REFERENCES users(id),
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  is_special INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX playlists_owner ON playlists(owner_id);
CREATE TABLE playlist_tracks (
  playlist_id INTEGER NOT NULL REFERENCES playlists(id) ON DELETE CASCADE,
  track_id TEXT NOT NULL REFERENCES tracks(id),
  position INTEGER NOT NULL,
  PRIMARY KEY (playlist_id, track_id)
);
CREATE INDEX track_artists_artist ON track_artists(artist_id);
CREATE INDEX tracks_album ON tracks(album_id);
)sql",
                    },
                    {2, 3});
}
namespace {

// For 3 this gives "?,?,?". The functions that build an IN list return early on empty input, so it
// is not called with 0 there. SQLite limits the bound parameters of one statement, which also
// bounds how many ids can be looked up at once.
std::string placeholders(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

// Ratings are fractional, so the double is taken as it is and only other values go through as_int.
double as_real(const SqlValue& v) {
  if (auto d = std::get_if<double>(&v)) return *d;
  return static_cast<double>(as_int(v));
}

// Keeps the order of the ids; each one fills one mark from placeholders.
std::vector<SqlValue> values_of(const std::vector<std::string>& ids) {
  return std::vector<SqlValue>(ids.begin(), ids.end());
}

// Reads r[0] unchecked, so the query must select at least one column, with the id first.
std::vector<std::string> first_column(const std::vector<std::vector<SqlValue>>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(as_text(r[0]));
  return out;
}

// Pages are asked for with limit + 1 rows: the extra row only says whether another page exists.
json page_of(json items, const std::string& key, int limit) {
  // With a limit of 20, 21 items lose their last one and report true, while exactly 20 stay whole
  // and report false. The caller must have asked for limit + 1 rows, or hasMore can never be true.
  bool more = static_cast<int>(items.size()) > limit;
  if (more) items.erase(items.end() - 1);
  return json{{key, std::move(items)}, {"hasMore", more}};
}

}  // namespace

// Finds the text anywhere in a value and takes wildcards literally: "50%_a" becomes "%50\%\_a%".
// The backslash is escaped too, or it would swallow the character after it. This works only in a
// LIKE with ESCAPE '\'. Empty text gives "%%", which does not match null, so the searches test for
// an empty string separately.
std::string like_pattern(const std::string& text) {
  std::string out = "%";
  for (char c : text) {
    if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "%";
}

// The length is counted in bytes. Letters are ASCII only, so "Rock #1" passes and "Café" fails,
// and the test below 128 keeps that true whatever the locale. The cast to unsigned char is needed
// because std::isalnum is undefined for negative values. Names made by create_playlist pass this
// check.
bool valid_playlist_name(const std::string& name) {
  if (name.empty() || name.size() > 100) return false;
  if (name.find_first_not_of(' ') == std::string::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u < 128 && (std::isalnum(u) || c == '-' || c == '\'' || c == '#' || c == ' ');
  });
}

// Returns nullopt for blank input, which set_artist_instagram stores as null, so clearing the
// field is not an error. Input such as " @@some.name " becomes "some.name".
std::optional<std::string> instagram_handle(const std::string& text) {
  std::string handle = trim(text);
  // If the text is nothing but @ signs, or empty, the search returns npos and erase removes
  // everything, leading to the nullopt below.
  handle.erase(0, handle.find_first_not_of('@'));
  if (handle.empty()) return std::nullopt;
  bool fine = handle.size() <= 30 && std::all_of(handle.begin(), handle.end(), [](char c) {
                auto u = static_cast<unsigned char>(c);
                return u < 128 && (std::isalnum(u) || c == '.' || c == '_');
              });
  if (!fine) fail_validation("instagram", "An Instagram handle has at most 30 letters, digits, dots and underscores");
  return handle;
}

// Minutes are not split into hours: 245 gives "4:05" and 3725 gives "62:05". Negative input shows
// as "0:00". The buffer has room for the largest long long.
std::string format_duration(long long seconds) {
  if (seconds < 0) seconds = 0;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%lld:%02lld", seconds / 60, seconds % 60);
  return buf;
}

// rfind with position 0 is a prefix test. Absolute addresses pass unchanged; anything else is
// appended to link_base_ with no slash added, so the base and the path must fit together as they
// are.
std::string Catalogue::link(const std::string& stored) const {
  if (stored.rfind("http://", 0) == 0 || stored.rfind("https://", 0) == 0) return stored;
  return link_base_ + stored;
}

// Null and an empty string both become JSON null; otherwise an empty path would turn into a link
// to the bare base.
json Catalogue::nullable_link(const SqlValue& stored) const {
  if (is_null(stored) || as_text(stored).empty()) return nullptr;
  return link(as_text(stored));
}

// Artist summaries of several tracks or albums at once: key -> [{id, name, pic_url}] in billing order.
void Catalogue::artist_summaries(const std::string& table, const std::string& key_column,
                                 const std::vector<std::string>& keys, std::map<std::string, json>& out) {
  // A key without artists gets no entry in `out`, so callers check for the key and substitute an
  // empty array.
  if (keys.empty()) return;
  // `table` and `key_column` are fixed names chosen in this file, never request input.
  auto rows = db_.query("SELECT x." + key_column + ", a.id, a.name, a.pic_url FROM " + table +
                            " x JOIN artists a ON a.id = x.artist_id WHERE x." + key_column + " IN (" +
                            placeholders(keys.size()) + ") ORDER BY x." + key_column + ", x.position",
                        values_of(keys));
  for (const auto& r : rows) {
    auto& list = out[as_text(r[0])];
    if (list.is_null()) list = json::array();
    list.push_back({{"id", as_text(r[1])}, {"name", as_text(r[2])}, {"pic_url", nullable_link(r[3])}});
  }
}

// Answers with three queries however many ids there are: the track rows, their artists and their
// tags. The result follows the order of `ids`, and an id without a row is skipped, so the list can
// be shorter than the input and must not be matched to it by index. `viewer` affects only isLiked.
json Catalogue::tracks_by_ids(const std::vector<std::string>& ids, long long viewer) {
  json list = json::array();
  if (ids.empty()) return list;
  auto rows = db_.query(
      "SELECT t.id, t.title, t.elo, t.duration_seconds, t.release_date, t.album_id, al.title, al.pic_url, "
      "t.created_at, EXISTS (SELECT 1 FROM track_likes l WHERE l.user_id = ? AND l.track_id = t.id) "
      "FROM tracks t LEFT JOIN albums al ON al.id = t.album_id WHERE t.id IN (" +
          placeholders(ids.size()) + ")",
      [&] {
        // The viewer goes first because its mark stands in the SELECT list, ahead of the marks of
        // the IN list.
        std::vector<SqlValue> p{viewer};
        for (const auto& id : ids) p.emplace_back(id);
        return p;
      }());
  std::map<std::string, json> artists;
  artist_summaries("track_artists", "track_id", ids, artists);
  std::map<std::string, json> tags;
  for (const auto& r : db_.query("SELECT track_id, tag FROM track_tags WHERE track_id IN (" + placeholders(ids.size()) +
                                     ") ORDER BY track_id, rowid",
                                 values_of(ids))) {
    // A new map entry is JSON null, and push_back turns null into an array. Sorting by rowid lists
    // the tags in the order they were inserted.
    tags[as_text(r[0])].push_back(as_text(r[1]));
  }
  std::map<std::string, json> by_id;
  for (const auto& r : rows) {
    std::string id = as_text(r[0]);
    // The rating is rounded to two decimals for display only, 1516.2371 to 1516.24; sorting and
    // ranking use the stored value.
    json t = {{"id", id},
              {"title", as_text(r[1])},
              {"artists", artists.count(id) ? artists[id] : json::array()},
              {"elo", std::round(as_real(r[2]) * 100) / 100},
              {"tags", tags.count(id) ? tags[id] : json::array()},
              {"duration", format_duration(as_int(r[3]))},
              {"release_date", is_null(r[4]) ? json(nullptr) : json(as_text(r[4]))},
              {"album_id", is_null(r[5]) ? json(nullptr) : json(as_text(r[5]))},
              {"album_title", is_null(r[6]) ? json(nullptr) : json(as_text(r[6]))},
              {"album_pic_url", nullable_link(r[7])},
              {"created_at", as_text(r[8])},
              {"isLiked", as_int(r[9]) != 0},
              {"torrent_url", link("/cdn/torrents/" + id + ".torrent")}};
    by_id.emplace(id, std::move(t));
  }
  // SQL promises no order for an IN lookup, so the order asked for is restored here.
  for (const auto& id : ids) {
    auto it = by_id.find(id);
    if (it != by_id.end()) list.push_back(it->second);
  }
  return list;
}

std::optional<json> Catalogue::track(const std::string& id, long long viewer) {
  json list = tracks_by_ids({id}, viewer);
  if (list.empty()) return std::nullopt;
  return list[0];
}

json Catalogue::search_tracks(const std::string& search, const PageRequest& page, long long viewer) {
  // Title, album, artists and tags all count; best rated first, so the first page is the one worth seeing.
  std::string pattern = like_pattern(search);
  // LEFT JOIN keeps tracks without an album: their album title is null, so the other conditions
  // decide. Artists and tags are tested with EXISTS, not joined, so a track matching several of
  // them still takes one row of the page. The id breaks rating ties, since otherwise equal tracks
  // could change places between pages.
  auto ids = first_column(
      db_.query("SELECT t.id FROM tracks t LEFT JOIN albums al ON al.id = t.album_id WHERE ?1 = '' "
                "OR t.title LIKE ?2 ESCAPE '\\' OR al.title LIKE ?2 ESCAPE '\\' "
                "OR EXISTS (SELECT 1 FROM track_artists ta JOIN artists a ON a.id = ta.artist_id "
                "           WHERE ta.track_id = t.id AND a.name LIKE ?2 ESCAPE '\\') "
                "OR EXISTS (SELECT 1 FROM track_tags tt WHERE tt.track_id = t.id AND tt.tag LIKE ?2 ESCAPE '\\') "
                "ORDER BY t.elo DESC, t.id LIMIT ?3 OFFSET ?4",
                {search, pattern, static_cast<long long>(page.limit + 1), page.offset()}));
  return page_of(tracks_by_ids(ids, viewer), "tracks", page.limit);
}

// Works like tracks_by_ids, with two queries: results in the order of `ids`, unknown ids skipped.
json Catalogue::albums_by_ids(const std::vector<std::string>& ids) {
  json list = json::array();
  if (ids.empty()) return list;
  auto rows = db_.query(
      "SELECT id, title, pic_url, release_date, owner_id FROM albums WHERE id IN (" + placeholders(ids.size()) + ")",
      values_of(ids));
  std::map<std::string, json> artists;
  artist_summaries("album_artists", "album_id", ids, artists);
  std::map<std::string, json> by_id;
  for (const auto& r : rows) {
    std::string id = as_text(r[0]);
    // A missing release date is sent as the text "None", unlike the track JSON, which uses null.
    // Clients see this difference, so keep it when changing either.
    by_id[id] = {{"id", id},
                 {"title", as_text(r[1])},
                 {"artists", artists.count(id) ? artists[id] : json::array()},
                 {"pic_url", nullable_link(r[2])},
                 {"releaseDate", is_null(r[3]) ? json("None") : json(as_text(r[3]))},
                 {"owner_id", is_null(r[4]) ? json(nullptr) : json(as_int(r[4]))}};
  }
  for (const auto& id : ids) {
    if (by_id.count(id)) list.push_back(by_id[id]);
  }
  return list;
}

std::optional<json> Catalogue::album(const std::string& id) {
  json list = albums_by_ids({id});
  if (list.empty()) return std::nullopt;
  return list[0];
}

// Keeps the order of `ids` and skips unknown ones. Besides the bulk lookup, each artist with a
// track costs one more query for the rank.
json Catalogue::artists_by_ids(const std::vector<std::string>& ids) {
  json list = json::array();
  if (ids.empty()) return list;
  // Rank: the position of the artist's best track in the whole catalogue by rating.
  long long total = as_int(db_.query("SELECT COUNT(*) FROM tracks")[0][0]);
  auto rows = db_.query(
      "SELECT a.id, a.name, a.pic_url, a.owner_id, a.instagram, a.tag_stats, a.created_at, "
      "(SELECT MAX(t.elo) FROM tracks t JOIN track_artists ta ON ta.track_id = t.id WHERE ta.artist_id = a.id), "
      "(SELECT u.username FROM users u WHERE u.id = a.owner_id) "
      "FROM artists a WHERE a.id IN (" +
          placeholders(ids.size()) + ")",
      values_of(ids));
  std::map<std::string, json> by_id;
  for (const auto& r : rows) {
    std::string id = as_text(r[0]);
    // Parsing with exceptions turned off gives a discarded value for broken text. That is not an
    // object, so an empty object is sent instead and one bad row cannot fail the whole list.
    json stats = json::parse(as_text(r[5]), nullptr, false);
    json a = {{"id", id},
              {"name", as_text(r[1])},
              {"pic_url", nullable_link(r[2])},
              {"owner_id", is_null(r[3]) ? json(nullptr) : json(as_int(r[3]))},
              {"instagram", is_null(r[4]) ? json(nullptr) : json(as_text(r[4]))},
              {"tag_stats", stats.is_object() ? stats : json::object()},
              {"created_at", as_text(r[6])},
              // The release form's artist records name the owner and the picture so.
              {"owner_name", is_null(r[8]) ? json(nullptr) : json(as_text(r[8]))},
              {"picture_src", nullable_link(r[2])}};
    // An artist without tracks has a null best rating and gets neither rank field, so readers must
    // allow for their absence.
    if (!is_null(r[7]) && total > 0) {
      // Only strictly better tracks are counted, so equal ratings share a rank: with three tracks
      // above it, the rank is 4.
      long long rank = 1 + as_int(db_.query("SELECT COUNT(*) FROM tracks WHERE elo > ?", {r[7]})[0][0]);
      a["best_track_rank"] = rank;
      // Division rounded up: rank 4 of 250 is 1.6 percent and shows as 2, and rank 1 of 250 shows
      // as 1.
      a["top_percent"] = std::max(1LL, (rank * 100 + total - 1) / total);
    }
    by_id[id] = std::move(a);
  }
  for (const auto& id : ids) {
    if (by_id.count(id)) list.push_back(by_id[id]);
  }
  return list;
}

std::optional<json> Catalogue::artist(const std::string& id) {
  json list = artists_by_ids({id});
  if (list.empty()) return std::nullopt;
  return list[0];
}

// `album_position IS NULL` is 0 for placed tracks and 1 for the rest, which puts the placed ones
// first; sorting by the position alone would start with the nulls in SQLite.
std::optional<json> Catalogue::album_with_tracks(const std::string& album_id, long long viewer) {
  auto a = album(album_id);
  if (!a) return std::nullopt;
  // The creator's order; tracks placed before there was one follow by id.
  auto ids = first_column(db_.query(
      "SELECT id FROM tracks WHERE album_id = ? ORDER BY album_position IS NULL, album_position, id", {album_id}));
  (*a)["tracks"] = tracks_by_ids(ids, viewer);
  return a;
}

// Best rated first, so the leading track is the one that best_track_rank in the artist JSON is
// based on.
std::optional<json> Catalogue::artist_with_tracks(const std::string& artist_id, long long viewer) {
  auto a = artist(artist_id);
  if (!a) return std::nullopt;
  auto ids = first_column(
      db_.query("SELECT t.id FROM tracks t JOIN track_artists ta ON ta.track_id = t.id WHERE ta.artist_id = ? "
                "ORDER BY t.elo DESC, t.id",
                {artist_id}));
  return json{{"artist", *a}, {"tracks", tracks_by_ids(ids, viewer)}};
}

// An unknown id gives nullopt, while a known collection without tracks gives an empty list.
std::optional<json> Catalogue::collection_with_tracks(const std::string& collection_id, long long viewer) {
  auto rows = db_.query("SELECT id, name, description, pic_url FROM collections WHERE id = ?", {collection_id});
  if (rows.empty()) return std::nullopt;
  const auto& r = rows[0];
  json collection = {
      {"id", as_text(r[0])}, {"name", as_text(r[1])}, {"description", as_text(r[2])}, {"pic_url", nullable_link(r[3])}};
  auto ids = first_column(
      db_.query("SELECT track_id FROM collection_tracks WHERE collection_id = ? ORDER BY position", {collection_id}));
  return json{{"collection", collection}, {"tracks", tracks_by_ids(ids, viewer)}};
}

// Returns JSON null for an unknown id, which playlist_with_tracks turns into nullopt. The id is
// sent as a string although the column is an integer, while owner_id stays a number.
json Catalogue::playlist_json(long long id) {
  auto rows = db_.query(
      "SELECT p.id, p.name, p.description, p.owner_id, u.username, p.is_special FROM playlists p "
      "JOIN users u ON u.id = p.owner_id WHERE p.id = ?",
      {id});
  if (rows.empty()) return nullptr;
  const auto& r = rows[0];
  return json{{"id", std::to_string(as_int(r[0]))},  {"name", as_text(r[1])},    {"description", as_text(r[2])},
              {"track_ids", playlist_track_ids(id)}, {"owner_id", as_int(r[3])}, {"owner_name", as_text(r[4])},
              {"is_special", as_int(r[5]) != 0}};
}

std::optional<json> Catalogue::playlist_with_tracks(long long playlist_id, long long viewer) {
  json p = playlist_json(playlist_id);
  if (p.is_null()) return std::nullopt;
  // Taking the ids from the JSON just built keeps track_ids and the track details based on the
  // same read of the playlist.
  std::vector<std::string> ids = p["track_ids"];
  return json{{"playlist", p}, {"tracks", tracks_by_ids(ids, viewer)}};
}

// Oldest like first, with rowid deciding between likes of the same time.
json Catalogue::liked_tracks(long long user_id) {
  auto rows =
      db_.query("SELECT track_id, created_at FROM track_likes WHERE user_id = ? ORDER BY created_at, rowid", {user_id});
  json list = tracks_by_ids(first_column(rows), user_id);
  // Times are joined by track id, not by index, because tracks_by_ids may skip entries.
  std::map<std::string, std::string> when;
  for (const auto& r : rows) when[as_text(r[0])] = as_text(r[1]);
  for (auto& t : list) t["liked_at"] = when[t["id"].get<std::string>()];
  return list;
}

// Most recent first, the reverse of liked_tracks.
json Catalogue::liked_explorer_tracks(long long user_id, const PageRequest& page) {
  auto rows = db_.query(
      "SELECT track_id, is_voted_for FROM explorer_likes WHERE user_id = ? ORDER BY created_at DESC, rowid DESC "
      "LIMIT ? OFFSET ?",
      {user_id, static_cast<long long>(page.limit + 1), page.offset()});
  json list = tracks_by_ids(first_column(rows), user_id);
  std::map<std::string, json> voted;
  // Null stays null and is not folded into false, so a stored entry without a choice can be told
  // from a vote against the track.
  for (const auto& r : rows) voted[as_text(r[0])] = is_null(r[1]) ? json(nullptr) : json(as_int(r[1]) != 0);
  for (auto& t : list) t["is_voted_for"] = voted[t["id"].get<std::string>()];
  return page_of(std::move(list), "tracks", page.limit);
}

// Runs one query per category. A category without collections still appears, with an empty array.
json Catalogue::homepage_categories() {
  json categories = json::array();
  for (const auto& c : db_.query("SELECT id, name, is_main FROM home_categories ORDER BY position, id")) {
    json collections = json::array();
    for (const auto& r :
         db_.query("SELECT c.id, c.name, c.description, c.pic_url FROM category_collections cc "
                   "JOIN collections c ON c.id = cc.collection_id WHERE cc.category_id = ? ORDER BY cc.position",
                   {c[0]})) {
      collections.push_back({{"id", as_text(r[0])},
                             {"name", as_text(r[1])},
                             {"description", as_text(r[2])},
                             {"pic_url", nullable_link(r[3])}});
    }
    categories.push_back({{"name", as_text(c[1])}, {"is_main", as_int(c[2]) != 0}, {"collections", collections}});
  }
  return json{{"categories", categories}};
}

// Albums without a release date come last, since SQLite treats null as the smallest value and the
// order is descending. The artist test uses EXISTS so that an album with two matching artists is
// listed once.
json Catalogue::search_albums(const std::string& search, const PageRequest& page) {
  auto ids =
      first_column(db_.query("SELECT al.id FROM albums al WHERE ?1 = '' OR al.title LIKE ?2 ESCAPE '\\' "
                             "OR EXISTS (SELECT 1 FROM album_artists aa JOIN artists a ON a.id = aa.artist_id "
                             "           WHERE aa.album_id = al.id AND a.name LIKE ?2 ESCAPE '\\') "
                             "ORDER BY al.release_date DESC, al.id LIMIT ?3 OFFSET ?4",
                             {search, like_pattern(search), static_cast<long long>(page.limit + 1), page.offset()}));
  return page_of(albums_by_ids(ids), "albums", page.limit);
}

// Not paged: the full list is returned without hasMore. The artist may stand at any position in
// the album's billing.
json Catalogue::albums_by_artist(const std::string& artist_id, const std::string& search) {
  auto ids = first_column(
      db_.query("SELECT al.id FROM albums al JOIN album_artists aa ON aa.album_id = al.id WHERE aa.artist_id = ?1 "
                "AND (?2 = '' OR al.title LIKE ?3 ESCAPE '\\') ORDER BY al.release_date DESC, al.id",
                {artist_id, search, like_pattern(search)}));
  return json{{"albums", albums_by_ids(ids)}};
}

// Without an owner, ?5 is null and its condition holds for every row. Values are bound by number,
// so the owner must remain fifth in the list although ?5 appears in the text before ?3.
json Catalogue::search_artists(const std::string& search, const PageRequest& page, std::optional<long long> owner) {
  auto ids = first_column(
      db_.query("SELECT id FROM artists WHERE (?1 = '' OR name LIKE ?2 ESCAPE '\\') AND (?5 IS NULL OR owner_id = ?5) "
                "ORDER BY name, id LIMIT ?3 OFFSET ?4",
                {search, like_pattern(search), static_cast<long long>(page.limit + 1), page.offset(),
                 owner ? SqlValue(*owner) : SqlValue(nullptr)}));
  return page_of(artists_by_ids(ids), "artists", page.limit);
}

// Lists tags that have no tracks as well, unlike ExplorerStore::tags, which wants at least two.
json Catalogue::search_tags(const std::string& search, const PageRequest& page) {
  json tags = json::array();
  for (const auto& r :
       db_.query("SELECT name FROM tags WHERE ?1 = '' OR name LIKE ?2 ESCAPE '\\' ORDER BY name LIMIT ?3 OFFSET ?4",
                 {search, like_pattern(search), static_cast<long long>(page.limit + 1), page.offset()})) {
    tags.push_back({{"name", as_text(r[0])}});
  }
  return page_of(std::move(tags), "tags", page.limit);
}

// False means the track does not exist; liking a track again still returns true. The check comes
// first because OR IGNORE covers the duplicate key but not a foreign key violation.
bool Catalogue::like(long long user_id, const std::string& track_id) {
  if (db_.query("SELECT 1 FROM tracks WHERE id = ?", {track_id}).empty()) return false;
  // Likes keep their first moment: liking twice does not move a track up the liked list.
  db_.run("INSERT OR IGNORE INTO track_likes (user_id, track_id, created_at) VALUES (?,?,?)",
          {user_id, track_id, iso_time(unix_now())});
  return true;
}

// True means the track exists, even if there was no like to remove, so repeating the call is
// harmless.
bool Catalogue::unlike(long long user_id, const std::string& track_id) {
  if (db_.query("SELECT 1 FROM tracks WHERE id = ?", {track_id}).empty()) return false;
  db_.run("DELETE FROM track_likes WHERE user_id = ? AND track_id = ?", {user_id, track_id});
  return true;
}

// A repeated call replaces the flag, even with null, but keeps the first created_at, so the track
// holds its place in liked_explorer_tracks. ExplorerStore::remember_for_voter writes the same
// table with the opposite choices: it renews the time and preserves a stored 1.
void Catalogue::record_explorer_like(long long user_id, const std::string& track_id, std::optional<bool> voted_for) {
  db_.run(
      "INSERT INTO explorer_likes (user_id, track_id, is_voted_for, created_at) VALUES (?,?,?,?) "
      "ON CONFLICT (user_id, track_id) DO UPDATE SET is_voted_for = excluded.is_voted_for",
      {user_id, track_id, voted_for ? SqlValue(static_cast<long long>(*voted_for)) : SqlValue(nullptr),
       iso_time(unix_now())});
}

// Special playlists lead, then the rest in order of creation id. Each one is loaded through
// playlist_json.
json Catalogue::playlists_of(long long user_id) {
  json list = json::array();
  for (const auto& r :
       db_.query("SELECT id FROM playlists WHERE owner_id = ? ORDER BY is_special DESC, id", {user_id})) {
    list.push_back(playlist_json(as_int(r[0])));
  }
  return list;
}

// The number is the current count plus one, so names can repeat: with three playlists, deleting
// the first and creating another gives "#3" again. Only the id identifies a playlist.
json Catalogue::create_playlist(long long user_id) {
  long long count = as_int(db_.query("SELECT COUNT(*) FROM playlists WHERE owner_id = ?", {user_id})[0][0]);
  db_.run("INSERT INTO playlists (owner_id, name, created_at) VALUES (?,?,?)",
          {user_id, "My Playlist #" + std::to_string(count + 1), iso_time(unix_now())});
  // The id must be read before anything else inserts on this connection.
  return playlist_json(db_.last_insert_id());
}

std::optional<PlaylistRow> Catalogue::playlist(long long id) {
  auto rows = db_.query("SELECT id, owner_id, name, is_special FROM playlists WHERE id = ?", {id});
  if (rows.empty()) return std::nullopt;
  return PlaylistRow{as_int(rows[0][0]), as_int(rows[0][1]), as_text(rows[0][2]), as_int(rows[0][3]) != 0};
}

// Stores the name as given; valid_playlist_name has to be applied beforehand.
void Catalogue::rename_playlist(long long id, const std::string& name) {
  db_.run("UPDATE playlists SET name = ? WHERE id = ?", {name, id});
}

// Named tracks come first by their order value, then the others in their present order. For a
// playlist A, B, C, D, the orders C = 0 and A = 1 give C, A, B, D. The sort is stable, so equal
// values keep the order of the request.
void Catalogue::reorder_playlist(long long id, std::vector<TrackOrder> orders) {
  std::stable_sort(orders.begin(), orders.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  std::vector<std::string> placed;
  std::set<std::string> named;
  for (const auto& o : orders) {
    placed.push_back(o.track_id);
    named.insert(o.track_id);
  }
  for (const auto& t : playlist_track_ids(id)) {
    if (!named.count(t)) placed.push_back(t);
  }
  // Positions are rewritten from 0. An id that is not in the playlist updates no row and merely
  // leaves a gap, and for an id named twice the later position stands.
  for (size_t i = 0; i < placed.size(); ++i) {
    db_.run("UPDATE playlist_tracks SET position = ? WHERE playlist_id = ? AND track_id = ?",
            {static_cast<long long>(i), id, placed[i]});
  }
}

// Entries go before the playlist they refer to. SQLite cascades only while foreign key enforcement
// is on, and deleting them explicitly does not depend on that setting.
void Catalogue::delete_playlist(long long id) {
  db_.run("DELETE FROM playlist_tracks WHERE playlist_id = ?", {id});
  db_.run("DELETE FROM playlists WHERE id = ?", {id});
}

// The one place that defines playlist order; reorder_playlist and playlist_json both read it from
// here. Equal positions fall back to insertion order.
std::vector<std::string> Catalogue::playlist_track_ids(long long id) {
  return first_column(
      db_.query("SELECT track_id FROM playlist_tracks WHERE playlist_id = ? ORDER BY position, rowid", {id}));
}

// Uses the highest position, not the count: after removing position 1 from 0, 1, 2 the next is 3,
// whereas a count would reuse 2. An empty playlist starts at 0. Returns false if the track is
// already there, and its place does not change.
bool Catalogue::add_to_playlist(long long id, const std::string& track_id) {
  long long next =
      as_int(db_.query("SELECT COALESCE(MAX(position) + 1, 0) FROM playlist_tracks WHERE playlist_id = ?", {id})[0][0]);
  return db_.run("INSERT OR IGNORE INTO playlist_tracks (playlist_id, track_id, position) VALUES (?,?,?)",
                 {id, track_id, next}) > 0;
}

// The remaining positions are not renumbered, since only their relative order matters.
bool Catalogue::remove_from_playlist(long long id, const std::string& track_id) {
  return db_.run("DELETE FROM playlist_tracks WHERE playlist_id = ? AND track_id = ?", {id, track_id}) > 0;
}

// Three outcomes: nullopt when there is no such album, 0 when it has no owner, otherwise the
// owner's id. Callers must not take 0 for a user.
std::optional<long long> Catalogue::album_owner(const std::string& id) {
  auto rows = db_.query("SELECT owner_id FROM albums WHERE id = ?", {id});
  if (rows.empty()) return std::nullopt;
  return is_null(rows[0][0]) ? 0 : as_int(rows[0][0]);
}

// Follows the same convention as album_owner.
std::optional<long long> Catalogue::artist_owner(const std::string& id) {
  auto rows = db_.query("SELECT owner_id FROM artists WHERE id = ?", {id});
  if (rows.empty()) return std::nullopt;
  return is_null(rows[0][0]) ? 0 : as_int(rows[0][0]);
}

void Catalogue::rename_artist(const std::string& id, const std::string& name) {
  db_.run("UPDATE artists SET name = ? WHERE id = ?", {name, id});
}

// nullopt writes null and so removes the handle; the text is expected in the form instagram_handle
// returns.
void Catalogue::set_artist_instagram(const std::string& id, const std::optional<std::string>& handle) {
  db_.run("UPDATE artists SET instagram = ? WHERE id = ?", {handle ? SqlValue(*handle) : SqlValue(nullptr), id});
}

// The path is stored as given and gets its base only when read through nullable_link, so changing
// link_base_ needs no data update.
void Catalogue::set_artist_picture(const std::string& id, const std::string& path) {
  db_.run("UPDATE artists SET pic_url = ? WHERE id = ?", {path, id});
}

void Catalogue::set_album_picture(const std::string& id, const std::string& path) {
  db_.run("UPDATE albums SET pic_url = ? WHERE id = ?", {path, id});
}

std::optional<int> Catalogue::track_duration(const std::string& id) {
  auto rows = db_.query("SELECT duration_seconds FROM tracks WHERE id = ?", {id});
  if (rows.empty()) return std::nullopt;
  return static_cast<int>(as_int(rows[0][0]));
}

// Unlike album_owner and artist_owner, an unknown track and a track without an owner both give
// nullopt; use track_exists to tell them apart.
std::optional<long long> Catalogue::track_owner(const std::string& track_id) {
  auto rows = db_.query("SELECT owner_id FROM tracks WHERE id = ?", {track_id});
  if (rows.empty() || is_null(rows[0][0])) return std::nullopt;
  return as_int(rows[0][0]);
}

bool Catalogue::track_exists(const std::string& track_id) {
  return !db_.query("SELECT 1 FROM tracks WHERE id = ?", {track_id}).empty();
}

// Returns the stored value untouched, without the link base that picture paths receive.
std::optional<std::string> Catalogue::track_audio_file(const std::string& track_id) {
  auto rows = db_.query("SELECT audio_file FROM tracks WHERE id = ?", {track_id});
  if (rows.empty()) return std::nullopt;
  return as_text(rows[0][0]);
}

// The addition happens inside the UPDATE, so no earlier read can overwrite a newer total. An
// unknown track changes nothing.
void Catalogue::add_listened_ms(const std::string& track_id, long long ms) {
  db_.run("UPDATE tracks SET listened_ms = listened_ms + ? WHERE id = ?", {ms, track_id});
}

// Keeps a total per track and listener, separate from the track total in add_listened_ms; neither
// updates the other. The first call inserts the amount and later ones add to it: 4000 and then
// 1500 leave 5500.
void Catalogue::add_listener_ms(const std::string& track_id, long long user_id, long long ms) {
  db_.run(
      "INSERT INTO track_listeners (track_id, user_id, listened_ms) VALUES (?,?,?) "
      "ON CONFLICT (track_id, user_id) DO UPDATE SET listened_ms = listened_ms + excluded.listened_ms",
      {track_id, user_id, ms});
}

}  // namespace bvx
