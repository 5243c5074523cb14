// The creator section's calls: audio uploads, release submission, the creator's data, and the changes
// to tracks, albums and artists that only their owner may make.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

#include "core/crypto.h"
#include "core/multipart.h"
#include "core/process.h"
#include "core/router.h"
#include "core/validation.h"
#include "creator/audio_probe.h"
#include "creator/creator.h"
#include "delivery/delivery.h"
#include "listening/pictures.h"
#include "listening/uploads.h"

namespace bvx {
namespace fs = std::filesystem;
namespace {

// Bytes allowed around the file in a multipart body: the part headers and delimiters.
constexpr size_t kFormOverhead = 64 << 10;
// Counts the tracks of the whole release, singles and album songs together, not those of one
// album.
constexpr size_t kMaxReleaseTracks = 50;
constexpr size_t kMaxTags = 10;
// The messages at both checks against this limit spell out "10" as text, so a new value has to be
// put there as well.
constexpr size_t kMaxArtists = 10;
constexpr long long kUnusedUploadDays = 7;

// Prefixes the path with "body", so {"singles", 2} is reported as ["body", "singles", 2] and an
// empty array as just ["body"]. `loc` must be a JSON array. Because the function never returns,
// callers use the value they have just tested right after it, with no else branch.
[[noreturn]] void fail_at(json loc, const std::string& msg) {
  loc.insert(loc.begin(), "body");
  throw ApiError(422, json::array({json{{"loc", loc}, {"msg", msg}, {"type", "value_error"}}}));
}

// Works on its own copy of the path, so one `loc` can be extended for several fields in turn.
// Adding "songs" and then 2 to ["albums", 0] gives ["albums", 0, "songs", 2].
json with(json loc, const json& more) {
  loc.push_back(more);
  return loc;
}

Response message(const std::string& text) { return Response::json_value({{"message", text}}); }

// Takes the result of an owner lookup: an empty one means there is no such record and gives 404,
// another account's gives 403. It reads `req.user` unchecked, so it belongs only in routes
// registered with Access::Signed.
void check_owner(std::optional<long long> owner, const Request& req, const std::string& what) {
  if (!owner) throw ApiError(404, what + " not found");
  if (*owner != req.user->user_id) throw ApiError(403, "Only the owner can change this " + lower(what));
}

std::string today() { return iso_time(unix_now()).substr(0, 10); }

// Callers pass a null value for a missing field, which fails the string test and so gets a 422
// with the field's path. Trimming comes before the empty test, so a text of blanks only is refused
// too.
std::string text_field(const json& value, const json& loc, size_t max, const std::string& what) {
  if (!value.is_string()) fail_at(loc, "Input should be a valid string");
  std::string text = trim(value.get<std::string>());
  if (text.empty()) fail_at(loc, what + " can't be empty");
  if (text.size() > max) fail_at(loc, what + " has more than " + std::to_string(max) + " characters");
  return text;
}

// Tags as stored: lower case, each once, at least one and at most ten.
std::vector<std::string> tag_list(const json& value, const json& loc) {
  // A track without the field arrives here as null and is refused at this point, which makes tags
  // compulsory in a release.
  if (!value.is_array()) fail_at(loc, "Expected a list of tags");
  std::vector<std::string> tags;
  std::set<std::string> seen;
  for (const auto& item : value) {
    if (!item.is_string()) fail_at(loc, "Tags are texts");
    // Lower case comes before the check and the duplicate test, so "Rock" and "rock" count as one
    // tag. The error message still quotes the spelling the client sent.
    std::string tag = lower(item.get<std::string>());
    if (!valid_tag(tag)) {
      fail_at(loc,
              "Tag '" + item.get<std::string>() + "' is invalid. Only alphanumeric characters, 1–49 chars allowed.");
    }
    // The set only detects repeats; the vector keeps the order in which the client first named
    // each tag.
    if (seen.insert(tag).second) tags.push_back(tag);
  }
  if (tags.empty()) fail_at(loc, "Add at least one tag");
  // The limit applies after repeats are dropped: twelve entries of which three are repeats leave
  // nine tags and pass.
  if (tags.size() > kMaxTags) fail_at(loc, "At most " + std::to_string(kMaxTags) + " tags");
  return tags;
}

// Identifiers may come as text or as whole numbers, so 42 and "42" name the same record. Every
// other kind of value gives an empty string, which callers treat as no identifier.
std::string id_text(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  return {};
}

// A missing key, null, blank text and the word "None" all mean that no date was given; only other
// text has to be a valid date. Callers decide what no date means: a release track gets today's,
// while an album stays without one.
std::optional<std::string> optional_date(const json& obj, const std::string& key, const json& loc) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) fail_at(loc, "Expected a date YYYY-MM-DD");
  std::string text = trim(it->get<std::string>());
  if (text.empty() || text == "None") return std::nullopt;
  if (!valid_date(text)) fail_at(loc, "'" + text + "' is not a date YYYY-MM-DD");
  return text;
}

