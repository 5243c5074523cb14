#pragma once
// Pictures served at the width a client shows them: a copy scaled down once with ImageMagick and kept in
// the data folder, so a card of 176 px does not make the page decode a picture stored at 2,000 px.
#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace bvx {

// The widths a copy can be asked for (`?w=`): the client's track rows, player, cards and headers at
// 1x and 2x. A fixed set keeps the cache bounded whatever addresses are requested.
inline constexpr std::array<int, 4> kPictureWidths{64, 128, 200, 400};

struct PictureSize {
  int width = 0;
  int height = 0;
};

// The most pixels a picture may have: larger ones are refused at upload and never given to ImageMagick
// (a small file of 10,000 x 10,000 pixels would take seconds and hundreds of MiB to decode).
inline constexpr long long kMaxPicturePixels = 36'000'000;

// Width and height from the file's header, when its bytes are a JPEG, PNG or WebP picture of the type
// its extension names (".jpg"/".jpeg", ".png", ".webp"); nullopt otherwise.
std::optional<PictureSize> picture_size(const std::filesystem::path& path);

// True for the extensions copies are made of.
bool is_scalable_picture(const std::filesystem::path& path);

// Where the copies live: `<data>/picture-copies/<width>/<path under the media folder>`.
std::filesystem::path picture_copies_root(const std::string& data_dir);

// Removes every copy of the picture at `key` (relative to the media folder), when the picture goes.
void remove_picture_copies(const std::string& data_dir, const std::filesystem::path& key);

class PictureCopies {
 public:
  explicit PictureCopies(std::filesystem::path root) : root_(std::move(root)) {}

  // The file to serve for `original` asked at `width` (one of kPictureWidths): the original itself when
  // it is no wider, otherwise its copy, made on first use. `key` names the original relative to the
  // media folder and places the copy under the cache root. When a copy cannot be made the original is
  // served and the failure logged once.
  std::filesystem::path at_width(const std::filesystem::path& original, const std::filesystem::path& key, int width);
  // What at_width() gives when that needs no copy made now (the original, a fresh copy, or a failed one):
  // the event loop serves these at once and leaves making a copy to a worker.
  std::optional<std::filesystem::path> ready(const std::filesystem::path& original, const std::filesystem::path& key,
                                             int width);

 private:
  std::filesystem::path root_;
  std::mutex lock_;
  std::set<std::string> failed_;
};

}  // namespace bvx
