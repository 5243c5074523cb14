/*
 * Builds the torrent file and the waveform of a track and serves both over two public GET routes.
 * A requested file name loses its extension to become the track id, audio_path turns the id into a
 * file on disk, and nullopt travels back up when there is no such audio, which the routes answer
 * with 404. Audio is hashed piece by piece once and the resulting info dictionary stays in
 * info_cache_, so torrent_file and info_hash work from identical bytes. Waveforms are kept as JSON
 * files under media_dir instead.
 */
#include "delivery/delivery.h"

#include "core/crypto.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/router.h"

extern char** environ;

namespace bvx {
namespace fs = std::filesystem;

// The visitor calls back into bencode for nested values, so the depth of the value is the depth of
// the recursion. String lengths count bytes, which lets raw digests pass through unchanged. For
// example, a dictionary holding 1 under "a" becomes d1:ai1ee.
std::string bencode(const Bencode& value) {
  struct Visitor {
    std::string operator()(long long v) const { return "i" + std::to_string(v) + "e"; }
    std::string operator()(const std::string& v) const { return std::to_string(v.size()) + ":" + v; }
    std::string operator()(const Bencode::List& v) const {
      std::string out = "l";
      for (const auto& item : v) out += bencode(item);
      return out + "e";
    }
    std::string operator()(const Bencode::Dict& v) const {
      std::string out = "d";
      for (const auto& [key, item] : v) out += (*this)(key) + bencode(item);
      return out + "e";
    }
  };
  return std::visit(Visitor{}, value.value);
}

std::string sha1(const std::string& data) { return sha1_bytes(data); }

// piece_length must be above 0, or the loop would never advance. Ten bytes with a piece length of
// 4 are cut at 0, 4 and 8 and give 60 bytes of digests; empty data gives an empty string.
std::string piece_hashes(const std::string& data, size_t piece_length) {
  std::string out;
  for (size_t at = 0; at < data.size(); at += piece_length) out += sha1(data.substr(at, piece_length));
  return out;
}

namespace {

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Decodes an MP3 into 16-bit mono PCM with lame (already a dependency of the demo seed).
std::optional<std::string> decode_pcm(const fs::path& mp3) {
  char tmpl[] = "/tmp/bvx-wave-XXXXXX";
  // mkstemp creates the file as well as choosing its name. The descriptor is not needed, because
  // lame opens the output by path.
  int fd = ::mkstemp(tmpl);
  if (fd < 0) return std::nullopt;
  ::close(fd);
  std::string out = tmpl;
  // With -t lame writes bare samples without a WAV header, which waveform_json would otherwise
  // read as sound. The arguments go to the process directly, not through a shell, so the path
  // needs no quoting. argv points into these strings, so cmd must stay unchanged until the spawn.
  std::vector<std::string> cmd = {"lame", "--quiet", "--decode", "-t", "-m", "m", mp3.string(), out};
  std::vector<char*> argv;
  argv.reserve(cmd.size());
  for (auto& a : cmd) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, "lame", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // rc has to be tested first: after a failed spawn pid may still be 0, and waitpid would then
  // wait for an unrelated child of the process group.
  bool fine = rc == 0 && waitpid(pid, &status, 0) >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  auto pcm = fine ? read_file(out) : std::nullopt;
  ::unlink(out.c_str());
  return pcm;
}

}  // namespace

std::optional<std::string> Delivery::audio_path(const std::string& track_id) {
  auto stored = ctx_.audio_file(track_id);
  // Two dots anywhere in the stored path count as not found, even within a name such as a..b.mp3.
  if (!stored || stored->find("..") != std::string::npos) return std::nullopt;
  fs::path path = fs::path(ctx_.media_dir) / *stored;
  if (!fs::is_regular_file(path)) return std::nullopt;
  return path.string();
}

std::optional<std::string> Delivery::info_dict(const std::string& track_id) {
  // Only successes are cached, so a track whose audio was absent is looked up again on the next
  // call.
  if (auto it = info_cache_.find(track_id); it != info_cache_.end()) return it->second;
  auto path = audio_path(track_id);
  if (!path) return std::nullopt;
  // A piece at a time: an uploaded track may be a couple of hundred megabytes.
  std::ifstream in(*path, std::ios::binary);
  if (!in) return std::nullopt;
  auto length = static_cast<size_t>(ctx_.settings.piece_length);
  std::string piece(length, '\0'), pieces;
  long long total = 0;
  while (in) {
    // The read that reaches the end fails the stream but still reports its bytes through gcount,
    // so the short last piece is hashed before the loop ends. With a piece length of 4, ten bytes
    // arrive as 4, 4 and 2. When the size is an exact multiple, one more read yields 0 and the
    // break keeps an empty piece from being hashed.
    in.read(piece.data(), static_cast<std::streamsize>(length));
    auto got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    pieces += sha1(got == length ? piece : piece.substr(0, got));
    total += static_cast<long long>(got);
  }
  // The info-hash is taken over exactly these bytes. Changing a key, the name or the piece length
  // makes a different torrent, and peers of the old one no longer find those of the new.
  std::string info = bencode(Bencode::Dict{{"length", total},
                                           {"name", track_id + ".mp3"},
                                           {"piece length", static_cast<long long>(length)},
                                           {"pieces", pieces}});
  info_cache_[track_id] = info;
  return info;
}

std::optional<std::string> Delivery::info_hash(const std::string& track_id) {
  auto info = info_dict(track_id);
  if (!info) return std::nullopt;
  return sha1(*info);
}

std::optional<std::string> Delivery::torrent_file(const std::string& track_id) {
  auto info = info_dict(track_id);
  if (!info) return std::nullopt;
  // The web seed is written fresh into every copy of the file: it lies outside the info dictionary, so
  // the torrent's identity stays the same while the signature in its address is renewed.
  // The torrent file is public, so its web seed lets anyone fetch the audio until it expires; with a
  // lifetime of 0 there is none and only signed-in players, which add their own address, have a seed.
  const std::string& tracker = ctx_.settings.tracker_url;
  std::string head = bencode(Bencode::Dict{{"announce", tracker},
                                           {"announce-list", Bencode::List{Bencode::List{tracker}}},
                                           {"created by", "brennavox-service"},
                                           {"creation date", unix_now()}});
  std::string tail = "e";
  if (ctx_.settings.webseed_ttl > 0) {
    auto seed = ctx_.web_seed(track_id, unix_now(), ctx_.settings.webseed_ttl);
    // Dropping the leading d leaves the url-list entry plus a final e, and that e closes the outer
    // dictionary. Without a seed the bare "e" does the same.
    tail = bencode(Bencode::Dict{{"url-list", Bencode::List{seed.url}}}).substr(1);
  }
  // Splice the cached info dictionary in between "creation date" and "url-list" (sorted key order).
  head.pop_back();
  // The cached dictionary is pasted in verbatim, since encoding it anew could only risk a mismatch
  // with info_hash.
  return head + "4:info" + *info + tail;
}

std::optional<std::string> Delivery::waveform_json(const std::string& track_id) {
  fs::path cached = fs::path(ctx_.media_dir) / "cdn" / "waveforms" / (track_id + ".json");
  // Files cached by earlier versions hold an object; only a list is what players read.
  if (auto hit = read_file(cached); hit && hit->find_first_not_of(" \t\r\n") != std::string::npos &&
                                    (*hit)[hit->find_first_not_of(" \t\r\n")] == '[') {
    return hit;
  }
  auto path = audio_path(track_id);
  if (!path) return std::nullopt;
  auto pcm = decode_pcm(*path);
  // Less than one whole sample counts as a failed decode, which also keeps samples above 0 for the
  // division below.
  if (!pcm || pcm->size() < 2) return std::nullopt;
  const size_t samples = pcm->size() / 2, bars = 100;
  std::vector<double> peaks(bars, 0.0);
  for (size_t i = 0; i < samples; ++i) {
    // The low byte comes first and is unsigned, while the high byte carries the sign. Bytes 0x00
    // 0xC0 give -64 * 256 + 0 = -16384, a level of 0.5.
    auto lo = static_cast<unsigned char>((*pcm)[2 * i]);
    auto hi = static_cast<signed char>((*pcm)[2 * i + 1]);
    double v = std::abs(static_cast<int>(hi) * 256 + lo) / 32768.0;
    // Multiplying before dividing spreads the samples evenly and keeps the index below bars: of
    // 250 samples the last, 249, falls in 24900 / 250 = 99. With fewer than 100 samples some bars
    // receive none and stay at 0.
    auto& peak = peaks[i * bars / samples];
    if (v > peak) peak = v;
  }
  double top = 0;
  for (double p : peaks) top = std::max(top, p);
  // Bar heights in whole percent of the loudest bar.
  json list = json::array();
  // A silent track has a top of 0 and gets 100 zeros instead of a division by zero. A peak of 0.3
  // under a top of 0.6 becomes 50.
  for (double p : peaks) list.push_back(top > 0 ? static_cast<int>(std::lround(p / top * 100)) : 0);
  std::string text = list.dump();
  fs::create_directories(cached.parent_path());
  std::ofstream(cached, std::ios::binary) << text;
  return text;
}

// The handlers keep a reference to delivery, so it must live as long as the router can call them.
void add_delivery_routes(Delivery& delivery, Router& router) {
  auto id_of = [](const std::string& file, const std::string& ext) -> std::string {
    // A name that is nothing but the extension is refused too, so the id is never empty;
    // "t1.torrent" gives "t1".
    if (file.size() <= ext.size() || file.compare(file.size() - ext.size(), ext.size(), ext) != 0) {
      throw ApiError(404, "Not found");
    }
    return file.substr(0, file.size() - ext.size());
  };
  router.add("GET", "/cdn/torrents/{file}", Access::Public, [&delivery, id_of](Request& req) {
    auto torrent = delivery.torrent_file(id_of(req.params["file"], ".torrent"));
    if (!torrent) throw ApiError(404, "Not found");
    Response r;
    r.body = std::move(*torrent);
    r.content_type = "application/x-bittorrent";
    // Each response carries a new creation date and perhaps a seed address that expires, so a
    // cache has to revalidate before reusing one.
    r.set_header("Cache-Control", "no-cache");
    return r;
  });
  router.add("GET", "/cdn/waveforms/{file}", Access::Public, [&delivery, id_of](Request& req) {
    auto wave = delivery.waveform_json(id_of(req.params["file"], ".json"));
    if (!wave) throw ApiError(404, "Not found");
    Response r;
    r.body = std::move(*wave);
    r.set_header("Cache-Control", "public, max-age=3600");
    return r;
  });
}

}  // namespace bvx
