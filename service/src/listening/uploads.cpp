#include "listening/uploads.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "core/crypto.h"
#include "core/db.h"
#include "core/multipart.h"
#include "core/settings.h"
#include "core/validation.h"
#include "listening/pictures.h"

namespace bvx {
namespace fs = std::filesystem;

size_t picture_body_limit(const Settings& settings) { return settings.picture_limit + (64u << 10); }

// The part named `field` of a multipart/form-data body (the first of that name, once it has ended).
std::optional<UploadedFile> multipart_field(const Request& req, const std::string& field) {
  auto boundary = multipart_boundary(req.header("Content-Type"));
  if (!boundary) return std::nullopt;
  const std::string wanted = lower(field);
  std::optional<UploadedFile> found;
  bool reading = false, ended = false;
  bool well_formed = read_multipart_text(req.body, *boundary, [&](const FormPart& part) -> PartSink {
    if (reading) ended = true;  // the next part begins: the field's data is all there
    reading = false;
    if (found || lower(part.name) != wanted) return nullptr;
    found = UploadedFile{part.filename, {}};
    reading = true;
    return [&](std::string_view piece) {
      found->content.append(piece);
      return true;
    };
  });
  if (reading && well_formed) ended = true;
  if (!ended) return std::nullopt;
  return found;
}

// The picture's type from its first bytes; the name and the declared type are not trusted.
std::optional<std::string> picture_extension(const std::string& bytes) {
  auto starts = [&](const std::string& magic, size_t at = 0) { return bytes.compare(at, magic.size(), magic) == 0; };
  if (starts("\xFF\xD8\xFF")) return ".jpg";
  if (starts("GIF87a") || starts("GIF89a")) return ".gif";
  if (starts("\x89PNG\r\n\x1A\n")) return ".png";
  if (bytes.size() > 12 && starts("RIFF") && starts("WEBP", 8)) return ".webp";
  return std::nullopt;
}

// Stores an uploaded picture under media/static/uploads and returns its service-relative path.
std::string store_picture(const Settings& settings, const std::string& media_dir, const Request& req,
                          const std::string& kind, const std::string& id, bool allow_gif) {
  auto file = multipart_field(req, "file");
  if (!file) throw ApiError(422, json::array({validation_item("file", "Field required")}));
  if (file->content.empty()) throw ApiError(422, json::array({validation_item("file", "The file is empty")}));
  if (file->content.size() > settings.picture_limit) {
    throw ApiError(413, "The picture is larger than " + std::to_string(settings.picture_limit / 1024) + " KiB");
  }
  auto ext = picture_extension(file->content);
  if (!ext || (*ext == ".gif" && !allow_gif)) {
    throw ApiError(415, allow_gif ? "The picture must be a JPEG, PNG, GIF or WebP image"
                                  : "The picture must be a JPEG, PNG or WebP image");
  }
  fs::path dir = fs::path(media_dir) / "static" / "uploads";
  fs::create_directories(dir);
  // Ids are the catalogue's own (checked to exist before this runs); a random part keeps old addresses
  // from serving the new picture out of a cache.
  std::string name = kind + "-" + id + "-" + random_token(9) + *ext;
  for (auto& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '.') c = '_';
  }
  // Closed before checking: a full disk shows only when the last buffer is written out, and a cut
  // file must not be handed out as the new picture.
  std::ofstream out(dir / name, std::ios::binary);
  out.write(file->content.data(), static_cast<std::streamsize>(file->content.size()));
  out.close();
  if (!out) {
    const int why = errno;
    std::error_code ignored;
    fs::remove(dir / name, ignored);
    if (why == ENOSPC || why == EDQUOT || why == EFBIG) throw StorageFull("cannot store the picture: disk full");
    throw std::runtime_error("cannot store the picture");
  }
  // The header names the size: a picture too large to ever scale is refused rather than kept.
  if (auto size = picture_size(dir / name);
      size && static_cast<long long>(size->width) * size->height > kMaxPicturePixels) {
    std::error_code ignored;
    fs::remove(dir / name, ignored);
    throw ApiError(413,
                   "The picture has more than " + std::to_string(kMaxPicturePixels / 1'000'000) + " million pixels");
  }
  return "/static/uploads/" + name;
}

void remove_stored_picture(const Settings& settings, const std::string& media_dir, const std::string& path_or_link) {
  const std::string prefix = "/static/uploads/";
  auto at = path_or_link.find(prefix);
  if (at == std::string::npos) return;
  std::string name = path_or_link.substr(at + prefix.size());
  // Only a plain file name of our own making: never a path that leads elsewhere.
  if (name.empty() ||
      name.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") !=
          std::string::npos ||
      name.find("..") != std::string::npos) {
    return;
  }
  std::error_code ec;
  fs::remove(fs::path(media_dir) / "static" / "uploads" / name, ec);
  // A removed picture (an avatar the user deleted) leaves no scaled copy behind either.
  remove_picture_copies(settings.data_dir, fs::path("static") / "uploads" / name);
}

}  // namespace bvx