// Reads and checks a release body against the catalogue: the files must be the caller's own uploads that
// no track uses yet, existing albums the caller's, and unknown artists become new ones.
class ReleaseReader {
 public:
  ReleaseReader(const CreatorContext& app, Creator& creator, long long user)
      : app_(app), creator_(creator), user_(user) {}

  // Checks the whole body and stops at the first fault by throwing. It only looks things up and
  // writes nothing, so a refused release leaves the catalogue as it was. The singles and albums go
  // through `track`, which fills `files_` and `new_artists_` for the checks at the end, so those
  // must stay last.
  Release read(const json& body) {
    Release release;
    // A missing or null list counts as empty, so a release may hold singles only or albums only.
    auto list = [&](const char* key) {
      auto it = body.find(key);
      if (it == body.end() || it->is_null()) return json::array();
      if (!it->is_array()) fail_at({key}, "Expected a list");
      return *it;
    };
    json singles = list("singles"), albums = list("albums");
    for (size_t i = 0; i < singles.size(); ++i) release.singles.push_back(track(singles[i], {"singles", i}));
    std::set<std::string> existing_albums;
    for (size_t i = 0; i < albums.size(); ++i) {
      const json& a = albums[i];
      json loc = {"albums", i};
      if (!a.is_object()) fail_at(loc, "Expected an album");
      ReleaseAlbum album;
      std::string id = a.contains("id") ? id_text(a["id"]) : "";
      // An identifier that matches no album is not an error: it is taken as the client's own label
      // for a new album, which then needs a title. For an existing album the title and date in the
      // body are not read.
      auto owner = id.empty() ? std::nullopt : app_.catalogue.album_owner(id);
      if (owner) {
        if (*owner != user_) throw ApiError(403, "Album " + id + " belongs to another account");
        if (!existing_albums.insert(id).second) fail_at(with(loc, "id"), "The album is listed twice");
        album.existing_id = id;
      } else {
        album.title = text_field(a.value("title", json()), with(loc, "title"), 255, "The album title");
        album.release_date = optional_date(a, "releaseDate", with(loc, "releaseDate"));
      }
      auto songs = a.find("songs");
      if (songs != a.end() && !songs->is_null()) {
        if (!songs->is_array()) fail_at(with(loc, "songs"), "Expected a list");
        for (size_t k = 0; k < songs->size(); ++k) {
          album.tracks.push_back(track((*songs)[k], with(with(loc, "songs"), k)));
        }
      }
      release.albums.push_back(std::move(album));
    }
    // Tracks are not required if the release makes a new album, so an empty new album passes. A
    // release that only names existing albums and brings no tracks has nothing to do and is
    // refused.
    if (files_.empty() && std::none_of(release.albums.begin(), release.albums.end(),
                                       [](const ReleaseAlbum& a) { return !a.existing_id; })) {
      fail_at({"singles"}, "Nothing to upload: add at least one track");
    }
    // Each accepted track puts exactly one distinct file into `files_`, so its size is the number
    // of tracks in the release.
    if (files_.size() > kMaxReleaseTracks) {
      fail_at({"singles"}, "At most " + std::to_string(kMaxReleaseTracks) + " tracks in one release");
    }
    // Can run only after all tracks are read, since they collect the new artists. An artist used
    // on several tracks appears once, because the map holds one entry per key.
    for (auto& [key, name] : new_artists_) release.new_artists.push_back({key, name});
    return release;
  }

