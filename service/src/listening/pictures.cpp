/*
 * Reads picture dimensions straight from JPEG, PNG and WebP headers and keeps scaled-down copies
 * on disk. A request goes to ready() first, which returns a file whenever nothing has to be made;
 * otherwise at_width() runs ImageMagick and renames the result into place. A copy counts as fresh
 * while it is no older than its original. Failures are remembered in `failed_`, guarded by
 * `lock_`, and lead to the original being served.
 */
#include "listening/pictures.h"

#include <cstdint>
#include <fstream>
#include <iostream>

#include "core/crypto.h"
#include "core/process.h"

namespace bvx {
namespace fs = std::filesystem;

namespace {

std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

unsigned be16(const unsigned char* p) { return (p[0] << 8) | p[1]; }
unsigned le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
unsigned le24(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }
// Each byte is widened before the shift, since a first byte of 0x80 or more shifted by 24 would
// not fit a signed int.
std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::optional<PictureSize> jpeg_size(std::ifstream& in) {
  unsigned char head[2];
  if (!in.read(reinterpret_cast<char*>(head), 2) || head[0] != 0xFF || head[1] != 0xD8) return std::nullopt;
  // Segment by segment to the frame header; the EXIF and colour-profile segments before it can be long.
  for (;;) {
    int byte = in.get();
    if (byte != 0xFF) return std::nullopt;
    // A marker may be preceded by any number of 0xFF fill bytes. End of file is not 0xFF, so it
    // ends the loop too.
    int marker = 0xFF;
    while (marker == 0xFF) marker = in.get();
    // At the end of the image or the start of the scan data no frame header can follow, so the
    // size stays unknown.
    if (marker == EOF || marker == 0xD9 || marker == 0xDA) return std::nullopt;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    unsigned char len[2];
    if (!in.read(reinterpret_cast<char*>(len), 2) || be16(len) < 2) return std::nullopt;
    // 0xC0 to 0xCF are frame headers except these three, which carry tables or are reserved.
    bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      unsigned char sof[5];
      if (!in.read(reinterpret_cast<char*>(sof), 5)) return std::nullopt;
      // The first byte is the sample precision; height comes before width.
      return PictureSize{static_cast<int>(be16(sof + 3)), static_cast<int>(be16(sof + 1))};
    }
    // The length counts its own two bytes, already read: a length of 16 skips 14. That is also why
    // a value below 2 is refused above.
    in.seekg(be16(len) - 2, std::ios::cur);
  }
}

// The IHDR chunk comes first: its name is at byte 12, after the 8-byte signature and a 4-byte
// length, then width at 16 and height at 20, both big-endian.
std::optional<PictureSize> png_size(std::ifstream& in) {
  unsigned char h[24];
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return std::nullopt;
  if (std::string(reinterpret_cast<char*>(h), 8) != "\x89PNG\r\n\x1A\n" ||
      std::string(reinterpret_cast<char*>(h) + 12, 4) != "IHDR") {
    return std::nullopt;
  }
  std::uint32_t w = be32(h + 16), h2 = be32(h + 20);
  if (w > 0x7fffffff || h2 > 0x7fffffff) return std::nullopt;
  return PictureSize{static_cast<int>(w), static_cast<int>(h2)};
}

std::optional<PictureSize> webp_size(std::ifstream& in) {
  unsigned char h[30];
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return std::nullopt;
  auto tag = [&](size_t at) { return std::string(reinterpret_cast<char*>(h) + at, 4); };
  if (tag(0) != "RIFF" || tag(8) != "WEBP") return std::nullopt;
  if (tag(12) == "VP8 " && h[23] == 0x9D && h[24] == 0x01 && h[25] == 0x2A) {
    // The size takes the low 14 bits; the top two bits are a scaling hint and must be masked off.
    return PictureSize{static_cast<int>(le16(h + 26) & 0x3FFF), static_cast<int>(le16(h + 28) & 0x3FFF)};
  }
  if (tag(12) == "VP8L" && h[20] == 0x2F) {
    // Width and height are stored less one, in 14 bits each, packed without a gap. Bytes 0x8F and
    // 0x01 give 1 + 0x18F = 400 wide; the top two bits of the second byte already belong to the
    // height.
    int w = 1 + static_cast<int>(h[21] | ((h[22] & 0x3F) << 8));
    int hh = 1 + static_cast<int>((h[22] >> 6) | (h[23] << 2) | ((h[24] & 0x0F) << 10));
    return PictureSize{w, hh};
  }
  if (tag(12) == "VP8X") {
    return PictureSize{1 + static_cast<int>(le24(h + 24)), 1 + static_cast<int>(le24(h + 27))};
  }
  return std::nullopt;
}

}  // namespace

