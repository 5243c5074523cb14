/*
 * Stores a creator's uploads, tracks, albums and artists, and builds the JSON lists shown to their
 * owner. An uploaded file starts as a creator_uploads row without a track; publish turns such rows
 * into tracks, creating artists and albums on the way, and drop_unused_uploads clears the ones
 * left over. An album's artists are derived from its tracks, so publish, set_track_artists,
 * delete_track and update_album rebuild them through refresh_album_artists. The catalogue object
 * cat_ supplies the JSON for single tracks, albums and artists. delete_track and
 * drop_unused_uploads remove rows only and hand the audio file names back to the caller.
 */
#include "creator/creator.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/amount.h"
#include "core/crypto.h"
#include "core/validation.h"

namespace bvx {

// Two columns carry rules used further down. A NULL track_id in creator_uploads marks a file that
// no track uses yet. The primary key of track_listeners allows one row per track and user, which
// is why creator_data can take a plain row count as the number of unique listeners.
void migrate_creator(Db& db) {
  db.migrate_domain("creator",
                    {
                        // 1: uploaded files waiting for a release, each listener's time per track, album order
                        R"sql(
CREATE TABLE creator_uploads (
  file_id TEXT PRIMARY KEY,
  owner_id INTEGER NOT NULL REFERENCES users(id),
  audio_file TEXT NOT NULL,
  original_name TEXT NOT NULL,
  size INTEGER NOT NULL,
  duration_seconds INTEGER NOT NULL,
  track_id TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX creator_uploads_owner ON creator_uploads(owner_id);
CREATE TABLE track_listeners (
  track_id TEXT NOT NULL REFERENCES tracks(id),
  user_id INTEGER NOT NULL REFERENCES users(id),
  listened_ms INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (track_id, user_id)
);
ALTER TABLE tracks ADD COLUMN album_position INTEGER;
CREATE INDEX tracks_owner ON tracks(owner_id);
CREATE INDEX albums_owner ON albums(owner_id);
CREATE INDEX artists_owner ON artists(owner_id);
)sql",
                        // 2: album tracks seeded without a position get one in the order they were listed in
                        R"sql(
UPDATE tracks SET album_position = (
  SELECT COUNT(*) FROM tracks AS earlier
  WHERE earlier.album_id = tracks.album_id AND earlier.album_position IS NULL AND earlier.id < tracks.id)
WHERE album_id IS NOT NULL AND album_position IS NULL;
)sql",
                    });
}

