/*
 * Answers media requests: signed audio, pictures at a chosen width, and the web client's own
 * files. A request path is first resolved by file_under() to a regular file below a fixed root,
 * then serve_file() applies the Range header and the cache policy. Audio is split in two steps:
 * one route checks track and balance and signs an address, the other checks only the signature and
 * expiry. Pictures asked with `w` go through one PictureCopies object shared by both picture
 * routes, which either has an answer at once or makes a copy on a worker.
 */
#include "listening/media.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

#include "core/router.h"
#include "listening/pictures.h"

namespace bvx {
namespace fs = std::filesystem;

// `out` is written only for Partial; the caller must fill in the range itself for Whole. With a
// size of 1000, "bytes=200-299" gives first 200 and last 299.
RangeKind parse_range(const std::string& header, size_t size, ByteRange& out) {
  static const std::regex re(R"(^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*$)");
  std::smatch m;
  if (header.empty() || !std::regex_match(header, m, re)) return RangeKind::Whole;
  std::string a = m[1], b = m[2];
  if (a.empty() && b.empty()) return RangeKind::Whole;
  // Eighteen digits always fit in 64 bits, so the std::stoull calls below cannot throw for
  // overflow.
  if (a.size() > 18 || b.size() > 18) return RangeKind::Unsatisfiable;
  // Has to come before the `size - 1` computations, which would wrap around for an empty file.
  if (size == 0) return RangeKind::Unsatisfiable;
  if (a.empty()) {  // suffix: the last N bytes
    // "bytes=-500" on 2000 bytes gives 1500 to 1999; on 300 bytes it gives the whole file as 0 to
    // 299, still as Partial.
    size_t n = std::stoull(b);
    if (n == 0) return RangeKind::Unsatisfiable;
    out.first = n >= size ? 0 : size - n;
    out.last = size - 1;
    return RangeKind::Partial;
  }
  size_t first = std::stoull(a);
  if (first >= size) return RangeKind::Unsatisfiable;
  size_t last = b.empty() ? size - 1 : std::stoull(b);
  if (last < first) return RangeKind::Whole;  // syntactically invalid: ignore the header
  // An end past the file is cut back: "bytes=900-5000" on 1000 bytes becomes 900 to 999.
  if (last >= size) last = size - 1;
  out.first = first;
  out.last = last;
  return RangeKind::Partial;
}

// Looks only at the last extension, in lower case, so "Cover.JPG" is image/jpeg; an extension
// missing from the table gives the generic binary type.
std::string content_type_for(const std::string& path) {
  static const std::pair<const char*, const char*> types[] = {{".html", "text/html; charset=utf-8"},
                                                              {".js", "text/javascript; charset=utf-8"},
                                                              {".mjs", "text/javascript; charset=utf-8"},
                                                              {".css", "text/css; charset=utf-8"},
                                                              {".json", "application/json"},
                                                              {".webmanifest", "application/manifest+json"},
                                                              {".png", "image/png"},
                                                              {".jpg", "image/jpeg"},
                                                              {".jpeg", "image/jpeg"},
                                                              {".svg", "image/svg+xml"},
                                                              {".ico", "image/x-icon"},
                                                              {".webp", "image/webp"},
                                                              {".woff2", "font/woff2"},
                                                              {".woff", "font/woff"},
                                                              {".ttf", "font/ttf"},
                                                              {".otf", "font/otf"},
                                                              {".pdf", "application/pdf"},
                                                              {".txt", "text/plain; charset=utf-8"},
                                                              {".mp3", "audio/mpeg"},
                                                              {".torrent", "application/x-bittorrent"},
                                                              {".wasm", "application/wasm"}};
  std::string ext = fs::path(path).extension().string();
  // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [e, t] : types) {
    if (ext == e) return t;
  }
  return "application/octet-stream";
}

// The signature covers "<track id>:<expires>", with the id as it was before URL encoding. The
// audio route rebuilds exactly this text from the file name and query, so a change of format must
// be made in both places. With now = 1000 and ttl = 60 the address expires at 1060.
SignedUrl sign_audio_url(const ListeningContext& app, const std::string& track_id, long long now, long long ttl) {
  long long expires = now + (ttl > 0 ? ttl : app.settings.audio_url_ttl);
  std::string sig = mac(app.keys.media, track_id + ":" + std::to_string(expires));
  return {app.settings.public_url +
              ("/media/audio/" + url_encode(track_id) + ".mp3?expires=" + std::to_string(expires) + "&sig=" + sig),
          expires};
}