bool is_scalable_picture(const fs::path& path) {
  std::string ext = lower_extension(path);
  return ext == ".jpg" || ext == ".jpeg" || ext == ".png" || ext == ".webp";
}

std::optional<PictureSize> picture_size(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string ext = lower_extension(path);
  std::optional<PictureSize> size;
  if (ext == ".jpg" || ext == ".jpeg") size = jpeg_size(in);
  if (ext == ".png") size = png_size(in);
  if (ext == ".webp") size = webp_size(in);
  // A header can hold a zero, for instance a JPEG height left open; callers may rely on both sides
  // being positive.
  if (size && (size->width <= 0 || size->height <= 0)) return std::nullopt;
  return size;
}

fs::path picture_copies_root(const std::string& data_dir) { return fs::path(data_dir) / "picture-copies"; }

void remove_picture_copies(const std::string& data_dir, const fs::path& key) {
  if (!is_scalable_picture(key)) return;
  std::error_code ec;
  // A width that was never made is no error here, as `ec` is ignored. Copies at widths no longer
  // in kPictureWidths would not be found.
  for (int width : kPictureWidths) fs::remove(picture_copies_root(data_dir) / std::to_string(width) / key, ec);
}

// An empty result means only that a copy has yet to be made. An unreadable header or too many
// pixels gives the original.
std::optional<fs::path> PictureCopies::ready(const fs::path& original, const fs::path& key, int width) {
  auto size = picture_size(original);
  if (!size || size->width <= width) return original;
  if (static_cast<long long>(size->width) * size->height > kMaxPicturePixels) return original;
  fs::path copy = root_ / std::to_string(width) / key;
  std::error_code ec;
  auto original_time = fs::last_write_time(original, ec);
  if (!ec) {
    // A missing copy sets `ec` and falls through, as does one older than a replaced original.
    auto copy_time = fs::last_write_time(copy, ec);
    if (!ec && copy_time >= original_time) return copy;
  }
  std::lock_guard guard(lock_);
  // A failed copy is not tried again while this object lives.
  if (failed_.count(copy.string())) return original;
  return std::nullopt;
}

fs::path PictureCopies::at_width(const fs::path& original, const fs::path& key, int width) {
  // The header is read first: ImageMagick picks a decoder from the bytes, so only a file that is the
  // picture its name says ever reaches it.
  if (auto done = ready(original, key, width)) return *done;
  auto size = picture_size(original);
  fs::path copy = root_ / std::to_string(width) / key;
  std::error_code ec;
  // Taken only after ready(), which locks the same non-recursive mutex. It is held through the
  // conversion, so one object makes its copies one at a time.
  std::lock_guard guard(lock_);
  // Writes `failed_`, so it may be called only with the lock held.
  auto fail = [&](const std::string& why) {
    failed_.insert(copy.string());
    std::cerr << "warning: no " << width << " px copy of " << key.string() << " (" << why << "); serving the original"
              << std::endl;
    return original;
  };
  if (!size) return fail("not a JPEG, PNG or WebP picture");
  if (static_cast<long long>(size->width) * size->height > kMaxPicturePixels) return fail("too large to scale");

  fs::create_directories(copy.parent_path(), ec);
  if (ec) return fail(ec.message());
  // Written under a name of its own and renamed into place, so a reader never sees half a picture and
  // two services making the same copy at once each rename a whole one.
  std::string ext = lower_extension(original);
  fs::path partial = copy.parent_path() / ("." + copy.stem().string() + "." + random_token(9) + ext);
  std::string format = ext == ".png" ? "png:" : ext == ".webp" ? "webp:" : "jpeg:";
  // "400x" sets the width and keeps the proportions: 2000 x 1000 becomes 400 x 200. Turning the
  // picture upright comes first, so the width applies to the picture as seen, and before -strip,
  // which drops the orientation tag.
  int rc = run_quietly({"convert", format + original.string(), "-auto-orient", "-resize", std::to_string(width) + "x",
                        "-strip", "-quality", "85", format + partial.string()});
  if (rc != 0) {
    fs::remove(partial, ec);
    return fail("convert exited with " + std::to_string(rc));
  }
  fs::rename(partial, copy, ec);
  if (ec) {
    // Saved first because the removal below overwrites `ec`.
    std::string why = ec.message();
    fs::remove(partial, ec);
    return fail(why);
  }
  return copy;
}

}  // namespace bvx