void install_default_artist_picture(const std::string& media_dir) {
  std::filesystem::path path = std::filesystem::path(media_dir) / "static" / "artist" / "default.png";
  // A picture already in place is kept, so calling this at each start does not overwrite one that
  // was replaced by hand.
  if (std::filesystem::exists(path)) return;
  // A 128 × 128 silhouette in the interface's colours, 828 bytes.
  static const char* const kPicture =
      "iVBORw0KGgoAAAANSUhEUgAAAIAAAACACAMAAAD04JH5AAAAtFBMVEUqIzYsJTg2LkREO1RTSWRfVHNoXHxqXn8rJDc8M0paT21r"
      "X4ArJDgxKT0zK0AvJzs3L0RAOFBLQVxVS2deU3FlWXlpXX4yKj9COVJZTms0LEFMQl0tJTlCOVFpXX0uJztKQFpIP1g9NUwvKDxZ"
      "TmwsJTlZT2xkWXhjV3dXTGk5MUctJjpSSGM3L0VmWno-Nk0qIzc8NEtjWHczLEFNQ140LEJHPlhHPldhVnVSSGRcUW9kWHiGvBNW"
      "AAACQ0lEQVR42u2aiVLCQAyGW1oK5QcP1OINiOB93_L-76U44-go2M1u0sw4-V7g--1ks9lgFBmGYRiGYRiGYRiGN3EtSetZI6un"
      "SS2u3N7MW_hOK29WqW8n-E3SrsyfYz55Nfo4xSLSKmqhk2ExWUfcv4S_WZL--1GG7DeIs9IAmWgdpKX-90oU9OcOfsnT2HbyA2Id"
      "KXEMkAj5m45-QOhecKsAwSpoOQdoifhjZz8g0gtqhAA1iQCuZ0DsHLh0wU9EumGdEKAuEaD8HvoikwjQIATAv_wC6jWgfgrU-4B6"
      "J1S_C9RvQ_15QH0iUp8J9adi9XeB_stI_22o_jrW3w_ob0j0d0SR-pYs0t8TRuqb0g90d8WGYRiGPssrq9219Y2iUWysr3VXV5ar"
      "lPc2t-Zcx1ubvUrs2zt_jGQ728L23b39kqF0f29XTt8flA7lMwZ9GX08dNLPGEoMKAfO-hkH3PrRIckPHI5Y_e7LkS84h_Suhx_o"
      "cunHEy8_MBmz-PtHnn7giONAjkhb8h80wkuxXwT4gSL0G8THQX7gOLAnnQT6gZMgv3v3XcwwwH_K4AdOvf1nLH7gzDfAOVOAc0__"
      "BZMfuPALcMkW4NLLf8XmB648_NeMfuCaHuCGNcANPcAta4Bbsv-O1Q_cUQPcMwe4pwZg9pN_T39gD_BAC_DIHuCJFuCZPcAzye_6"
      "Ax0F0jK9JxCAtD3weQmVQXopPQkEIFXhi0CAF0qAV4EAr5QAU4EAU0qAsOfQfApKAAG_zH9XGeG8AfTbxjLuEZvZAAAAAElFTkSu"
      "QmCC";
  auto bytes = base64url_decode(kPicture);
  if (!bytes) return;
  // An ofstream creates the file but not its folders, so they must exist before it is opened.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << *bytes;
}

namespace {

// Builds the inside of an SQL IN list, one mark per bound value: 3 gives "?,?,?" and 0 gives an
// empty text. The count must equal the number of ids bound with it.
std::string placeholders(size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
  return out;
}

// Each row needs at least one column. Row order is kept, and callers rely on that for their sorted
// id lists.
std::vector<std::string> first_column(const std::vector<std::vector<SqlValue>>& rows) {
  std::vector<std::string> out;
  out.reserve(rows.size());
  for (const auto& r : rows) out.push_back(as_text(r[0]));
  return out;
}

// Identifiers the service makes: a short prefix that says what it names, then random letters.
std::string new_id(const std::string& prefix) { return prefix + random_token(9); }

}  // namespace

bool valid_tag(const std::string& tag) {
  if (tag.empty() || tag.size() > 49) return false;
  return std::all_of(tag.begin(), tag.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    // isalnum depends on the locale above 127, so the ASCII test comes first and keeps accented
    // letters out whatever the locale.
    return u < 128 && (std::isalnum(u) || c == '&');
  });
}

bool valid_date(const std::string& date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  // Checking the eight digit places first means stoi below cannot throw or accept a sign or a
  // space.
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9}) {
    if (!std::isdigit(static_cast<unsigned char>(date[i]))) return false;
  }
  int y = std::stoi(date.substr(0, 4)), m = std::stoi(date.substr(5, 2)), d = std::stoi(date.substr(8, 2));
  if (y < 1900 || m < 1 || m > 12 || d < 1) return false;
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Century years are leap only when divisible by 400: 2000-02-29 passes and 1900-02-29 does not.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// track_id is left out of the insert and stays NULL, so the upload counts as unused until publish
// sets it. created_at is what drop_unused_uploads later compares with its limit.
void Creator::add_upload(const UploadRow& row, const std::string& original_name, long long size) {
  db_.run(
      "INSERT INTO creator_uploads (file_id, owner_id, audio_file, original_name, size, duration_seconds, created_at) "
      "VALUES (?,?,?,?,?,?,?)",
      {row.file_id, row.owner_id, row.audio_file, original_name, size, row.duration_seconds, iso_time(unix_now())});
}