// The track is looked up before the balance, so a blocked account asking for an unknown track gets
// the 404.
SignedUrl listener_audio_url(const ListeningContext& app, long long user_id, const std::string& track_id) {
  if (!app.catalogue.track_exists(track_id)) throw ApiError(404, "Track not found");
  if (app.ledger.balance(user_id).blocked) {
    throw ApiError(402, "Insufficient balance: vote on tracks or top up BVX to keep listening.");
  }
  return sign_audio_url(app, track_id, unix_now());
}

namespace {

// Resolves a request path inside root; nullopt when it escapes root or is not a regular file.
std::optional<fs::path> file_under(const fs::path& root, const std::string& relative) {
  // System calls end a path at the first NUL, so the file opened could differ from the name
  // checked here.
  if (relative.find('\0') != std::string::npos) return std::nullopt;
  for (const auto& part : split_path("/" + relative)) {
    if (part == ".." || part == ".") return std::nullopt;
  }
  std::error_code ec;
  // The root has its symbolic links resolved too, because the comparison below is purely textual.
  // A root that does not exist ends here.
  fs::path base = fs::canonical(root, ec);
  if (ec) return std::nullopt;
  // relative_path() drops a leading slash; without that, joining an absolute path would replace
  // `base` altogether. Links in the existing part are followed, so one that leads out of the root
  // shows up in the comparison below.
  fs::path candidate = fs::weakly_canonical(base / fs::path(relative).relative_path(), ec);
  if (ec) return std::nullopt;
  auto rel = candidate.lexically_relative(base);
  // The test is on the first two characters, so a top-level name that merely begins with two dots
  // is refused as well. The root itself compares as "." and is turned down by the regular-file
  // test.
  if (rel.empty() || rel.native().rfind("..", 0) == 0) return std::nullopt;
  if (!fs::is_regular_file(candidate, ec)) return std::nullopt;
  return candidate;
}

// The width of a `w` query value: one of kPictureWidths, anything else a 400 naming them.
int allowed_picture_width(const std::string& text) {
  // Compares text rather than numbers, so "064" or "64px" is refused and each width has a single
  // spelling.
  for (int width : kPictureWidths) {
    if (text == std::to_string(width)) return width;
  }
  std::string allowed;
  for (int width : kPictureWidths) allowed += (allowed.empty() ? "" : ", ") + std::to_string(width);
  throw ApiError(400, "w must be one of " + allowed);
}

}  // namespace

// Reads the requested bytes into memory in one go. The size comes from seeking to the end, and the
// range is checked against it before the body is allocated.
Response serve_file(const fs::path& path, const Request& req, const std::string& cache_control) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Response::error(404, "Not found");
  in.seekg(0, std::ios::end);
  size_t size = static_cast<size_t>(in.tellg());
  Response r;
  r.content_type = content_type_for(path.string());
  r.set_header("Accept-Ranges", "bytes");
  // Scripts from another origin can read Content-Range and Accept-Ranges only when they are listed
  // here.
  r.set_header("Access-Control-Expose-Headers", "Content-Range, Content-Length, Accept-Ranges");
  if (!cache_control.empty()) r.set_header("Cache-Control", cache_control);
  ByteRange range;
  switch (parse_range(req.header("Range"), size, range)) {
    case RangeKind::Unsatisfiable: {
      Response bad = Response::error(416, "Requested range not satisfiable");
      bad.set_header("Content-Range", "bytes */" + std::to_string(size));
      return bad;
    }
    case RangeKind::Partial:
      r.status = 206;
      r.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + "/" +
                                        std::to_string(size));
      break;
    case RangeKind::Whole: range = {0, size == 0 ? 0 : size - 1}; break;
  }
  // Both ends are inclusive, hence the + 1: 0 to 99 is 100 bytes. An empty file needs its own
  // case, since its range 0 to 0 would count as one byte.
  size_t length = size == 0 ? 0 : range.last - range.first + 1;
  r.body.resize(length);
  in.seekg(static_cast<std::streamoff>(range.first));
  in.read(r.body.data(), static_cast<std::streamsize>(length));
  return r;
}