 private:
  // Checks one track, whether single or album song, and records its file and new artists in the
  // reader's shared members. `loc` is the track's place in the body, so errors point at the exact
  // entry.
  ReleaseTrack track(const json& t, const json& loc) {
    if (!t.is_object()) fail_at(loc, "Expected a track");
    ReleaseTrack out;
    out.title = text_field(t.value("title", json()), with(loc, "title"), 255, "The title");
    out.tags = tag_list(t.value("other_genres", json()), with(loc, "other_genres"));
    // `value` returns a copy; binding it to a const reference keeps that copy alive until the end
    // of the method, so the elements used below stay valid.
    const json& artists = t.value("artists", json());
    if (!artists.is_array() || artists.empty()) fail_at(with(loc, "artists"), "Select at least one artist");
    for (size_t i = 0; i < artists.size(); ++i) {
      const json& a = artists[i];
      json aloc = with(with(loc, "artists"), i);
      if (!a.is_object()) fail_at(aloc, "Expected an artist");
      std::string id = a.contains("id") ? id_text(a["id"]) : "";
      if (id.empty()) fail_at(with(aloc, "id"), "An artist needs an id");
      // A known artist must be the caller's own: crediting another account's artist would tie their name
      // to a release they did not make. An unknown identifier is one the client made for a new artist.
      if (auto owner = app_.catalogue.artist_owner(id)) {
        if (*owner != user_) throw ApiError(403, "Artist " + id + " belongs to another account");
      } else {
        std::string name = text_field(a.value("name", json()), with(aloc, "name"), 100, "The artist name");
        // `emplace` keeps the first name given for a key. If a later track repeats the client's
        // identifier with another name, the first one stays.
        new_artists_.emplace(id, name);
      }
      add_artist(out, id);
    }
    if (auto others = t.find("other_artists"); others != t.end() && !others->is_null()) {
      if (!others->is_array()) fail_at(with(loc, "other_artists"), "Expected a list of names");
      for (const auto& n : *others) {
        std::string name = text_field(n, with(loc, "other_artists"), 100, "The artist name");
        // The key is built from the lower-case name, so "Ana" on one track and "ANA" on another
        // both become "name:ana" and lead to one new artist, spelled as it first appeared.
        std::string key = "name:" + lower(name);
        new_artists_.emplace(key, name);
        add_artist(out, key);
      }
    }
    // Counts both lists together, after repeats were dropped by `add_artist`.
    if (out.artist_ids.size() > kMaxArtists) fail_at(with(loc, "artists"), "At most 10 artists on a track");
    std::string file = t.contains("fileid") ? id_text(t["fileid"]) : "";
    if (file.empty()) fail_at(with(loc, "fileid"), "The track's file has not been uploaded");
    auto upload = creator_.upload(file);
    // Someone else's file reads as unknown: its existence is none of the caller's business.
    if (!upload || upload->owner_id != user_) fail_at(with(loc, "fileid"), "Unknown file");
    if (upload->track_id) fail_at(with(loc, "fileid"), "The file is already used by another track");
    // The set spans the whole release, so a file used by a single cannot be used again by an album
    // song. The test just above covers only tracks already in the catalogue.
    if (!files_.insert(file).second) fail_at(with(loc, "fileid"), "The file is used twice in this release");
    out.file_id = file;
    out.release_date = optional_date(t, "release_date", with(loc, "release_date")).value_or(today());
    if (auto order = t.find("album_order"); order != t.end() && !order->is_null()) {
      // Only whole numbers from 0 to 100000 pass; "3" as text and 2.5 are refused. A missing or
      // null position leaves the default 0.
      if (!order->is_number_integer() || order->get<long long>() < 0 || order->get<long long>() > 100000) {
        fail_at(with(loc, "album_order"), "Expected a position from 0");
      }
      out.album_order = order->get<long long>();
    }
    return out;
  }

  // Keeps the order in which artists were named and skips one already on the track, so an artist
  // listed twice is credited once.
  void add_artist(ReleaseTrack& t, const std::string& id) {
    if (std::find(t.artist_ids.begin(), t.artist_ids.end(), id) == t.artist_ids.end()) t.artist_ids.push_back(id);
  }

  const CreatorContext& app_;
  Creator& creator_;
  long long user_;
  std::set<std::string> files_;
  std::map<std::string, std::string> new_artists_;
};

