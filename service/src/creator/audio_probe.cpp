/*
 * Recognises audio by its leading bytes and measures MP3 files without decoding any sound.
 * parse_header is the base of both: it turns four bytes into a frame's length and sample count, or
 * rejects them. probe_mp3 skips an ID3v2 tag, finds the first believable frame, then takes the
 * frame count from announced_frames or walks from header to header. File access goes through one
 * Reader, which seeks anew for each read, so the helpers can look at offsets in any order.
 */
#include "creator/audio_probe.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace bvx {
namespace {

struct FrameHeader {
  int version = 0;  // 1 (MPEG 1), 2 (MPEG 2) or 25 (MPEG 2.5)
  int layer = 0;
  int bitrate_kbps = 0;
  int sample_rate = 0;
  bool padding = false;
  bool mono = false;
  bool crc = false;
  int length = 0;   // bytes, header included
  int samples = 0;  // per frame
};

std::optional<FrameHeader> parse_header(const unsigned char* b) {
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return std::nullopt;
  int version_bits = (b[1] >> 3) & 3, layer_bits = (b[1] >> 1) & 3;
  int bitrate_index = b[2] >> 4, rate_index = (b[2] >> 2) & 3;
  // Reserved or unusable field values are refused before the lookups: a bitrate index of 15 or a
  // rate index of 3 would read past the table rows.
  if (version_bits == 1 || layer_bits == 0 || bitrate_index == 0 || bitrate_index == 15 || rate_index == 3) {
    return std::nullopt;
  }
  static const int kBitrates[5][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG 1, layer I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG 1, layer II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG 1, layer III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // MPEG 2 and 2.5, layer I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // MPEG 2 and 2.5, layers II, III
  };
  static const int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
  FrameHeader h;
  h.version = version_bits == 3 ? 1 : version_bits == 2 ? 2 : 25;
  // The layer field counts backwards: 3 is layer I, 2 is layer II and 1 is layer III.
  h.layer = 4 - layer_bits;
  int table = h.version == 1 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
  h.bitrate_kbps = kBitrates[table][bitrate_index];
  h.sample_rate = kRates[h.version == 1 ? 0 : h.version == 2 ? 1 : 2][rate_index];
  h.padding = (b[2] >> 1) & 1;
  h.mono = (b[3] >> 6) == 3;
  h.crc = (b[1] & 1) == 0;
  long long bits = static_cast<long long>(h.bitrate_kbps) * 1000;
  if (h.layer == 1) {
    h.samples = 384;
    h.length = static_cast<int>((12 * bits / h.sample_rate + h.padding) * 4);
  } else {
    h.samples = h.layer == 3 && h.version != 1 ? 576 : 1152;
    // A layer III frame of MPEG 1 at 128 kbps and 44100 Hz gives 144 * 128000 / 44100 = 417 bytes,
    // or 418 with padding. The division must round down, because the next header is looked for at
    // exactly this distance.
    h.length = static_cast<int>(h.samples / 8 * bits / h.sample_rate + h.padding);
  }
  if (h.length < 21) return std::nullopt;
  return h;
}

class Reader {
 public:
  explicit Reader(const std::filesystem::path& file) : in_(file, std::ios::binary) {
    std::error_code ec;
    size_ = static_cast<long long>(std::filesystem::file_size(file, ec));
    if (ec) size_ = 0;
  }
  bool ok() const { return static_cast<bool>(in_); }
  long long size() const { return size_; }
  // Up to n bytes at `at`.
  std::string read(long long at, size_t n) {
    std::string out(n, '\0');
    // A read that reached the end of the file leaves the stream failed, and seekg would then do
    // nothing. Clearing first lets a later read at a lower offset work; past the end, the result
    // is short or empty.
    in_.clear();
    in_.seekg(at);
    in_.read(out.data(), static_cast<std::streamsize>(n));
    out.resize(static_cast<size_t>(std::max<std::streamsize>(0, in_.gcount())));
    return out;
  }

