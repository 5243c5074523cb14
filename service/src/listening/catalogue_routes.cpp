// The catalogue and library calls of the listening section: search, tracks, albums, artists, tags,
// collections, likes, playlists, listening addresses and picture uploads.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "core/router.h"
#include "core/validation.h"
#include "listening/catalogue.h"
#include "listening/media.h"
#include "listening/uploads.h"

namespace bvx {
namespace fs = std::filesystem;
namespace {

// A route with Access::Optional may run without a user. The 0 returned then is the catalogue's
// value for a signed-out viewer, who has no likes to mark.
long long viewer_of(const Request& req) { return req.user ? req.user->user_id : 0; }

// The text must be digits only and at most 18 of them. The largest value, 999999999999999999,
// still fits in a long long, so std::stoll cannot overflow, and a sign or a space never reaches
// it. Malformed ids get the same 404 as unknown playlists. The route's pattern must name its
// parameter playlist_id.
long long playlist_id(const Request& req) {
  const std::string& text = req.params.at("playlist_id");
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) {
    throw ApiError(404, "Playlist not found");
  }
  return std::stoll(text);
}

// The caller's own playlist, or the reason why not.
PlaylistRow own_playlist(const ListeningContext& app, const Request& req) {
  // An unknown id is answered with 404 before ownership is looked at. The code reads req.user
  // without testing it, so call this only from Access::Signed routes.
  auto p = app.catalogue.playlist(playlist_id(req));
  if (!p) throw ApiError(404, "Playlist not found");
  if (p->owner_id != req.user->user_id) throw ApiError(403, "Not your playlist");
  return *p;
}

Response ok(const std::string& message) { return Response::json_value({{"message", message}}); }

// A missing owner means that the record itself is unknown, hence 404. A record whose owner is null
// arrives as 0, which matches no signed-in account and ends in 403. Pass `what` capitalised:
// "Album" gives "Album not found" and "Only the owner can change this album".
void check_owner(std::optional<long long> owner, const Request& req, const char* what) {
  if (!owner) throw ApiError(404, std::string(what) + " not found");
  if (*owner != req.user->user_id) throw ApiError(403, std::string("Only the owner can change this ") + lower(what));
}

// The id may be sent as a JSON integer or as a string: 42 and "42" both give "42". parse_heartbeat
// converts ids the same way, so a track requested here and then reported by a heartbeat has one
// spelling. Absent values and other types are left to require_string.
std::string required_track_id(const Request& req) {
  json body = req.json_body();
  auto it = body.find("track_id");
  if (it != body.end() && it->is_number_integer()) return std::to_string(it->get<long long>());
  return require_string(body, "track_id");
}

}  // namespace

// The bounds keep the offset small: page 3 with limit 20 starts at row 40, and the furthest
// reachable offset is 99999 * 100 = 9999900.
PageRequest page_of(const Request& req, int default_limit) {
  return PageRequest{query_int(req, "page", 1, 1, 100000), query_int(req, "limit", default_limit, 1, 100)};
}