// The catalogue plays, seeds and draws MP3: other audio is decoded by sox and encoded by lame, on a worker
// (seconds for a song). The decoding stops past the longest length taken, and the encoder may write no
// more than such a length needs, so a small file that decodes to hours costs neither time nor disk.
bool convert_to_mp3(const fs::path& input, const std::string& kind, const fs::path& output, int max_seconds) {
  // The encoder writes beside the target, and the file gets its real name only once it is
  // complete. For an upload "<id>.part" is the input and "<id>.mp3.part" the partial output, so
  // the two do not collide.
  fs::path partial = output.string() + ".part";
  // Removes the partial file on every way out. After a successful rename nothing is left under
  // that name and the removal does nothing; the error code form keeps the destructor from
  // throwing.
  struct Scratch {
    fs::path file;
    ~Scratch() {
      std::error_code ec;
      fs::remove(file, ec);
    }
  } scratch{partial};
  static const std::map<std::string, std::string> kSoxTypes = {
      {"wav", "wav"}, {"flac", "flac"}, {"ogg", "ogg"}, {"aiff", "aiff"}};
  // The type is passed to sox explicitly, because the input's name ends in ".part" and says
  // nothing about its format. A kind outside the table cannot be converted.
  auto type = kSoxTypes.find(kind);
  if (type == kSoxTypes.end()) return false;
  // 192 kbit/s for the longest length and a second more, and room for the frame headers.
  const unsigned long long most = (static_cast<unsigned long long>(max_seconds) + 2) * 192000 / 8 + (1u << 20);
  // With a maximum of 600 seconds the output may take 602 * 24000 + 1048576 = 15496576 bytes, and
  // the second limit is 300. That second limit is half the maximum length but never below 60, so
  // short maximums still leave room for slow starts.
  const ToolLimits limits{most, static_cast<unsigned>(std::max(60, max_seconds / 2))};
  // sox writes WAV to its standard output and lame reads it from its standard input. The cut is
  // one second past the maximum on purpose: audio that is too long still comes out over the limit,
  // and the length check in `receive_upload` refuses it instead of storing a shortened song.
  if (run_piped(
          {"sox", "-t", type->second, input.string(), "-t", "wav", "-", "trim", "0", std::to_string(max_seconds + 1)},
          {"lame", "--quiet", "-b", "192", "-", partial.string()}, limits) != 0) {
    return false;
  }
  std::error_code ec;
  fs::rename(partial, output, ec);
  return !ec;
}

// Carries the result from the worker to the step that records the upload and answers the client.
struct StoredUpload {
  std::string file_id;
  std::string filename;
  long long size = 0;
  long long duration_ms = 0;
};

