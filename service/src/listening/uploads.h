#pragma once
// Uploaded files of multipart/form-data requests, and the pictures kept under media/static/uploads.
#include <optional>
#include <string>

#include "core/http_types.h"

namespace bvx {

struct Settings;

// The body limit of a route that takes a picture: the picture limit and room for the form around it.
size_t picture_body_limit(const Settings& settings);

struct UploadedFile {
  std::string filename;
  std::string content;
};

// The part named `field` of a multipart/form-data body.
std::optional<UploadedFile> multipart_field(const Request& req, const std::string& field);

// The picture's type from its first bytes (".jpg", ".png", ".webp", ".gif"); the name and the declared type
// are not trusted.
std::optional<std::string> picture_extension(const std::string& bytes);

// Stores the picture of the request's `file` part under media/static/uploads and returns its
// service-relative path. JPEG, PNG and WebP are taken, and GIF where `allow_gif`; others are 415, an
// empty or missing part 422, one over the picture limit 413.
std::string store_picture(const Settings& settings, const std::string& media_dir, const Request& req,
                          const std::string& kind, const std::string& id, bool allow_gif = false);

// Removes a picture stored by store_picture (a "/static/uploads/..." path or a link ending in one);
// anything else is left alone.
void remove_stored_picture(const Settings& settings, const std::string& media_dir, const std::string& path_or_link);

}  // namespace bvx