// The handlers hold `app` by reference, so the context object must live as long as the router can
// call them.
void add_media_routes(const ListeningContext& app, Router& router) {
  router.add("GET", "/v1/webseed/generate_url/{track_id}", Access::Signed, [&app](Request& req) {
    auto signed_url = listener_audio_url(app, req.user->user_id, req.params["track_id"]);
    return Response::json_value({{"signed_url", signed_url.url}, {"expires_at", iso_time(signed_url.expires)}});
  });

  router.add("GET", "/media/audio/{file}", Access::Public, [&app](Request& req) {
    std::string file = req.params["file"];
    // Five characters is the shortest name with an id in front of ".mp3".
    if (file.size() < 5 || file.substr(file.size() - 4) != ".mp3") throw ApiError(404, "Not found");
    std::string id = file.substr(0, file.size() - 4);
    std::string expires = req.query_value("expires");
    // The digit and length checks also guarantee that the std::stoll below cannot throw. The
    // expiry is part of the signed text, so changing it in the address breaks the signature.
    if (expires.empty() || expires.size() > 18 || expires.find_first_not_of("0123456789") != std::string::npos ||
        !mac_equal(app.keys.media, id + ":" + expires, req.query_value("sig"))) {
      throw ApiError(403, "Invalid signature");
    }
    // An address is already expired in the very second it names.
    if (std::stoll(expires) <= unix_now()) throw ApiError(403, "Signature expired");
    auto audio = app.catalogue.track_audio_file(id);
    if (!audio) throw ApiError(404, "Track not found");
    auto path = file_under(app.media_dir, *audio);
    if (!path) throw ApiError(404, "Audio file missing");
    return serve_file(*path, req, "private, max-age=3600");
  });

  // Shared by the handlers and the worker jobs, so both routes see the same lock and the same
  // record of failed copies.
  auto copies = std::make_shared<PictureCopies>(picture_copies_root(app.settings.data_dir));
  auto serve_dir = [&app, copies](const std::string& sub) {
    return [&app, copies, sub](Request& req) {
      auto path = file_under(fs::path(app.media_dir) / sub, req.params["*"]);
      if (!path) throw ApiError(404, "Not found");
      if (req.query.count("w")) {
        int width = allowed_picture_width(req.query_value("w"));
        if (!is_scalable_picture(*path)) throw ApiError(400, "w applies only to JPEG, PNG and WebP pictures");
        std::error_code ec;
        // file_under() returned a resolved path, so the media folder must be resolved as well to
        // get a key such as "static/uploads/a.png".
        fs::path key = path->lexically_relative(fs::canonical(app.media_dir, ec));
        if (auto ready = copies->ready(*path, key, width)) return serve_file(*ready, req, "public, max-age=3600");
        // The copy is made on a worker; the answer is the same once it exists.
        auto made = std::make_shared<fs::path>();
        // The jobs run after this handler has returned, so they own copies of what they need. The
        // first fills `made` and the second reads it, which is why it is a shared pointer.
        return Response::later(
            [copies, made, original = *path, key, width] { *made = copies->at_width(original, key, width); },
            [made, request = req] { return serve_file(*made, request, "public, max-age=3600"); });
      }
      return serve_file(*path, req, "public, max-age=3600");
    };
  };
  router.add("GET", "/static/*", Access::Public, serve_dir("static"));
  router.add("GET", "/cdn/*", Access::Public, serve_dir("cdn"));

  if (!app.settings.client_dir.empty()) {
    fs::path root = app.settings.client_dir;
    router.set_fallback([root](Request& req) {
      std::string rel = req.path.size() > 1 ? req.path.substr(1) : "index.html";
      // API-looking addresses stay JSON 404s rather than turning into the client's page.
      if (req.path.rfind("/v1/", 0) == 0) return Response::error(404, "Not found");
      auto path = file_under(root, rel);
      if (!path) {
        // A path with no file behind it gets the client's start page with a normal status, so an
        // address like "/library" can be handled by the client itself.
        path = file_under(root, "index.html");
        if (!path) return Response::error(404, "Not found");
        return serve_file(*path, req, "no-cache");
      }
      // Only files under this prefix may be kept for a year (31536000 seconds) without asking
      // again, so their content must not change under the same name.
      bool immutable = rel.rfind("_app/immutable/", 0) == 0;
      return serve_file(*path, req, immutable ? "public, max-age=31536000, immutable" : "no-cache");
    });
  }
}

}  // namespace bvx