// Takes the "file" part of a spooled multipart body into the media folder, checking as it goes (on a
// worker: it touches only files and the settings). The stored file is `<dir>/<file_id>.mp3`.
StoredUpload receive_upload(const Settings& settings, const fs::path& dir, const std::string& content_type,
                            const std::string& body_file) {
  auto boundary = multipart_boundary(content_type);
  if (!boundary || body_file.empty()) {
    throw ApiError(422, json::array({validation_item("file", "Send the audio as the field file of a multipart form")}));
  }
  // Applies to the audio bytes alone. The route lets through a body larger by `kFormOverhead`, so
  // a file slightly over the limit can get this far and has to be caught here.
  const size_t limit = settings.upload_limit;
  fs::create_directories(dir);
  StoredUpload up;
  up.file_id = random_token(12);
  for (auto& c : up.file_id) {
    if (c == '-') c = 'x';  // file ids never start like an option or a range
  }
  fs::path part = dir / (up.file_id + ".part");
  // Deletes whatever `path` names when the function leaves, also by an exception. The path moves
  // from the raw upload to the finished file further down, and an empty path means there is
  // nothing to delete.
  struct Cleanup {
    fs::path path;
    ~Cleanup() {
      std::error_code ec;
      if (!path.empty()) fs::remove(path, ec);
    }
  } cleanup{part};
  std::ofstream out;
  bool found = false, too_large = false, write_failed = false;
  int write_errno = 0;
  std::string head;
  // The callback is asked about each part and returns a sink for the bytes it wants, or null to
  // pass over a part. Only the first part named "file" is taken. The flags set by the sink tell
  // afterwards why a read was broken off.
  bool well_formed = read_multipart_file(body_file, *boundary, [&](const FormPart& p) -> PartSink {
    if (p.name != "file" || found) return nullptr;
    found = true;
    up.filename = p.filename.substr(0, 255);
    out.open(part, std::ios::binary);
    return [&](std::string_view bytes) {
      // Tested before writing, so the stored file never grows past the limit; a file of exactly
      // the limit passes.
      if (static_cast<size_t>(up.size) + bytes.size() > limit) {
        too_large = true;
        return false;
      }
      // Gathers the first 64 bytes for the format check, even if they come in pieces: after a
      // piece of 40 bytes only 24 more are taken from the next.
      if (head.size() < 64) head.append(bytes.substr(0, 64 - head.size()));
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      up.size += static_cast<long long>(bytes.size());
      if (!out) {
        write_failed = true;
        write_errno = errno;
      }
      return !write_failed;
    };
  });
  out.close();
  // Closing flushes what the stream still buffers, so a full disk may show only now. `found` is
  // needed because closing a stream that was never opened also sets its failure state.
  if (found && !write_failed && !out) {
    write_failed = true;
    write_errno = errno;
  }
  // The sink's own reasons come before the multipart check, so that a read it stopped is answered
  // with the true cause and not as a malformed body. The shift turns bytes into MiB: 52428800
  // becomes 50.
  if (too_large) throw ApiError(413, "The file is larger than " + std::to_string(limit >> 20) + " MiB");
  if (write_failed) {
    // No space, an exhausted quota and a file size limit are all reported as full storage; other
    // write errors stay general failures.
    if (write_errno == ENOSPC || write_errno == EDQUOT || write_errno == EFBIG) {
      throw StorageFull("cannot store an upload in " + dir.string() + ": disk full");
    }
    throw std::runtime_error("cannot store an upload in " + dir.string());
  }
  if (!well_formed) throw ApiError(400, "Malformed multipart body");
  if (!found) throw ApiError(422, json::array({validation_item("file", "Field required")}));
  if (up.size == 0) throw ApiError(422, json::array({validation_item("file", "The file is empty")}));
  // The format is judged by the leading bytes alone; the file name and the type the client states
  // play no part.
  std::string kind = sniff_audio(head);
  if (kind.empty()) throw ApiError(415, "The file is not audio");
  fs::path final_path = dir / (up.file_id + ".mp3");
  if (kind == "mp3") {
    fs::rename(part, final_path);
  } else if (convert_to_mp3(part, kind, final_path, settings.upload_max_seconds)) {
    fs::remove(part);
  } else {
    // The conversion cannot tell a full disk from a file it could not read: look at the space left.
    std::error_code ec;
    auto space = fs::space(dir, ec);
    if (!ec && space.available < (1u << 20)) throw StorageFull("cannot convert an upload: disk full");
    throw ApiError(415, "The " + kind + " file could not be read as audio");
  }
  cleanup.path = final_path;  // until the upload is on record
  // Runs on converted files as well as on MP3 uploads, so the length is measured on the very file
  // that will be kept.
  auto info = probe_mp3(final_path);
  if (!info) throw ApiError(415, "The file is not playable MP3 audio");
  if (info->duration_ms < 1000)
    throw ApiError(422, json::array({validation_item("file", "The audio is shorter than a second")}));
  // The maximum itself is allowed: with 600 seconds, 600000 ms passes and 600001 ms is refused.
  if (info->duration_ms > static_cast<long long>(settings.upload_max_seconds) * 1000) {
    throw ApiError(422, json::array({validation_item(
                            "file", "The audio is longer than " + format_duration(settings.upload_max_seconds))}));
  }
  up.duration_ms = info->duration_ms;
  // From here the finished file belongs to the caller, which has to remove it if the upload cannot
  // be recorded.
  cleanup.path.clear();
  return up;
}

// Stored paths may begin with a slash, and joining an absolute path would replace the media
// folder, so the root is stripped first: "/audio/a.mp3" becomes "audio/a.mp3". Paths with ".."
// anywhere are left alone. A failed or needless removal is ignored, since the record no longer
// uses the file.
void remove_media(const CreatorContext& app, const std::string& relative) {
  if (relative.empty() || relative.find("..") != std::string::npos) return;
  std::error_code ec;
  fs::remove(fs::path(app.media_dir) / fs::path(relative).relative_path(), ec);
  remove_picture_copies(app.settings.data_dir, fs::path(relative).relative_path());
}

// An uploaded picture ("/static/uploads/...") goes with the record that used it; shared demo pictures stay.
void remove_uploaded_picture(const CreatorContext& app, const std::optional<std::string>& stored) {
  // `rfind` with position 0 tests for a prefix only. Dropping the first character turns
  // "/static/uploads/a.png" into a path relative to the media folder.
  if (stored && stored->rfind("/static/uploads/", 0) == 0) remove_media(app, stored->substr(1));
}

// At most 18 digits always fit a long long, so `stoll` cannot overflow, and allowing digits alone
// rules out signs and blanks. Text that cannot be an account number is answered like an unknown
// user.
long long user_id_param(const Request& req) {
  const std::string& text = req.params.at("user_id");
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw ApiError(404, "User not found");
  }
  return std::stoll(text);
}

}  // namespace