 private:
  std::ifstream in_;
  long long size_ = 0;
};

std::optional<FrameHeader> header_at(Reader& r, long long at) {
  std::string b = r.read(at, 4);
  if (b.size() < 4) return std::nullopt;
  return parse_header(reinterpret_cast<const unsigned char*>(b.data()));
}

unsigned long be32(const std::string& s, size_t at) {
  auto u = [&](size_t i) { return static_cast<unsigned long>(static_cast<unsigned char>(s[at + i])); };
  return u(0) << 24 | u(1) << 16 | u(2) << 8 | u(3);
}

// Frames announced by a Xing/Info or VBRI header inside the first frame, if any.
std::optional<long long> announced_frames(Reader& r, long long at, const FrameHeader& h) {
  std::string frame = r.read(at, static_cast<size_t>(h.length));
  // The Xing or Info tag follows the side information, whose size depends on version and channels:
  // for MPEG 1 stereo without a CRC it starts at 4 + 32 = 36.
  size_t side = h.version == 1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
  size_t xing = 4 + side + (h.crc ? 2 : 0);
  if (frame.size() >= xing + 12 && (frame.compare(xing, 4, "Xing") == 0 || frame.compare(xing, 4, "Info") == 0)) {
    // Bit 0 of the flags says that a frame count follows. Without it the caller counts the frames
    // itself.
    if (be32(frame, xing + 4) & 1) return static_cast<long long>(be32(frame, xing + 8));
  }
  if (frame.size() >= 36 + 18 && frame.compare(36, 4, "VBRI") == 0) return static_cast<long long>(be32(frame, 36 + 14));
  return std::nullopt;
}

}  // namespace

std::string sniff_audio(const std::string& head) {
  auto starts = [&](const char* magic, size_t at = 0) {
    std::string m(magic);
    return head.size() >= at + m.size() && head.compare(at, m.size(), m) == 0;
  };
  if (starts("ID3")) return "mp3";
  // One valid header is enough for a guess here; probe_mp3 asks for more evidence.
  if (head.size() >= 4 && parse_header(reinterpret_cast<const unsigned char*>(head.data()))) return "mp3";
  if (starts("RIFF") && starts("WAVE", 8)) return "wav";
  if (starts("fLaC")) return "flac";
  if (starts("OggS")) return "ogg";
  if (starts("FORM") && (starts("AIFF", 8) || starts("AIFC", 8))) return "aiff";
  return "";
}

std::optional<Mp3Info> probe_mp3(const std::filesystem::path& file) {
  Reader r(file);
  if (!r.ok()) return std::nullopt;
  long long at = 0;
  std::string id3 = r.read(0, 10);
  if (id3.size() == 10 && id3.compare(0, 3, "ID3") == 0) {
    auto b = [&](size_t i) { return static_cast<long long>(static_cast<unsigned char>(id3[i]) & 0x7F); };
    // The tag size holds seven bits per byte and leaves out the 10-byte tag header: size bytes 0,
    // 0, 2, 1 mean 2 * 128 + 1 = 257, so audio is sought from offset 267.
    at = 10 + (b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
    if (static_cast<unsigned char>(id3[5]) & 0x10) at += 10;  // footer
  }
  // Encoders may pad after the tag: look a little further for the first of two frames in a row.
  std::optional<FrameHeader> first;
  std::string window = r.read(at, 64 * 1024);
  for (size_t i = 0; i + 4 <= window.size(); ++i) {
    auto h = parse_header(reinterpret_cast<const unsigned char*>(window.data() + i));
    if (!h) continue;
    long long next = at + static_cast<long long>(i) + h->length;
    // Random data can look like a header, so another must stand where this frame ends. A frame
    // that ends exactly at the end of the file is accepted as well.
    if (next == r.size() || header_at(r, next)) {
      first = h;
      at += static_cast<long long>(i);
      break;
    }
  }
  if (!first) return std::nullopt;
  Mp3Info info;
  info.sample_rate = first->sample_rate;
  if (auto frames = announced_frames(r, at, *first); frames && *frames > 0) {
    info.frames = *frames;
    // Multiplying before dividing keeps the milliseconds: 1000 frames of 1152 samples at 44100 Hz
    // give 26122 ms.
    info.duration_ms = *frames * first->samples * 1000 / first->sample_rate;
    return info;
  }
  long long samples = 0;
  for (long long pos = at; pos < r.size();) {
    auto h = header_at(r, pos);
    if (!h) break;  // an ID3v1 or APE tag, or trailing data
    ++info.frames;
    samples += h->samples;
    // parse_header returns no length below 21, so the walk moves forward at each step and ends.
    pos += h->length;
  }
  info.duration_ms = samples * 1000 / first->sample_rate;
  return info;
}

}  // namespace bvx
