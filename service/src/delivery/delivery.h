#pragma once
// Track delivery through the content network: one single-file torrent per track (its audio as the one
// file, the tracker as announce address and, only when configured, a signed audio address as web seed)
// and a waveform per track.
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace bvx {

class App;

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

class Delivery {
 public:
  explicit Delivery(App& app) : app_(app) {}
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
  App& app_;
  std::map<std::string, std::string> info_cache_;
};

class Router;
void add_delivery_routes(App& app, Router& router);

}  // namespace bvx
