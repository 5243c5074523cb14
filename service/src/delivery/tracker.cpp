/*
 * Keeps track of which peers share a torrent and passes WebRTC offers and answers between them. A
 * socket gets a handle from connect, sends its text through on_message and hears back through its
 * sink until disconnect. Two records must agree: swarms_ maps each torrent to its peers and their
 * handles, and a socket's joined set lists the same pairs from the other side, so that disconnect
 * can remove them. An announce updates both and then passes on offers, while a scrape only reads
 * counts.
 */
#include "delivery/tracker.h"

#include <algorithm>
#include <vector>

namespace bvx {
namespace {

const size_t kMaxOffers = 10;
// Counted in (info_hash, peer_id) pairs, so two peer ids in one torrent take up two places.
const size_t kMaxTorrentsPerSocket = 1000;

// The length is measured after decoding, because a byte of 0x80 or above takes two bytes in UTF-8
// and the text itself may be up to 40 long.
bool twenty_bytes(const json& value) {
  if (!value.is_string()) return false;
  auto bytes = binary_string_bytes(value.get<std::string>());
  return bytes && bytes->size() == 20;
}

}  // namespace

std::optional<std::string> binary_string_bytes(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size() &&
               (static_cast<unsigned char>(utf8[i + 1]) & 0xC0) == 0x80) {
      // Lead bytes C2 and C3 cover exactly U+0080 to U+00FF, so two bits of the lead and six of
      // the next byte make up the result. C3 A9 gives 0xC0 | 0x29 = 0xE9.
      out.push_back(static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F)));
      ++i;
    } else {
      return std::nullopt;
    }
  }
  return out;
}

long long Tracker::connect(Sink sink) {
  long long handle = next_++;
  sockets_[handle] = Socket{std::move(sink), {}};
  return handle;
}

void Tracker::disconnect(long long handle) {
  auto it = sockets_.find(handle);
  if (it == sockets_.end()) return;
  // leave changes swarms_ alone, so the joined set can be walked here; the socket goes afterwards.
  for (const auto& [hash, peer] : it->second.joined) leave(hash, peer);
  sockets_.erase(it);
}

void Tracker::leave(const std::string& info_hash, const std::string& peer_id) {
  auto swarm = swarms_.find(info_hash);
  if (swarm == swarms_.end()) return;
  swarm->second.erase(peer_id);
  // Dropping an empty swarm keeps swarms_ from growing with dead torrents. It also invalidates any
  // reference a caller holds to that swarm.
  if (swarm->second.empty()) swarms_.erase(swarm);
}

Tracker::Counts Tracker::counts(const std::string& info_hash) const {
  Counts c;
  auto swarm = swarms_.find(info_hash);
  if (swarm == swarms_.end()) return c;
  for (const auto& [id, peer] : swarm->second) (peer.seeder ? c.complete : c.incomplete)++;
  return c;
}

void Tracker::send(long long handle, const json& msg) {
  auto it = sockets_.find(handle);
  if (it != sockets_.end()) it->second.sink(msg.dump());
}

void Tracker::fail(long long handle, const std::string& reason, const json& info_hash) {
  json msg = {{"failure reason", reason}};
  if (info_hash.is_string()) msg["info_hash"] = info_hash;
  send(handle, msg);
}

void Tracker::on_message(long long handle, const std::string& text) {
  // With exceptions turned off, broken JSON yields a discarded value, which is not an object and
  // so gets the same reply as a bare number or list.
  json msg = json::parse(text, nullptr, false);
  if (!msg.is_object()) return fail(handle, "invalid message", nullptr);
  auto action = msg.value("action", std::string{});
  if (action == "announce") return announce(handle, msg);
  if (action == "scrape") return scrape(handle, msg);
  fail(handle, "invalid action", msg.value("info_hash", json()));
}

