/*
 * Picks a content type in two steps: the lower-cased extension is looked up in a table, and if
 * that gives nothing the content is examined. The examination tries binary signatures first, then
 * opening markup, and last tells text from binary by control characters. There is always an
 * answer: empty content without a known extension counts as text/plain.
 */
#include "lib/mime.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace brennavox {

namespace {

// Keys must be lower case, since mime_type() lowers the extension before comparing.
constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kByExtension{{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"webmanifest", "application/manifest+json"},
    {"txt", "text/plain"},
    {"xml", "application/xml"},
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"avif", "image/avif"},
    {"svg", "image/svg+xml"},
    {"ico", "image/vnd.microsoft.icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"eot", "application/vnd.ms-fontobject"},
    {"pdf", "application/pdf"},
    {"zip", "application/zip"},
    {"wasm", "application/wasm"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"mp4", "video/mp4"},
}};

bool starts_with(std::span<const unsigned char> c, std::string_view magic, std::size_t at = 0) {
  if (c.size() < at + magic.size()) return false;
  // char may be signed, so 0x89 would compare as a negative number without the cast.
  return std::equal(magic.begin(), magic.end(), c.begin() + at,
                    [](char a, unsigned char b) { return static_cast<unsigned char>(a) == b; });
}

std::string_view sniff(std::span<const unsigned char> c) {
  if (starts_with(c, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with(c, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with(c, "GIF87a") || starts_with(c, "GIF89a")) return "image/gif";
  // RIFF also holds other formats such as WAV; bytes 4 to 7 are a length, so the form name is
  // checked at 8.
  if (starts_with(c, "RIFF") && starts_with(c, "WEBP", 8)) return "image/webp";
  if (starts_with(c, "%PDF-")) return "application/pdf";
  if (starts_with(c, "PK\x03\x04")) return "application/zip";
  if (starts_with(c, "wOF2")) return "font/woff2";
  if (starts_with(c, "wOFF")) return "font/woff";
  // The explicit length is needed: a string_view made from the bare literal would end at the first
  // NUL, and an empty magic matches everything.
  if (starts_with(c, std::string_view("\x00\x01\x00\x00", 4)) || starts_with(c, "OTTO")) return "font/ttf";
  if (starts_with(c, std::string_view("\x00\x00\x01\x00", 4))) return "image/vnd.microsoft.icon";

  // Text: skip leading white space and look at the first tag.
  std::size_t i = 0;
  if (starts_with(c, "\xef\xbb\xbf")) i = 3;
  while (i < c.size() && std::isspace(c[i])) ++i;
  std::string head;
  for (std::size_t j = i; j < c.size() && head.size() < 16; ++j) head.push_back(static_cast<char>(std::tolower(c[j])));
  if (head.starts_with("<!doctype html") || head.starts_with("<html")) return "text/html";
  if (head.starts_with("<svg")) return "image/svg+xml";
  if (head.starts_with("<?xml")) return "application/xml";

  // Tab to carriage return and bytes from 0x80 up, as in UTF-8, pass as text; a NUL or 0x1b among
  // the first 512 bytes does not.
  const bool binary = std::any_of(c.begin(), c.begin() + std::min<std::size_t>(c.size(), 512),
                                  [](unsigned char b) { return b < 0x09 || (b > 0x0d && b < 0x20); });
  return binary ? "application/octet-stream" : "text/plain";
}

}  // namespace

std::string mime_type(std::string_view key, std::span<const unsigned char> content) {
  const auto slash = key.rfind('/');
  const auto name = slash == std::string_view::npos ? key : key.substr(slash + 1);
  const auto dot = name.rfind('.');
  // A name ending in a dot is sniffed, and so is "v1.2/readme", as only dots after the last slash
  // count.
  if (dot != std::string_view::npos && dot + 1 < name.size()) {
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char ch) { return std::tolower(ch); });
    for (const auto& [e, type] : kByExtension)
      if (e == ext) return std::string(type);
  }
  return std::string(sniff(content));
}

}  // namespace brennavox
