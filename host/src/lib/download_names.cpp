#include "lib/download_names.h"

#include <glib.h>

namespace brennavox {

namespace {

constexpr std::size_t kMaxName = 255;  // bytes, the usual file-system limit
constexpr std::size_t kMaxExtension = 16;

bool is_trimmed(char c) { return c == '.' || c == ' ' || c == '\t'; }

// Where the extension starts ("report|.pdf", "archive|.tar.gz"); npos when there is none.
std::size_t extension_start(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string_view::npos;
  const std::string_view stem = name.substr(0, dot);
  if (stem.size() > 4 && stem.ends_with(".tar")) return dot - 4;
  return dot;
}

// The longest prefix of at most `limit` bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

std::string download_file_name(std::string_view suggested) {
  gchar* valid = g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size()));
  std::string name;
  for (const char* p = valid; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7f) continue;
    // A separator would make the name a path into another folder.
    const char out = (c == '/' || c == '\\') ? '_' : *p;
    // ".." never survives, so no part of the name can climb out of the folder.
    if (out == '.' && !name.empty() && name.back() == '.') continue;
    name.push_back(out);
  }
  g_free(valid);

  // Leading dots would hide the file; trailing dots and blanks confuse other systems.
  std::size_t begin = 0;
  while (begin < name.size() && is_trimmed(name[begin])) ++begin;
  std::size_t end = name.size();
  while (end > begin && is_trimmed(name[end - 1])) --end;
  name = name.substr(begin, end - begin);
  if (name.empty()) return "download";
  if (name.size() <= kMaxName) return name;

  std::size_t ext = extension_start(name);
  if (ext != std::string::npos && name.size() - ext > kMaxExtension) ext = std::string::npos;
  const std::string_view whole(name);
  const std::string_view extension = ext == std::string::npos ? std::string_view() : whole.substr(ext);
  const std::string_view stem = whole.substr(0, whole.size() - extension.size());
  return std::string(utf8_prefix(stem, kMaxName - extension.size())).append(extension);
}

std::string unique_download_path(std::string_view dir, std::string_view name,
                                 const std::function<bool(const std::string&)>& exists) {
  std::string base(dir);
  if (base.empty() || base.back() != '/') base.push_back('/');
  std::string path = base + std::string(name);
  const std::size_t ext = extension_start(name);
  const std::string_view stem = name.substr(0, ext);
  const std::string_view extension = ext == std::string_view::npos ? std::string_view() : name.substr(ext);
  for (int n = 1; exists(path); ++n)
    path = base + std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
  return path;
}

}  // namespace brennavox
