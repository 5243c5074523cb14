// The catalogue and library calls of the listening section: search, tracks, albums, artists, tags,
// collections, likes, playlists, listening addresses and picture uploads.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/app.h"
#include "listening/catalogue.h"
#include "listening/media.h"
#include "core/validation.h"

namespace bvx {
namespace fs = std::filesystem;
namespace {

long long viewer_of(const Request& req) { return req.user ? req.user->user_id : 0; }

int query_int(const Request& req, const std::string& name, int fallback, int min, int max) {
  std::string text = req.query_value(name);
  if (text.empty()) return fallback;
  try {
    size_t used = 0;
    long v = std::stol(text, &used);
    if (used == text.size() && v >= min && v <= max) return static_cast<int>(v);
  } catch (...) {
  }
  throw ApiError(422, json::array({json{{"loc", json::array({"query", name})},
                                        {"msg", "Input should be an integer from " + std::to_string(min) + " to " +
                                                    std::to_string(max)},
                                        {"type", "value_error"}}}));
}

PageRequest page_of(const Request& req, int default_limit) {
  return PageRequest{query_int(req, "page", 1, 1, 100000), query_int(req, "limit", default_limit, 1, 100)};
}

long long playlist_id(const Request& req) {
  const std::string& text = req.params.at("playlist_id");
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw ApiError(404, "Playlist not found");
  }
  return std::stoll(text);
}

// The caller's own playlist, or the reason why not.
PlaylistRow own_playlist(App& app, const Request& req) {
  auto p = app.catalogue().playlist(playlist_id(req));
  if (!p) throw ApiError(404, "Playlist not found");
  if (p->owner_id != req.user->user_id) throw ApiError(403, "Not your playlist");
  return *p;
}

Response ok(const std::string& message) { return Response::json_value({{"message", message}}); }

struct UploadedFile {
  std::string filename;
  std::string content;
};

// The part named `field` of a multipart/form-data body.
std::optional<UploadedFile> multipart_field(const Request& req, const std::string& field) {
  std::string type = req.header("Content-Type");
  if (type.rfind("multipart/form-data", 0) != 0) return std::nullopt;
  auto b = type.find("boundary=");
  if (b == std::string::npos) return std::nullopt;
  std::string boundary = type.substr(b + 9);
  if (auto semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  if (boundary.empty() || boundary.size() > 200) return std::nullopt;
  const std::string delimiter = "--" + boundary;
  const std::string& body = req.body;
  size_t pos = body.find(delimiter);
  while (pos != std::string::npos) {
    size_t head_start = pos + delimiter.size();
    if (body.compare(head_start, 2, "--") == 0) break;  // closing delimiter
    head_start = body.find("\r\n", head_start);
    if (head_start == std::string::npos) break;
    head_start += 2;
    size_t head_end = body.find("\r\n\r\n", head_start);
    if (head_end == std::string::npos) break;
    std::string headers = body.substr(head_start, head_end - head_start);
    size_t data_start = head_end + 4;
    size_t next = body.find("\r\n" + delimiter, data_start);
    if (next == std::string::npos) break;
    std::string lower_headers = lower(headers);
    if (lower_headers.find("name=\"" + lower(field) + "\"") != std::string::npos) {
      UploadedFile file;
      if (auto f = headers.find("filename=\""); f != std::string::npos) {
        auto end = headers.find('"', f + 10);
        if (end != std::string::npos) file.filename = headers.substr(f + 10, end - f - 10);
      }
      file.content = body.substr(data_start, next - data_start);
      return file;
    }
    pos = next + 2;
  }
  return std::nullopt;
}

// The picture's type from its first bytes; the name and the declared type are not trusted.
std::optional<std::string> picture_extension(const std::string& bytes) {
  auto starts = [&](const std::string& magic, size_t at = 0) { return bytes.compare(at, magic.size(), magic) == 0; };
  if (starts("\xFF\xD8\xFF")) return ".jpg";
  if (starts("\x89PNG\r\n\x1A\n")) return ".png";
  if (bytes.size() > 12 && starts("RIFF") && starts("WEBP", 8)) return ".webp";
  return std::nullopt;
}

// Stores an uploaded picture under media/static/uploads and returns its service-relative path.
std::string store_picture(App& app, const Request& req, const std::string& kind, const std::string& id) {
  auto file = multipart_field(req, "file");
  if (!file) throw ApiError(422, json::array({validation_item("file", "Field required")}));
  if (file->content.empty()) throw ApiError(422, json::array({validation_item("file", "The file is empty")}));
  if (file->content.size() > app.settings().picture_limit) {
    throw ApiError(413, "The picture is larger than " + std::to_string(app.settings().picture_limit / 1024) + " KiB");
  }
  auto ext = picture_extension(file->content);
  if (!ext) throw ApiError(415, "The picture must be a JPEG, PNG or WebP image");
  fs::path dir = fs::path(app.media_dir()) / "static" / "uploads";
  fs::create_directories(dir);
  // Ids are the catalogue's own (checked to exist before this runs); a random part keeps old addresses
  // from serving the new picture out of a cache.
  std::string name = kind + "-" + id + "-" + random_token(9) + *ext;
  for (auto& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  }
  // Closed before checking: a full disk shows only when the last buffer is written out, and a cut
  // file must not be handed out as the new picture.
  std::ofstream out(dir / name, std::ios::binary);
  out.write(file->content.data(), static_cast<std::streamsize>(file->content.size()));
  out.close();
  if (!out) {
    const int why = errno;
    std::error_code ignored;
    fs::remove(dir / name, ignored);
    if (why == ENOSPC || why == EDQUOT || why == EFBIG) throw StorageFull("cannot store the picture: disk full");
    throw std::runtime_error("cannot store the picture");
  }
  return "/static/uploads/" + name;
}

void check_owner(std::optional<long long> owner, const Request& req, const char* what) {
  if (!owner) throw ApiError(404, std::string(what) + " not found");
  if (*owner != req.user->user_id) throw ApiError(403, std::string("Only the owner can change this ") + lower(what));
}

std::string required_track_id(const Request& req) {
  json body = req.json_body();
  auto it = body.find("track_id");
  if (it != body.end() && it->is_number_integer()) return std::to_string(it->get<long long>());
  return require_string(body, "track_id");
}

}  // namespace

void add_catalogue_routes(App& app, Router& router) {
  Catalogue& cat = app.catalogue();

  // Tracks. The fixed paths come before "/v1/tracks/{track_id}" so that they are not read as ids.
  router.add("GET", "/v1/tracks/", Access::Optional, [&](Request& req) {
    return Response::json_value(cat.search_tracks(req.query_value("search"), page_of(req, 20), viewer_of(req)));
  });
  router.add("GET", "/v1/tracks/liked", Access::Signed,
             [&](Request& req) { return Response::json_value(cat.liked_tracks(req.user->user_id)); });
  router.add("GET", "/v1/tracks/liked-explorer", Access::Signed, [&](Request& req) {
    return Response::json_value(cat.liked_explorer_tracks(req.user->user_id, page_of(req, 20)));
  });
  router.add("GET", "/v1/tracks/albums/{id}", Access::Optional, [&](Request& req) {
    auto album = cat.album_with_tracks(req.params["id"], viewer_of(req));
    if (!album) throw ApiError(404, "Album not found");
    return Response::json_value(*album);
  });
  router.add("GET", "/v1/tracks/artist/{id}", Access::Optional, [&](Request& req) {
    auto artist = cat.artist_with_tracks(req.params["id"], viewer_of(req));
    if (!artist) throw ApiError(404, "Artist not found");
    return Response::json_value(*artist);
  });
  router.add("GET", "/v1/tracks/collection/{id}", Access::Optional, [&](Request& req) {
    auto collection = cat.collection_with_tracks(req.params["id"], viewer_of(req));
    if (!collection) throw ApiError(404, "Collection not found");
    return Response::json_value(*collection);
  });
  router.add("GET", "/v1/tracks/playlist/{playlist_id}", Access::Optional, [&](Request& req) {
    auto playlist = cat.playlist_with_tracks(playlist_id(req), viewer_of(req));
    if (!playlist) throw ApiError(404, "Playlist not found");
    return Response::json_value(*playlist);
  });
  router.add("POST", "/v1/tracks/like/{id}", Access::Signed, [&](Request& req) {
    if (!cat.like(req.user->user_id, req.params["id"])) throw ApiError(404, "Track not found");
    return ok("Track liked");
  });
  router.add("POST", "/v1/tracks/unlike/{id}", Access::Signed, [&](Request& req) {
    if (!cat.unlike(req.user->user_id, req.params["id"])) throw ApiError(404, "Track not found");
    return ok("Track unliked");
  });
  router.add("POST", "/v1/tracks/generate-listening-url", Access::Signed, [&](Request& req) {
    auto url = listener_audio_url(app, req.user->user_id, required_track_id(req));
    return Response::json_value({{"url", url.url}, {"expires_at", iso_time(url.expires)}});
  });
  // The signed-out explorer demo: no account to charge, so its addresses live only long enough for
  // the demo's samples.
  router.add("POST", "/v1/tracks/generate-listening-url-demo", Access::Public, [&](Request& req) {
    std::string id = required_track_id(req);
    if (!app.store().track_exists(id)) throw ApiError(404, "Track not found");
    auto url = sign_audio_url(app, id, unix_now(), app.settings().demo_url_ttl);
    return Response::json_value({{"url", url.url}, {"expires_at", iso_time(url.expires)}});
  });
  router.add("GET", "/v1/tracks/{id}", Access::Optional, [&](Request& req) {
    auto track = cat.track(req.params["id"], viewer_of(req));
    if (!track) throw ApiError(404, "Track not found");
    return Response::json_value(*track);
  });

  // Albums, artists, tags
  router.add("GET", "/v1/albums/", Access::Optional, [&](Request& req) {
    return Response::json_value(cat.search_albums(req.query_value("search"), page_of(req, 10)));
  });
  router.add("GET", "/v1/albums/by-artist/{id}", Access::Optional, [&](Request& req) {
    if (!cat.artist_owner(req.params["id"])) throw ApiError(404, "Artist not found");
    return Response::json_value(cat.albums_by_artist(req.params["id"], trim(req.query_value("search"))));
  });
  router.add("POST", "/v1/albums/change-pic/{id}", Access::Signed, [&](Request& req) {
    const std::string& id = req.params["id"];
    check_owner(cat.album_owner(id), req, "Album");
    cat.set_album_picture(id, store_picture(app, req, "album", id));
    return Response::json_value(*cat.album(id));
  });
  router.add("GET", "/v1/artists/", Access::Optional, [&](Request& req) {
    return Response::json_value(cat.search_artists(req.query_value("search"), page_of(req, 10)));
  });
  router.add("PATCH", "/v1/artists/{id}", Access::Signed, [&](Request& req) {
    const std::string& id = req.params["id"];
    check_owner(cat.artist_owner(id), req, "Artist");
    std::string name = trim(require_string(req.json_body(), "name"));
    if (name.empty() || name.size() > 100) fail_validation("name", "The name must have 1 to 100 characters");
    cat.rename_artist(id, name);
    return Response::json_value(*cat.artist(id));
  });
  router.add("POST", "/v1/artists/change-pic/{id}", Access::Signed, [&](Request& req) {
    const std::string& id = req.params["id"];
    check_owner(cat.artist_owner(id), req, "Artist");
    cat.set_artist_picture(id, store_picture(app, req, "artist", id));
    return Response::json_value(*cat.artist(id));
  });
  router.add("GET", "/v1/tags/", Access::Optional, [&](Request& req) {
    return Response::json_value(cat.search_tags(req.query_value("search"), page_of(req, 10)));
  });

  // Playlists. "homepage-collections" before "{playlist_id}".
  router.add("GET", "/v1/playlists/homepage-collections", Access::Optional,
             [&](Request&) { return Response::json_value(cat.homepage_categories()); });
  router.add("GET", "/v1/playlists/", Access::Signed,
             [&](Request& req) { return Response::json_value(cat.playlists_of(req.user->user_id)); });
  router.add("POST", "/v1/playlists/", Access::Signed,
             [&](Request& req) { return Response::json_value(cat.create_playlist(req.user->user_id), 201); });
  router.add("POST", "/v1/playlists/tracks/{playlist_id}/{track_id}", Access::Signed, [&](Request& req) {
    auto p = own_playlist(app, req);
    if (!app.store().track_exists(req.params["track_id"])) throw ApiError(404, "Track not found");
    if (!cat.add_to_playlist(p.id, req.params["track_id"])) throw ApiError(409, "The track is already in the playlist");
    return ok("Track added to playlist");
  });
  router.add("DELETE", "/v1/playlists/tracks/{playlist_id}/{track_id}", Access::Signed, [&](Request& req) {
    auto p = own_playlist(app, req);
    if (!cat.remove_from_playlist(p.id, req.params["track_id"])) throw ApiError(404, "The track is not in the playlist");
    return ok("Track removed from playlist");
  });
  router.add("PATCH", "/v1/playlists/{playlist_id}", Access::Signed, [&](Request& req) {
    auto p = own_playlist(app, req);
    if (p.is_special) throw ApiError(403, "This playlist cannot be edited");
    json body = req.json_body();
    auto name = optional_string(body, "name");
    if (name && !valid_playlist_name(*name)) {
      fail_validation("name", "Use only letters, digits, spaces, hyphens, apostrophes and hashes");
    }
    std::vector<TrackOrder> orders;
    if (auto it = body.find("track_orders"); it != body.end() && !it->is_null()) {
      if (!it->is_array()) fail_validation("track_orders", "Expected a list");
      auto current = cat.playlist_track_ids(p.id);
      std::set<std::string> present(current.begin(), current.end()), seen;
      for (const auto& item : *it) {
        if (!item.is_object() || !item.contains("track_id") || !item.contains("track_order") ||
            !item["track_order"].is_number_integer()) {
          fail_validation("track_orders", "Each entry needs track_id and an integer track_order");
        }
        std::string id = item["track_id"].is_string() ? item["track_id"].get<std::string>()
                                                       : item["track_id"].dump();
        if (!present.count(id)) fail_validation("track_orders", "Track " + id + " is not in the playlist");
        if (!seen.insert(id).second) fail_validation("track_orders", "Track " + id + " is listed twice");
        orders.push_back({id, item["track_order"].get<long long>()});
      }
    }
    if (name) cat.rename_playlist(p.id, *name);
    if (!orders.empty()) cat.reorder_playlist(p.id, std::move(orders));
    return ok("Playlist updated");
  });
  router.add("DELETE", "/v1/playlists/{playlist_id}", Access::Signed, [&](Request& req) {
    auto p = own_playlist(app, req);
    if (p.is_special) throw ApiError(403, "This playlist cannot be deleted");
    cat.delete_playlist(p.id);
    return ok("Playlist deleted");
  });
}

}  // namespace bvx
