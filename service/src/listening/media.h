#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "core/crypto.h"
#include "core/http_types.h"
#include "core/settings.h"
#include "listening/catalogue.h"
#include "wallet/ledger.h"

namespace bvx {

// What the listening calls (audio, pictures, the catalogue and library) use of the rest of the service;
// all of it outlives the routes.
struct ListeningContext {
  const Settings& settings;
  const Keys& keys;  // the audio signing key
  Ledger& ledger;    // listeners' balances
  Catalogue& catalogue;
  std::string media_dir;  // <data>/media
};

struct ByteRange {
  size_t first = 0;
  size_t last = 0;  // inclusive
};

enum class RangeKind { Whole, Partial, Unsatisfiable };

// Parses a single-range "Range: bytes=..." header against a file size. Anything that is not one
// well-formed byte range (several ranges, other units, garbage) is served whole, as HTTP allows.
RangeKind parse_range(const std::string& header, size_t size, ByteRange& out);

std::string content_type_for(const std::string& path);

// A file as a response, whole or the requested byte range, with its content type and cache policy.
Response serve_file(const std::filesystem::path& path, const Request& req, const std::string& cache_control);

// A signed, expiring address of a track's audio.
struct SignedUrl {
  std::string url;
  long long expires;
};
// `ttl` seconds (0 = the audio address lifetime setting).
SignedUrl sign_audio_url(const ListeningContext& listening, const std::string& track_id, long long now,
                         long long ttl = 0);
// A signed address of a track for a signed-in listener: 404 for an unknown track, 402 while the account is
// blocked for lack of BVX. The audio endpoint sees only the signature, never the account, so this is the
// one place where listening can be refused.
SignedUrl listener_audio_url(const ListeningContext& listening, long long user_id, const std::string& track_id);

class Router;
void add_media_routes(const ListeningContext& listening, Router& router);

}  // namespace bvx