std::optional<UploadRow> Creator::upload(const std::string& file_id) {
  auto rows = db_.query(
      "SELECT file_id, owner_id, audio_file, duration_seconds, track_id FROM creator_uploads WHERE file_id = ?",
      {file_id});
  if (rows.empty()) return std::nullopt;
  const auto& r = rows[0];
  // The indexes follow the column order of the SELECT above, so the two must change together. A
  // NULL track_id becomes an empty optional, meaning the file is still free.
  return UploadRow{as_text(r[0]), as_int(r[1]), as_text(r[2]), as_int(r[3]),
                   is_null(r[4]) ? std::nullopt : std::optional<std::string>(as_text(r[4]))};
}

// The names are read before the rows are deleted, since afterwards nothing would tell which files
// to remove. Both statements must keep the same condition. `before` is compared as text with
// created_at, so it has to be in the format that iso_time writes.
std::vector<std::string> Creator::drop_unused_uploads(const std::string& before) {
  auto files = first_column(
      db_.query("SELECT audio_file FROM creator_uploads WHERE track_id IS NULL AND created_at < ?", {before}));
  db_.run("DELETE FROM creator_uploads WHERE track_id IS NULL AND created_at < ?", {before});
  return files;
}

// Returns the spelling stored in tags, and adds the given one only when no row matches. Callers
// must link tracks to the returned text, not to their own, or one tag would appear under two
// spellings.
std::string Creator::canonical_tag(const std::string& tag) {
  // Tags compare without letter case: a new track joins the tag the catalogue already has.
  auto rows = db_.query("SELECT name FROM tags WHERE name = ?", {tag});
  if (!rows.empty()) return as_text(rows[0][0]);
  db_.run("INSERT INTO tags (name) VALUES (?)", {tag});
  return tag;
}

// Sorting by the artist's position first puts the main artist of every track ahead of all second
// artists. With track 1 by A and B, and track 2 by C and A, the rows come as A, C, B, A and the
// album gets A, C, B. SQLite sorts NULL first, so the IS NULL term moves tracks without a position
// to the end.
void Creator::refresh_album_artists(const std::string& album_id) {
  // The album's artists are those of its tracks, main artists first, in track order.
  auto rows = db_.query(
      "SELECT ta.artist_id FROM tracks t JOIN track_artists ta ON ta.track_id = t.id WHERE t.album_id = ? "
      "ORDER BY ta.position, t.album_position IS NULL, t.album_position, t.id",
      {album_id});
  // With no artist rows to derive from, the album keeps the list it has.
  if (rows.empty()) return;
  db_.run("DELETE FROM album_artists WHERE album_id = ?", {album_id});
  long long position = 0;
  std::set<std::string> seen;
  for (const auto& id : first_column(rows)) {
    // Only the first appearance of an artist counts; a repeat is skipped before position advances,
    // so the numbers stay consecutive.
    if (!seen.insert(id).second) continue;
    db_.run("INSERT INTO album_artists (album_id, artist_id, position) VALUES (?,?,?)", {album_id, id, position++});
  }
}