// The handlers capture by reference and run long after this function returns, so the context
// object itself, not only what it refers to, must live as long as the router.
void add_creator_routes(const CreatorContext& app, Router& router) {
  Creator& creator = app.creator;
  install_default_artist_picture(app.media_dir);
  // Files uploaded for a release that was never submitted are kept for a week, then dropped at a start.
  auto stale =
      app.db.transaction([&] { return creator.drop_unused_uploads(iso_time(unix_now() - kUnusedUploadDays * 86400)); });
  // The files go only after the transaction has ended, so a failure there cannot leave upload rows
  // whose files are already gone.
  for (const auto& file : stale) remove_media(app, file);
  Catalogue& cat = app.catalogue;

  router.add_spooled("POST", "/v1/tracks/upload", Access::Signed, app.settings.upload_limit + kFormOverhead,
                     [&](Request& req) {
                       // Shared by the two steps below: `work` fills it and `finish` reads it,
                       // whichever of them is released last.
                       auto up = std::make_shared<StoredUpload>();
                       const fs::path dir = fs::path(app.media_dir) / "audio" / "uploads";
                       const long long user_id = req.user->user_id;
                       // Runs after the handler has returned, so it holds copies of the header and
                       // the body's file name and does not refer to the request.
                       auto work = [&settings = app.settings, up, dir, type = req.header("Content-Type"),
                                    body = req.body_file] { *up = receive_upload(settings, dir, type, body); };
                       auto finish = [&creator, up, dir, user_id] {
                         const fs::path stored = dir / (up->file_id + ".mp3");
                         // `receive_upload` has already given up its own cleanup, so a failure to
                         // record the upload must remove the file here; the error then goes on to
                         // the client.
                         try {
                           creator.add_upload(UploadRow{up->file_id, user_id, "audio/uploads/" + up->file_id + ".mp3",
                                                        (up->duration_ms + 500) / 1000, std::nullopt},
                                              up->filename, up->size);
                         } catch (...) {
                           std::error_code ec;
                           fs::remove(stored, ec);
                           throw;
                         }
                         // Rounds to the nearest second, as the recorded row does: 185499 ms gives
                         // 185 and 185500 ms gives 186.
                         long long seconds = (up->duration_ms + 500) / 1000;
                         return Response::json_value({{"file_id", up->file_id},
                                                      {"filename", up->filename},
                                                      {"size", up->size},
                                                      {"duration", format_duration(seconds)},
                                                      {"duration_seconds", seconds}});
                       };
                       return Response::later(std::move(work), std::move(finish));
                     });

  router.add("POST", "/v1/creator/upload", Access::Signed, [&](Request& req) {
    ReleaseReader reader(app, creator, req.user->user_id);
    Release release = reader.read(req.json_body());
    // Reached only if the reader accepted the whole body, as it throws otherwise.
    auto created = creator.publish(req.user->user_id, release);
    // The torrent's pieces and the waveform are made now, while the creator waits, rather than by the
    // first listener.
    for (const auto& id : created.track_ids) {
      // A failure here is only logged: the release is already published, so the creator still gets
      // the new identifiers.
      if (!app.delivery.info_hash(id)) std::cerr << "error: no torrent for new track " << id << std::endl;
      if (!app.delivery.waveform_json(id)) std::cerr << "error: no waveform for new track " << id << std::endl;
    }
    return Response::json_value({{"message", "Release uploaded"},
                                 {"track_ids", created.track_ids},
                                 {"album_ids", created.album_ids},
                                 {"artist_ids", created.artist_ids}},
                                201);
  });

  router.add("GET", "/v1/creator/data", Access::Signed,
             [&](Request& req) { return Response::json_value(creator.creator_data(req.user->user_id)); });

  // Tracks
  router.add("GET", "/v1/tracks/{id}/available-artists", Access::Signed, [&](Request& req) {
    const std::string& id = req.params["id"];
    check_owner(creator.track_owner(id), req, "Track");
    return Response::json_value(creator.available_artists(id, req.user->user_id));
  });
  router.add("PATCH", "/v1/tracks/{id}", Access::Signed, [&](Request& req) {
    const std::string& id = req.params["id"];
    check_owner(creator.track_owner(id), req, "Track");
    json body = req.json_body();
    bool changed = false;
    // A missing or null field leaves that part of the track alone; the same holds for tags and
    // artists below.
    if (body.contains("title") && !body["title"].is_null()) {
      creator.set_track_title(id, text_field(body["title"], {"title"}, 255, "The title"));
      changed = true;
    }
    if (body.contains("tags") && !body["tags"].is_null()) {
      creator.set_track_tags(id, tag_list(body["tags"], {"tags"}));
      changed = true;
    }
    if (body.contains("artist_ids") && !body["artist_ids"].is_null()) {
      const json& list = body["artist_ids"];
      if (!list.is_array() || list.empty()) fail_at({"artist_ids"}, "Track must have at least one artist");
      // Read before the change, because the list being sent may keep artists of other accounts
      // only if they are credited already.
      auto current = creator.track_artist_ids(id);
      std::vector<std::string> ids;
      for (const auto& item : list) {
        std::string artist = id_text(item);
        auto owner = artist.empty() ? std::nullopt : cat.artist_owner(artist);
        if (!owner) fail_at({"artist_ids"}, "Unknown artist " + artist);
        // Own artists, and those already credited (a release made for another account's artist).
        bool credited = std::find(current.begin(), current.end(), artist) != current.end();
        if (*owner != req.user->user_id && !credited)
          throw ApiError(403, "Artist " + artist + " belongs to another account");
        if (std::find(ids.begin(), ids.end(), artist) == ids.end()) ids.push_back(artist);
      }
      if (ids.size() > kMaxArtists) fail_at({"artist_ids"}, "At most 10 artists on a track");
      creator.set_track_artists(id, ids);
      changed = true;
    }
    if (!changed) fail_at(json::array(), "Send title, tags or artist_ids");
    return Response::json_value(*cat.track(id, req.user->user_id));
  });
  router.add("DELETE", "/v1/tracks/{id}", Access::Signed, [&](Request& req) {
    const std::string id = req.params["id"];
    check_owner(creator.track_owner(id), req, "Track");
    // Returns the audio path because the row that holds it is gone afterwards; the files are
    // removed once the record no longer points at them.
    auto audio = creator.delete_track(id);
    app.delivery.forget(id);
    if (audio) remove_media(app, *audio);
    remove_media(app, "cdn/waveforms/" + id + ".json");
    return message("Track deleted");
  });

  // Artists
  router.add("POST", "/v1/artists/", Access::Signed, [&](Request& req) {
    json body = req.json_body();
    std::string name = text_field(body.value("name", json()), {"name"}, 100, "The artist name");
    // The name has to be unique only among the caller's own artists; other accounts may use the
    // same one.
    if (creator.own_artist_named(req.user->user_id, name))
      throw ApiError(409, "You already have an artist named " + name);
    return Response::json_value(*cat.artist(creator.create_artist(req.user->user_id, name)), 201);
  });
  router.add("DELETE", "/v1/artists/{id}", Access::Signed, [&](Request& req) {
    const std::string id = req.params["id"];
    check_owner(cat.artist_owner(id), req, "Artist");
    // Refuses while any track depends on this artist alone, so that deleting it cannot leave a
    // track without a credit.
    if (long long n = creator.tracks_only_by(id); n > 0) {
      throw ApiError(409, "The artist is the only artist of " + std::to_string(n) + (n == 1 ? " track" : " tracks") +
                              ": give it another artist or delete it first");
    }
    // Has to be read before the deletion, which takes the stored path with it; the file itself
    // goes last.
    auto picture = creator.artist_picture(id);
    creator.delete_artist(id);
    remove_uploaded_picture(app, picture);
    return message("Artist deleted");
  });
  // The artist's owner takes their artist off a track, whoever owns the track. A track of another account
  // left with no artist is credited to an "Unknown artist" of its owner's; the owner's own track needs
  // another artist first.
  router.add("DELETE", "/v1/artists/{id}/tracks/{track_id}", Access::Signed, [&](Request& req) {
    const std::string id = req.params["id"], track = req.params["track_id"];
    check_owner(cat.artist_owner(id), req, "Artist");
    auto track_owner = creator.track_owner(track);
    auto current = creator.track_artist_ids(track);
    // An unknown track and a track that does not credit this artist get the same answer.
    if (!track_owner || std::find(current.begin(), current.end(), id) == current.end()) {
      throw ApiError(404, "The artist is not on this track");
    }
    std::vector<std::string> rest;
    for (const auto& a : current) {
      if (a != id) rest.push_back(a);
    }
    if (rest.empty()) {
      if (*track_owner == req.user->user_id) {
        throw ApiError(409, "The artist is the track's only artist: give it another artist first");
      }
      const std::string placeholder = "Unknown artist";
      // Looks for a placeholder the track's owner already has, so several tracks that lose their
      // artist share one instead of each getting a new one.
      rest.push_back(creator.own_artist_named(*track_owner, placeholder).value_or(""));
      if (rest.back().empty()) rest.back() = creator.create_artist(*track_owner, placeholder);
    }
    // Replaces the whole list, so `rest` must hold everyone who stays, in the order they were
    // credited.
    creator.set_track_artists(track, rest);
    return Response::json_value({{"track_id", track}, {"artist_ids", rest}});
  });
  router.add("DELETE", "/v1/creator/delete-artist-pic/{id}", Access::Signed, [&](Request& req) {
    const std::string id = req.params["id"];
    check_owner(cat.artist_owner(id), req, "Artist");
    // Fetched before the picture is cleared, since the stored path is needed to find the file.
    auto picture = creator.artist_picture(id);
    cat.set_artist_picture(id, "");
    remove_uploaded_picture(app, picture);
    return Response::json_value({{"new_pic_url", nullptr}});
  });

  // Albums. "/v1/albums/{user_id}" lists a creator's albums; the fixed paths are the listening section's.
  router.add("GET", "/v1/albums/{user_id}", Access::Optional, [&](Request& req) {
    return Response::json_value(creator.albums_of(user_id_param(req), trim(req.query_value("search"))));
  });
  router.add("POST", "/v1/albums/", Access::Signed, [&](Request& req) {
    json body = req.json_body();
    std::string title = text_field(body.value("album_title", json()), {"album_title"}, 255, "The album title");
    auto date = optional_date(body, "releaseDate", {"releaseDate"});
    std::string id = creator.create_album(req.user->user_id, title, date);
    return Response::json_value(*cat.album_with_tracks(id, req.user->user_id), 201);
  });
  router.add("PATCH", "/v1/albums/{id}", Access::Signed, [&](Request& req) {
    const std::string id = req.params["id"];
    check_owner(cat.album_owner(id), req, "Album");
    json body = req.json_body();
    std::optional<std::string> title;
    if (body.contains("title") && !body["title"].is_null())
      title = text_field(body["title"], {"title"}, 255, "The album title");
    // The outer optional says whether a date was sent at all, the inner one whether it holds a
    // value. Leaving the key out keeps the old date, while null, blank text or "None" asks for no
    // date.
    std::optional<std::optional<std::string>> date;
    if (body.contains("releaseDate")) date = optional_date(body, "releaseDate", {"releaseDate"});
    std::optional<std::vector<std::string>> tracks;
    if (body.contains("tracks") && !body["tracks"].is_null()) {
      if (!body["tracks"].is_array()) fail_at({"tracks"}, "Expected a list of tracks");
      // Makes an empty list that counts as sent, so [] reaches `update_album` as a list without
      // tracks, unlike a missing field.
      tracks.emplace();
      for (const auto& t : body["tracks"]) {
        // Entries may be whole track objects or bare identifiers: {"id": 7}, "7" and 7 all name
        // the same track.
        std::string track = id_text(t.is_object() ? t.value("id", json()) : t);
        auto owner = track.empty() ? std::nullopt : creator.track_owner(track);
        if (!owner) fail_at({"tracks"}, "Unknown track " + track);
        if (*owner != req.user->user_id) throw ApiError(403, "Track " + track + " belongs to another account");
        if (std::find(tracks->begin(), tracks->end(), track) != tracks->end())
          fail_at({"tracks"}, "Track " + track + " is listed twice");
        tracks->push_back(track);
      }
    }
    // Called once, after every field has been checked, so a bad entry in the track list leaves the
    // title and date unchanged too.
    creator.update_album(id, title, date, tracks);
    return Response::json_value(*cat.album_with_tracks(id, req.user->user_id));
  });
  router.add("DELETE", "/v1/albums/{id}", Access::Signed, [&](Request& req) {
    const std::string id = req.params["id"];
    check_owner(cat.album_owner(id), req, "Album");
    // Read first, because the path cannot be looked up once the album is deleted.
    auto picture = creator.album_picture(id);
    creator.delete_album(id);
    remove_uploaded_picture(app, picture);
    return message("Album deleted");
  });
  router.add("DELETE", "/v1/creator/delete-album-pic/{id}", Access::Signed, [&](Request& req) {
    const std::string id = req.params["id"];
    check_owner(cat.album_owner(id), req, "Album");
    auto picture = creator.album_picture(id);
    cat.set_album_picture(id, "");
    remove_uploaded_picture(app, picture);
    return Response::json_value({{"new_pic_url", nullptr}});
  });
}

}  // namespace bvx
