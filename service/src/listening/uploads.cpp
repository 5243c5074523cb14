#include "listening/uploads.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "core/crypto.h"
#include "core/db.h"
#include "core/settings.h"
#include "core/validation.h"
#include "listening/pictures.h"

namespace bvx {
namespace fs = std::filesystem;

size_t picture_body_limit(const Settings& settings) { return settings.picture_limit + (64u << 10); }

// The part named `field` of a multipart/form-data body.
std::optional<UploadedFile> multipart_field(const Request& req, const std::string& field) {
  std::string type = req.header("Content-Type");
  if (type.rfind("multipart/form-data", 0) != 0) return std::nullopt;
  auto b = type.find("boundary=");
  if (b == std::string::npos) return std::nullopt;
  std::string boundary = type.substr(b + 9);
  if (auto semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  if (boundary.empty() || boundary.size() > 200) return std::nullopt;
  const std::string delimiter = "--" + boundary;
  const std::string& body = req.body;
  size_t pos = body.find(delimiter);
  while (pos != std::string::npos) {
    size_t head_start = pos + delimiter.size();
    if (body.compare(head_start, 2, "--") == 0) break;  // closing delimiter
    head_start = body.find("\r\n", head_start);
    if (head_start == std::string::npos) break;
    head_start += 2;
    size_t head_end = body.find("\r\n\r\n", head_start);
    if (head_end == std::string::npos) break;
    std::string headers = body.substr(head_start, head_end - head_start);
    size_t data_start = head_end + 4;
    size_t next = body.find("\r\n" + delimiter, data_start);
    if (next == std::string::npos) break;
    // The field's own name, not a filename="..." that happens to spell it.
    const std::string lower_headers = lower(headers), wanted = "name=\"" + lower(field) + "\"";
    bool named = false;
    for (size_t at = lower_headers.find(wanted); at != std::string::npos && !named;
         at = lower_headers.find(wanted, at + 1)) {
      named = at == 0 || !std::isalnum(static_cast<unsigned char>(lower_headers[at - 1]));
    }
    if (named) {
      UploadedFile file;
      if (auto f = headers.find("filename=\""); f != std::string::npos) {
        auto end = headers.find('"', f + 10);
        if (end != std::string::npos) file.filename = headers.substr(f + 10, end - f - 10);
      }
      file.content = body.substr(data_start, next - data_start);
      return file;
    }
    pos = next + 2;
  }
  return std::nullopt;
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