// Artists are settled first because tracks may name them by the client's key, then come singles,
// then each album before its tracks. Every artist lookup sees the rows created just before it, so
// two new artists with the same name share one id. The result lists only artists that were really
// created, but every album touched, including existing ones.
CreatedRelease Creator::publish(long long owner_id, const Release& release) {
  CreatedRelease out;
  std::map<std::string, std::string> artist_ids;  // the client's key -> the catalogue's id
  for (const auto& a : release.new_artists) {
    auto existing = own_artist_named(owner_id, a.name);
    artist_ids[a.key] = existing ? *existing : create_artist(owner_id, a.name);
    if (!existing) out.artist_ids.push_back(artist_ids[a.key]);
  }
  // One timestamp serves all tracks of the release, so creator_data orders them among themselves
  // by id.
  std::string now = iso_time(unix_now());
  auto add_track = [&](const ReleaseTrack& t, const std::optional<std::string>& album_id) {
    // Precondition: t.file_id names a row in creator_uploads, because the duration and audio file
    // are taken from it directly.
    auto file = upload(t.file_id);
    std::string id = new_id("t");
    db_.run(
        "INSERT INTO tracks (id, title, duration_seconds, release_date, album_id, owner_id, audio_file, created_at, "
        "album_position) VALUES (?,?,?,?,?,?,?,?,?)",
        {id, t.title, file->duration_seconds, t.release_date ? SqlValue(*t.release_date) : SqlValue(nullptr),
         album_id ? SqlValue(*album_id) : SqlValue(nullptr), owner_id, file->audio_file, now,
         album_id ? SqlValue(t.album_order) : SqlValue(nullptr)});
    std::vector<std::string> artists;
    // An id missing from the map is taken as a catalogue id already; a client key is replaced by
    // the id found or created above.
    for (const auto& a : t.artist_ids) artists.push_back(artist_ids.count(a) ? artist_ids[a] : a);
    // The track row must be in place by now: set_track_artists reads its album_id to decide
    // whether an album's artists need rebuilding.
    set_track_artists(id, artists);
    set_track_tags(id, t.tags);
    // From here on drop_unused_uploads leaves this file alone.
    db_.run("UPDATE creator_uploads SET track_id = ? WHERE file_id = ?", {id, t.file_id});
    out.track_ids.push_back(id);
  };
  for (const auto& t : release.singles) add_track(t, std::nullopt);
  for (const auto& album : release.albums) {
    std::string album_id =
        album.existing_id ? *album.existing_id : create_album(owner_id, album.title, album.release_date);
    for (const auto& t : album.tracks) add_track(t, album_id);
    refresh_album_artists(album_id);
    out.album_ids.push_back(album_id);
  }
  return out;
}

// Track ids come first, newest first, and every figure is collected in stats under the track's id.
// The catalogue's track objects are then extended with those figures. Albums and artists for which
// the catalogue returns nothing are left out of their lists.
json Creator::creator_data(long long owner_id) {
  auto ids =
      first_column(db_.query("SELECT id FROM tracks WHERE owner_id = ? ORDER BY created_at DESC, id", {owner_id}));
  json tracks = cat_.tracks_by_ids(ids, owner_id);
  std::map<std::string, json> stats;
  if (!ids.empty()) {
    std::vector<SqlValue> params(ids.begin(), ids.end());
    // The counts are separate subqueries because joining playlists, likes and listeners at once
    // would multiply their rows: 2 saves and 3 likes would both be counted as 6.
    for (const auto& r : db_.query("SELECT t.id, t.listened_ms, "
                                   "(SELECT COUNT(*) FROM playlist_tracks p WHERE p.track_id = t.id), "
                                   "(SELECT COUNT(*) FROM track_likes l WHERE l.track_id = t.id), "
                                   "(SELECT COUNT(*) FROM track_listeners x WHERE x.track_id = t.id) "
                                   "FROM tracks t WHERE t.id IN (" +
                                       placeholders(ids.size()) + ")",
                                   params)) {
      // Milliseconds are cut to whole seconds, so 1999 ms is reported as 1.
      stats[as_text(r[0])] = {{"total_listening_seconds", as_int(r[1]) / 1000},
                              {"total_saves", as_int(r[2])},
                              {"total_likes", as_int(r[3])},
                              {"total_unique_listeners", as_int(r[4])}};
    }
    // What the creator was actually credited for each track, exact to the unit.
    std::map<std::string, Units> revenue;
    // Amounts are stored as text and added up here as Units instead of with SQL's SUM, which would
    // go through floating point. An amount that cannot be parsed adds 0.
    for (const auto& r : db_.query("SELECT track_id, amount FROM ledger WHERE user_id = ? AND reason = "
                                   "'listening_share' AND track_id IN (" +
                                       placeholders(ids.size()) + ")",
                                   [&] {
                                     // The owner's id fills the first mark and the track ids the
                                     // rest, in the order the marks stand in the statement.
                                     std::vector<SqlValue> p{owner_id};
                                     p.insert(p.end(), params.begin(), params.end());
                                     return p;
                                   }())) {
      revenue[as_text(r[0])] += parse_units(as_text(r[1])).value_or(0);
    }
    // Looking up a track without ledger rows creates a zero entry, so each track in stats gets a
    // total_revenue.
    for (auto& [id, s] : stats) s["total_revenue"] = format_units(revenue[id]);
    // Matches are the explorer's records: its per-track counts, when that domain keeps them here.
    bool explorer =
        !db_.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'explorer_track_stats'").empty();
    // A statement that names a missing table fails as a whole, hence the look into sqlite_master
    // before this query.
    if (explorer) {
      for (const auto& r :
           db_.query("SELECT track_id, appearances, wins FROM explorer_track_stats WHERE track_id IN (" +
                         placeholders(ids.size()) + ")",
                     params)) {
        stats[as_text(r[0])]["total_appearances"] = as_int(r[1]);
        stats[as_text(r[0])]["total_votes_received"] = as_int(r[2]);
      }
    }
  }
  for (auto& t : tracks) {
    // Zeros go in first and are overwritten below when the explorer has counts, so both keys are
    // present either way.
    t["total_appearances"] = 0;
    t["total_votes_received"] = 0;
    // A track without figures yields a null JSON value here, and looping over null does nothing.
    const json& s = stats[t["id"].get<std::string>()];
    for (auto it = s.begin(); it != s.end(); ++it) t[it.key()] = it.value();
    t["status"] = "APPROVED";
    t["copyright_warning"] = false;
  }
  json albums = json::array();
  for (const auto& id :
       first_column(db_.query("SELECT id FROM albums WHERE owner_id = ? ORDER BY created_at DESC, id", {owner_id}))) {
    if (auto a = cat_.album_with_tracks(id, owner_id)) albums.push_back(*a);
  }
  json artists = json::array();
  for (const auto& id : first_column(
           db_.query("SELECT id FROM artists WHERE owner_id = ? ORDER BY name COLLATE NOCASE, id", {owner_id}))) {
    if (auto a = cat_.artist(id)) artists.push_back(*a);
  }
  return json{{"user_tracks", tracks}, {"user_albums", albums}, {"user_artists", artists}};
}

