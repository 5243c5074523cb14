/*
 * Checks how a content type is chosen for a stored file from its key and its bytes. Both tests run
 * a table of inputs and expected types through type_of. The first shows that a known extension
 * decides whatever the bytes say, the second that the bytes decide when the extension is missing
 * or unknown.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/mime.h"

namespace {
std::string type_of(const char* key, std::string_view content = {}) {
  return brennavox::mime_type(key, {reinterpret_cast<const unsigned char*>(content.data()), content.size()});
}
}  // namespace

TEST(Mime, ByExtensionIgnoringCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/_app/immutable/entry/app.BT9eV4wB.js", "text/javascript"},
      {"/_app/immutable/assets/0.DJy0OPd5.css", "text/css"},
      {"/_app/version.json", "application/json"},
      {"/manifest.webmanifest", "application/manifest+json"},
      {"/images/home/IMG_4294.PNG", "image/png"},
      {"/images/a.webp", "image/webp"},
      {"/images/a.svg", "image/svg+xml"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/fonts/a.ttf", "font/ttf"},
      {"/fonts/a.otf", "font/otf"},
      {"/legal/Brennavox_Privacy_Policy_P1.0_10SEP2026.pdf", "application/pdf"},
      {"/fonts/font.zip", "application/zip"},
      {"/robots.txt", "text/plain"},
  };
  // Each key comes with HTML bytes, so a type taken from the content instead of the extension
  // fails in every row but the text/html one.
  for (const auto& [key, type] : cases) EXPECT_EQ(type_of(key, "<!doctype html>"), type) << key;
}

TEST(Mime, SniffsContentWhenTheExtensionDoesNotDecide) {
  // Rows with a NUL byte state their length, since a view made from the bare literal ends at the
  // first NUL: the PNG row would shrink from 10 bytes to 8.
  const std::pair<std::string_view, const char*> cases[] = {
      {std::string_view("\x89PNG\r\n\x1a\n\0\0", 10), "image/png"},
      {"\xff\xd8\xff\xe0", "image/jpeg"},
      {std::string_view("RIFF\x10\0\0\0WEBPVP8 ", 16), "image/webp"},
      {"%PDF-1.7", "application/pdf"},
      {"PK\x03\x04", "application/zip"},
      {"wOF2rest", "font/woff2"},
      {"  <!DOCTYPE html><html>", "text/html"},
      {"<svg xmlns='http://www.w3.org/2000/svg'/>", "image/svg+xml"},
      {"Copyright (c) fonts\nPermission is granted", "text/plain"},
      {std::string_view("\x01\x02\x03\x00", 4), "application/octet-stream"},
      {"", "text/plain"},
  };
  for (const auto& [content, type] : cases) {
    EXPECT_EQ(type_of("/fonts/OFL", content), type);
    EXPECT_EQ(type_of("/file.unknownext", content), type);
  }
}