void Tracker::announce(long long handle, const json& msg) {
  const json info_hash = msg.value("info_hash", json());
  const json peer_id = msg.value("peer_id", json());
  if (!twenty_bytes(info_hash)) return fail(handle, "invalid info_hash", nullptr);
  if (!twenty_bytes(peer_id)) return fail(handle, "invalid peer_id", info_hash);
  const std::string hash = info_hash.get<std::string>();
  const std::string from = peer_id.get<std::string>();
  auto& socket = sockets_[handle];
  // This creates the swarm when the hash is new, so an exit before a peer is added has to erase it
  // again if it is empty.
  auto& swarm = swarms_[hash];

  // A peer id belongs to the socket that announced it first: nobody can take over another's offers.
  if (auto held = swarm.find(from); held != swarm.end() && held->second.handle != handle) {
    if (swarm.empty()) swarms_.erase(hash);
    return fail(handle, "peer_id in use", info_hash);
  }

  // An answer to an offer goes to the offering peer only, and only inside the same swarm.
  if (msg.contains("answer")) {
    // An answer neither adds the sender to the swarm nor earns a reply. One for an unknown peer,
    // or without a text offer_id, is dropped silently.
    const json to = msg.value("to_peer_id", json());
    auto target = to.is_string() ? swarm.find(to.get<std::string>()) : swarm.end();
    if (target != swarm.end() && msg.value("offer_id", json()).is_string()) {
      send(target->second.handle, {{"action", "announce"},
                                   {"answer", msg["answer"]},
                                   {"offer_id", msg["offer_id"]},
                                   {"peer_id", from},
                                   {"info_hash", hash}});
    }
    if (swarm.empty()) swarms_.erase(hash);
    return;
  }

  std::string event = msg.value("event", json()).is_string() ? msg["event"].get<std::string>() : "";
  if (event == "stopped") {
    // This may erase the swarm, so the swarm reference must not be used from here on; the code
    // below looks the hash up again.
    leave(hash, from);
    socket.joined.erase({hash, from});
  } else {
    // Only a new peer is held to the limit, so a socket that is full can still renew its existing
    // announces.
    if (!swarm.count(from) && socket.joined.size() >= kMaxTorrentsPerSocket) {
      if (swarm.empty()) swarms_.erase(hash);
      return fail(handle, "too many torrents on one connection", info_hash);
    }
    bool seeder = event == "completed" || (msg.contains("left") && msg["left"].is_number() && msg["left"] == 0);
    auto& peer = swarm[from];
    peer.handle = handle;
    // Once a seeder, a peer stays one until it leaves, even if a later announce omits "left" or
    // gives it above 0.
    peer.seeder = peer.seeder || seeder;
    socket.joined.insert({hash, from});
  }

  Counts c = counts(hash);
  send(handle, {{"action", "announce"},
                {"interval", interval_},
                {"info_hash", hash},
                {"complete", c.complete},
                {"incomplete", c.incomplete}});

  // Hand each offer to a different other peer of the swarm, in random order.
  auto offers = msg.value("offers", json());
  auto live = swarms_.find(hash);
  if (!offers.is_array() || live == swarms_.end()) return;
  std::vector<const Peer*> others;
  for (const auto& [id, peer] : live->second) {
    // Peers on the sender's own socket are passed over as well, since an offer to them would come
    // straight back.
    if (id != from && peer.handle != handle) others.push_back(&peer);
  }
  // A Fisher-Yates shuffle driven by a linear congruential generator. The upper bits are used
  // because the low bits of such a generator repeat after short periods.
  for (size_t i = others.size(); i > 1; --i) {
    rng_ = rng_ * 6364136223846793005ULL + 1442695040888963407ULL;
    std::swap(others[i - 1], others[(rng_ >> 33) % i]);
  }
  // With 3 other peers and 12 offers, 3 are sent; with 25 peers and 12 offers the cap makes it 10.
  size_t n = std::min({others.size(), offers.size(), kMaxOffers});
  for (size_t i = 0; i < n; ++i) {
    const json& o = offers[i];
    // A malformed offer is skipped together with the peer at its index, which gets nothing from
    // this announce.
    if (!o.is_object() || !o.contains("offer") || !o.value("offer_id", json()).is_string()) continue;
    send(others[i]->handle, {{"action", "announce"},
                             {"offer", o["offer"]},
                             {"offer_id", o["offer_id"]},
                             {"peer_id", from},
                             {"info_hash", hash}});
  }
}

void Tracker::scrape(long long handle, const json& msg) {
  json hashes = msg.value("info_hash", json());
  if (hashes.is_string()) hashes = json::array({hashes});
  json files = json::object();
  if (hashes.is_array()) {
    for (const auto& h : hashes) {
      // Malformed hashes are left out of the reply without an error, and so is whatever follows
      // once 100 are listed. A well-formed hash with no swarm is listed with zeros.
      if (!twenty_bytes(h) || files.size() >= 100) continue;
      Counts c = counts(h.get<std::string>());
      files[h.get<std::string>()] = {{"complete", c.complete}, {"incomplete", c.incomplete}, {"downloaded", 0}};
    }
  }
  send(handle, {{"action", "scrape"}, {"files", files}});
}

}  // namespace bvx