// An empty search turns the title filter off. Otherwise the title must match the pattern from
// like_pattern, with a backslash escaping LIKE's own wildcards. At most the 100 newest matches
// come back, and each album carries its picture under cover_src as well as pic_url.
json Creator::albums_of(long long owner_id, const std::string& search) {
  json list = json::array();
  for (const auto& id :
       first_column(db_.query("SELECT id FROM albums WHERE owner_id = ?1 AND (?2 = '' OR title LIKE ?3 ESCAPE '\\') "
                              "ORDER BY created_at DESC, id LIMIT 100",
                              {owner_id, search, like_pattern(search)}))) {
    if (auto a = cat_.album(id)) {
      (*a)["cover_src"] = (*a)["pic_url"];
      list.push_back(*a);
    }
  }
  return json{{"albums", list}};
}

// Three answers are possible: nullopt when the track does not exist, 0 when it exists without an
// owner, and the owner's id otherwise.
std::optional<long long> Creator::track_owner(const std::string& track_id) {
  auto rows = db_.query("SELECT owner_id FROM tracks WHERE id = ?", {track_id});
  if (rows.empty()) return std::nullopt;
  return is_null(rows[0][0]) ? 0 : as_int(rows[0][0]);
}

void Creator::set_track_title(const std::string& track_id, const std::string& title) {
  db_.run("UPDATE tracks SET title = ? WHERE id = ?", {title, track_id});
}

// Replaces the whole set, so an empty list removes every tag. OR IGNORE lets a tag that
// canonical_tag maps to an already linked spelling pass without failing the rest.
void Creator::set_track_tags(const std::string& track_id, const std::vector<std::string>& tags) {
  db_.run("DELETE FROM track_tags WHERE track_id = ?", {track_id});
  for (const auto& tag : tags) {
    db_.run("INSERT OR IGNORE INTO track_tags (track_id, tag) VALUES (?,?)", {track_id, canonical_tag(tag)});
  }
}

