#pragma once
// Track delivery through the content network: one single-file torrent per track (its audio as the one
// file, the tracker as announce address and, only when configured, a signed audio address as web seed)
// and a waveform per track.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/settings.h"
#include "listening/media.h"

namespace bvx {

class Router;

// Bencoding of the four value kinds. Dictionaries are std::map, so keys come out sorted by their raw
// bytes, as the format requires.
struct Bencode {
  using List = std::vector<Bencode>;
  using Dict = std::map<std::string, Bencode>;
  std::variant<long long, std::string, List, Dict> value;
  Bencode(long long v) : value(v) {}
  Bencode(int v) : value(static_cast<long long>(v)) {}
  Bencode(std::string v) : value(std::move(v)) {}
  Bencode(const char* v) : value(std::string(v)) {}
  Bencode(List v) : value(std::move(v)) {}
  Bencode(Dict v) : value(std::move(v)) {}
};
std::string bencode(const Bencode& value);

// The 20-byte SHA-1 digest of data.
std::string sha1(const std::string& data);
// SHA-1 of each piece of `piece_length` bytes (the last one may be shorter), concatenated.
std::string piece_hashes(const std::string& data, size_t piece_length);

// What delivery uses of the rest of the service; all of it outlives the Delivery.
struct DeliveryContext {
  const Settings& settings;
  std::string media_dir;
  // The stored audio file of a track (relative to media_dir), nullopt for an unknown track.
  std::function<std::optional<std::string>(const std::string& track_id)> audio_file;
  // A signed address of the track's audio valid `ttl` seconds from `now`: the web seed of a torrent.
  std::function<SignedUrl(const std::string& track_id, long long now, long long ttl)> web_seed;
};

class Delivery {
 public:
  explicit Delivery(DeliveryContext context) : ctx_(std::move(context)) {}
  // The bencoded torrent file of a track; nullopt when the track or its audio is unknown.
  std::optional<std::string> torrent_file(const std::string& track_id);
  // The info-hash (20 raw bytes) of a track's torrent.
  std::optional<std::string> info_hash(const std::string& track_id);
  // 100 bar heights in percent of the loudest ([12, 100, 47, ...]) computed from the decoded audio.
  std::optional<std::string> waveform_json(const std::string& track_id);
  // Drops what is kept of a track that no longer exists.
  void forget(const std::string& track_id) { info_cache_.erase(track_id); }

 private:
  // The bencoded info dictionary; the audio never changes under an id, so it is computed once.
  std::optional<std::string> info_dict(const std::string& track_id);
  std::optional<std::string> audio_path(const std::string& track_id);
  DeliveryContext ctx_;
  std::map<std::string, std::string> info_cache_;
};

void add_delivery_routes(Delivery& delivery, Router& router);

}  // namespace bvx