void add_catalogue_routes(const ListeningContext& app, Router& router) {
  // The handlers below capture by reference and run after this function has returned, so the
  // context and its catalogue must outlive the router. A local object declared here must not be
  // captured in the same way.
  Catalogue& cat = app.catalogue;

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
    // Only the tracks the deployment offers for the demo: anything else would be free listening.
    const auto& demo = app.settings.demo_tracks;
    // The comparison is on the whole id as text, after required_track_id has turned numbers into
    // strings. An empty list refuses every request.
    if (std::find(demo.begin(), demo.end(), id) == demo.end())
      throw ApiError(403, "This track is not part of the demo");
    // The demo list comes from the settings and may name a track the catalogue does not hold, so
    // existence is tested before an address is signed. Because the list is tested first, ids
    // outside it get 403 whether or not they exist.
    if (!app.catalogue.track_exists(id)) throw ApiError(404, "Track not found");
    auto url = sign_audio_url(app, id, unix_now(), app.settings.demo_url_ttl);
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
    // The owner is used here only as a test of existence. An artist with a null owner yields 0,
    // not nullopt, and so still passes.
    if (!cat.artist_owner(req.params["id"])) throw ApiError(404, "Artist not found");
    return Response::json_value(cat.albums_by_artist(req.params["id"], trim(req.query_value("search"))));
  });
  router.add(
      "POST", "/v1/albums/change-pic/{id}", Access::Signed,
      [&](Request& req) {
        const std::string& id = req.params["id"];
        // Ownership is settled before the upload is handled, so a refused request stores no
        // picture.
        check_owner(cat.album_owner(id), req, "Album");
        // The picture is stored first and its path recorded second. If store_picture throws, the
        // album keeps its previous picture.
        cat.set_album_picture(id, store_picture(app.settings, app.media_dir, req, "album", id));
        // Each upload is stored under a new name: the answer says which.
        json record = *cat.album(id);
        // The record was read after the update, so pic_url already holds the new address and both
        // keys carry the same value.
        record["new_pic_url"] = record["pic_url"];
        return Response::json_value(record);
      },
      picture_body_limit(app.settings));
  router.add("GET", "/v1/artists/", Access::Optional, [&](Request& req) {
    // `uid` narrows the search to one account's artists (the release form's "Your Artists").
    std::string uid = trim(req.query_value("uid"));
    std::optional<long long> owner;
    // An absent or blank uid leaves `owner` empty, and the search then covers the artists of every
    // account.
    if (!uid.empty()) {
      // The same limit of 18 digits as for playlist ids keeps std::stoll in range. Here a bad
      // value is a malformed query, so the answer is 422 and not 404.
      if (uid.size() > 18 || uid.find_first_not_of("0123456789") != std::string::npos) {
        throw ApiError(
            422, json::array({json{
                     {"loc", json::array({"query", "uid"})}, {"msg", "Expected a user id"}, {"type", "value_error"}}}));
      }
      owner = std::stoll(uid);
    }
    return Response::json_value(cat.search_artists(trim(req.query_value("search")), page_of(req, 10), owner));
  });
  router.add("PATCH", "/v1/artists/{id}", Access::Signed, [&](Request& req) {
    const std::string& id = req.params["id"];
    // The owner test precedes reading the body, so other accounts get 403 even when their body is
    // malformed.
    check_owner(cat.artist_owner(id), req, "Artist");
    json body = req.json_body();
    std::string name = trim(require_string(body, "name"));
    // The name is trimmed before this test, so one made only of blanks counts as empty and is
    // refused.
    if (name.empty() || name.size() > 100) fail_validation("name", "The name must have 1 to 100 characters");
    // The creator's artist editor sends the whole record: of the rest only the Instagram handle is kept.
    if (auto it = body.find("instagram"); it != body.end()) {
      // Three cases differ: an absent key leaves the stored handle alone, null clears it, and a
      // string is normalised first. A string such as "@" has nothing left after that and clears
      // the handle too.
      if (it->is_null()) {
        cat.set_artist_instagram(id, std::nullopt);
      } else {
        cat.set_artist_instagram(id, instagram_handle(require_string(body, "instagram")));
      }
    }
    // The rename comes last because instagram_handle may throw. A rejected handle then ends the
    // request before anything is written.
    cat.rename_artist(id, name);
    return Response::json_value(*cat.artist(id));
  });
  router.add(
      "POST", "/v1/artists/change-pic/{id}", Access::Signed,
      [&](Request& req) {
        const std::string& id = req.params["id"];
        // As with albums, the owner test must stay ahead of store_picture, which writes the
        // upload.
        check_owner(cat.artist_owner(id), req, "Artist");
        cat.set_artist_picture(id, store_picture(app.settings, app.media_dir, req, "artist", id));
        // Each upload is stored under a new name: the answer says which.
        json record = *cat.artist(id);
        record["new_pic_url"] = record["pic_url"];
        return Response::json_value(record);
      },
      picture_body_limit(app.settings));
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
    if (!app.catalogue.track_exists(req.params["track_id"])) throw ApiError(404, "Track not found");
    // The insertion itself reports a duplicate by returning false, so no separate lookup is needed
    // for the 409.
    if (!cat.add_to_playlist(p.id, req.params["track_id"])) throw ApiError(409, "The track is already in the playlist");
    return ok("Track added to playlist");
  });
  router.add("DELETE", "/v1/playlists/tracks/{playlist_id}/{track_id}", Access::Signed, [&](Request& req) {
    auto p = own_playlist(app, req);
    // No test for the track's existence is needed: an unknown track is not in the playlist either
    // and gets the same 404.
    if (!cat.remove_from_playlist(p.id, req.params["track_id"]))
      throw ApiError(404, "The track is not in the playlist");
    return ok("Track removed from playlist");
  });
  router.add("PATCH", "/v1/playlists/{playlist_id}", Access::Signed, [&](Request& req) {
    auto p = own_playlist(app, req);
    // Special playlists refuse renaming, reordering and deletion, while the two track calls above
    // do not look at the flag.
    if (p.is_special) throw ApiError(403, "This playlist cannot be edited");
    json body = req.json_body();
    auto name = optional_string(body, "name");
    if (name && !valid_playlist_name(*name)) {
      fail_validation("name", "Use only letters, digits, spaces, hyphens, apostrophes and hashes");
    }
    // Entries are collected and checked in full before the first write below, so one bad entry
    // leaves both name and order as they were.
    std::vector<TrackOrder> orders;
    if (auto it = body.find("track_orders"); it != body.end() && !it->is_null()) {
      if (!it->is_array()) fail_validation("track_orders", "Expected a list");
      auto current = cat.playlist_track_ids(p.id);
      // `present` holds the playlist's tracks and `seen` the ids already listed. With tracks a and
      // b, the list a, c fails at c as not present, and the list a, a fails at the second a.
      std::set<std::string> present(current.begin(), current.end()), seen;
      for (const auto& item : *it) {
        // The contains tests must come before the indexing: reading a missing key of a const json
        // object with [] is undefined.
        if (!item.is_object() || !item.contains("track_id") || !item.contains("track_order") ||
            !item["track_order"].is_number_integer()) {
          fail_validation("track_orders", "Each entry needs track_id and an integer track_order");
        }
        // A numeric id is dumped as its digits, so 42 matches the stored "42". Values of other
        // types become their JSON text and must pass the same membership test.
        std::string id = item["track_id"].is_string() ? item["track_id"].get<std::string>() : item["track_id"].dump();
        if (!present.count(id)) fail_validation("track_orders", "Track " + id + " is not in the playlist");
        if (!seen.insert(id).second) fail_validation("track_orders", "Track " + id + " is listed twice");
        // Only the ids have to be unique. Equal or negative track_order values are passed on to
        // reorder_playlist unchanged.
        orders.push_back({id, item["track_order"].get<long long>()});
      }
    }
    if (name) cat.rename_playlist(p.id, *name);
    // An absent, null or empty track_orders leaves the order untouched. A body with neither field
    // writes nothing and still gets the success message.
    if (!orders.empty()) cat.reorder_playlist(p.id, std::move(orders));
    return ok("Playlist updated");
  });
  router.add("DELETE", "/v1/playlists/{playlist_id}", Access::Signed, [&](Request& req) {
    auto p = own_playlist(app, req);
    // own_playlist has already turned other accounts away, so only the owner can receive this
    // answer.
    if (p.is_special) throw ApiError(403, "This playlist cannot be deleted");
    cat.delete_playlist(p.id);
    return ok("Playlist deleted");
  });
}

}  // namespace bvx