// Replaces the whole list; its order becomes the position, with the main artist at 0. An ignored
// repeat still uses up a number, which leaves a gap, but the queries here only sort by position.
// If the track is on an album, that album's artists are rebuilt last, from the new rows.
void Creator::set_track_artists(const std::string& track_id, const std::vector<std::string>& artist_ids) {
  db_.run("DELETE FROM track_artists WHERE track_id = ?", {track_id});
  long long position = 0;
  for (const auto& id : artist_ids) {
    db_.run("INSERT OR IGNORE INTO track_artists (track_id, artist_id, position) VALUES (?,?,?)",
            {track_id, id, position++});
  }
  auto album = db_.query("SELECT album_id FROM tracks WHERE id = ? AND album_id IS NOT NULL", {track_id});
  if (!album.empty()) refresh_album_artists(as_text(album[0][0]));
}

std::vector<std::string> Creator::track_artist_ids(const std::string& track_id) {
  return first_column(
      db_.query("SELECT artist_id FROM track_artists WHERE track_id = ? ORDER BY position", {track_id}));
}

// The audio file and album are read before anything is deleted, because both are needed
// afterwards. Rows that refer to the track go before the track itself, so no foreign key is left
// pointing at a missing row. The album's artists are rebuilt at the end, when the track no longer
// counts. The return value is nullopt for an unknown id.
std::optional<std::string> Creator::delete_track(const std::string& track_id) {
  auto rows = db_.query("SELECT audio_file, album_id FROM tracks WHERE id = ?", {track_id});
  if (rows.empty()) return std::nullopt;
  std::string audio = as_text(rows[0][0]);
  // Every row that points at the track goes with it: playlists, likes, tags, artists, collections,
  // listeners, and whatever other domains keep per track. Table and column names come from the schema.
  for (const auto& r :
       db_.query("SELECT m.name, f.\"from\" FROM sqlite_master m JOIN pragma_foreign_key_list(m.name) f "
                 "WHERE m.type = 'table' AND f.\"table\" = 'tracks'")) {
    std::string table = as_text(r[0]), column = as_text(r[1]);
    // Identifiers cannot be bound as parameters, so the names are put in double quotes, with any
    // quote inside them doubled.
    auto quoted = [](const std::string& name) {
      std::string out = "\"";
      for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
      return out + "\"";
    };
    db_.run("DELETE FROM " + quoted(table) + " WHERE " + quoted(column) + " = ?", {track_id});
  }
  // creator_uploads.track_id is declared without a REFERENCES clause, so the schema search above
  // does not find it and it needs its own statement.
  db_.run("DELETE FROM creator_uploads WHERE track_id = ?", {track_id});
  db_.run("DELETE FROM tracks WHERE id = ?", {track_id});
  if (!is_null(rows[0][1])) refresh_album_artists(as_text(rows[0][1]));
  return audio;
}

// Splits artists into those on the track, in position order, and the owner's remaining ones by
// name. The set keeps an artist from appearing in both lists. Artists on the track are listed
// whoever owns them.
json Creator::available_artists(const std::string& track_id, long long owner_id) {
  auto current = track_artist_ids(track_id);
  std::set<std::string> on_track(current.begin(), current.end());
  json current_list = json::array(), available = json::array();
  for (const auto& id : current) {
    if (auto a = cat_.artist(id)) current_list.push_back(*a);
  }
  for (const auto& id : first_column(
           db_.query("SELECT id FROM artists WHERE owner_id = ? ORDER BY name COLLATE NOCASE, id", {owner_id}))) {
    if (on_track.count(id)) continue;
    if (auto a = cat_.artist(id)) available.push_back(*a);
  }
  return json{{"current_artists", current_list}, {"available_artists", available}};
}

// NOCASE folds ASCII letters only, so accented capitals still count as different. When several
// names match, the lowest id wins, which makes the choice repeatable.
std::optional<std::string> Creator::own_artist_named(long long owner_id, const std::string& name) {
  auto rows = db_.query("SELECT id FROM artists WHERE owner_id = ? AND name = ? COLLATE NOCASE ORDER BY id LIMIT 1",
                        {owner_id, name});
  if (rows.empty()) return std::nullopt;
  return as_text(rows[0][0]);
}

