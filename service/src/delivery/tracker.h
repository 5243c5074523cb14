#pragma once
// The WebSocket BitTorrent tracker of browser peers: peers announce the torrents they hold with WebRTC
// offers; the tracker hands each offer to other peers of the swarm and relays their answers back. It
// never sees media, only signalling. Used from the event-loop thread only.
#include <functional>
#include <map>
#include <set>
#include <string>

#include "core/http_types.h"

namespace bvx {

class Tracker {
 public:
  using Sink = std::function<void(const std::string&)>;
  explicit Tracker(int interval_seconds) : interval_(interval_seconds) {}

  long long connect(Sink sink);
  void disconnect(long long handle);
  // One message from a socket; replies and relays go out through the sinks.
  void on_message(long long handle, const std::string& text);

  struct Counts {
    int complete = 0;
    int incomplete = 0;
  };
  Counts counts(const std::string& info_hash) const;  // info_hash as the client sent it
  size_t swarms() const { return swarms_.size(); }

 private:
  struct Peer {
    long long handle = 0;
    bool seeder = false;
  };
  struct Socket {
    Sink sink;
    std::set<std::pair<std::string, std::string>> joined;  // (info_hash, peer_id)
  };
  void announce(long long handle, const json& msg);
  void scrape(long long handle, const json& msg);
  void leave(const std::string& info_hash, const std::string& peer_id);
  void send(long long handle, const json& msg);
  void fail(long long handle, const std::string& reason, const json& info_hash);

  int interval_;
  long long next_ = 1;
  std::map<long long, Socket> sockets_;
  std::map<std::string, std::map<std::string, Peer>> swarms_;  // info_hash -> peer_id -> peer
  unsigned long long rng_ = 0x9E3779B97F4A7C15ULL;
};

// A client's "binary string" (each byte one code point U+0000..U+00FF, sent as UTF-8 in JSON) back to
// its bytes; nullopt when a code point is above U+00FF or the UTF-8 is malformed.
std::optional<std::string> binary_string_bytes(const std::string& utf8);

}  // namespace bvx