// Does not look for an existing artist of that name; publish calls own_artist_named first to avoid
// a second one.
std::string Creator::create_artist(long long owner_id, const std::string& name) {
  std::string id = new_id("ar");
  db_.run("INSERT INTO artists (id, name, owner_id, created_at) VALUES (?,?,?,?)",
          {id, name, owner_id, iso_time(unix_now())});
  return id;
}

// Counts the tracks that would have no artist left without this one: with one track by A alone and
// another by A and B, the answer for A is 1. COUNT gives one row even when nothing matches, so the
// first cell exists.
long long Creator::tracks_only_by(const std::string& artist_id) {
  return as_int(
      db_.query("SELECT COUNT(*) FROM track_artists ta WHERE ta.artist_id = ?1 AND NOT EXISTS "
                "(SELECT 1 FROM track_artists o WHERE o.track_id = ta.track_id AND o.artist_id <> ?1)",
                {artist_id})[0][0]);
}

// Links go before the artist row they point to. Remaining artists keep their positions, so gaps
// may appear while the order holds.
void Creator::delete_artist(const std::string& artist_id) {
  db_.run("DELETE FROM track_artists WHERE artist_id = ?", {artist_id});
  db_.run("DELETE FROM album_artists WHERE artist_id = ?", {artist_id});
  db_.run("DELETE FROM artists WHERE id = ?", {artist_id});
}

// nullopt stands for an unknown artist as well as for one without a picture.
std::optional<std::string> Creator::artist_picture(const std::string& artist_id) {
  auto rows = db_.query("SELECT pic_url FROM artists WHERE id = ?", {artist_id});
  if (rows.empty() || is_null(rows[0][0])) return std::nullopt;
  return as_text(rows[0][0]);
}

std::optional<std::string> Creator::album_picture(const std::string& album_id) {
  auto rows = db_.query("SELECT pic_url FROM albums WHERE id = ?", {album_id});
  if (rows.empty() || is_null(rows[0][0])) return std::nullopt;
  return as_text(rows[0][0]);
}

std::string Creator::create_album(long long owner_id, const std::string& title,
                                  const std::optional<std::string>& date) {
  std::string id = new_id("al");
  db_.run("INSERT INTO albums (id, title, release_date, owner_id, created_at) VALUES (?,?,?,?,?)",
          {id, title, date ? SqlValue(*date) : SqlValue(nullptr), owner_id, iso_time(unix_now())});
  return id;
}

// Each empty optional leaves its part unchanged. The date has two levels: an empty outer optional
// keeps the stored date, while a set outer one with an empty inner one clears it to NULL.
void Creator::update_album(const std::string& album_id, const std::optional<std::string>& title,
                           const std::optional<std::optional<std::string>>& date,
                           const std::optional<std::vector<std::string>>& track_ids) {
  if (title) db_.run("UPDATE albums SET title = ? WHERE id = ?", {*title, album_id});
  if (date)
    db_.run("UPDATE albums SET release_date = ? WHERE id = ?",
            {*date ? SqlValue(**date) : SqlValue(nullptr), album_id});
  if (track_ids) {
    // The list is the album's new content: tracks left out become singles.
    db_.run("UPDATE tracks SET album_id = NULL, album_position = NULL WHERE album_id = ?", {album_id});
    long long position = 0;
    for (const auto& id : *track_ids) {
      // Positions follow the list from 0. This must come after the album was emptied above, or the
      // new assignments would be wiped too. An empty list leaves the album without tracks.
      db_.run("UPDATE tracks SET album_id = ?, album_position = ? WHERE id = ?", {album_id, position++, id});
    }
    refresh_album_artists(album_id);
  }
}

void Creator::delete_album(const std::string& album_id) {
  // The tracks stay in the catalogue, as singles.
  db_.run("UPDATE tracks SET album_id = NULL, album_position = NULL WHERE album_id = ?", {album_id});
  db_.run("DELETE FROM album_artists WHERE album_id = ?", {album_id});
  // The album row goes last, once no track or artist link refers to it.
  db_.run("DELETE FROM albums WHERE id = ?", {album_id});
}

}  // namespace bvx
