#include "lib/download_names.h"

#include <array>
#include <cstdint>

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

// Invalid UTF-8 with each byte that starts no valid sequence replaced by U+FFFD (NUL included).
std::string valid_utf8(std::string_view in) {
  constexpr std::string_view kReplacement = "\xef\xbf\xbd";
  std::string out;
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t length = 0;
    std::uint32_t min = 0;
    std::uint32_t code = 0;
    if (c >= 0x01 && c < 0x80)
      length = 1, code = c;
    else if (c >= 0xC2 && c <= 0xDF)
      length = 2, code = c & 0x1F, min = 0x80;
    else if (c >= 0xE0 && c <= 0xEF)
      length = 3, code = c & 0x0F, min = 0x800;
    else if (c >= 0xF0 && c <= 0xF4)
      length = 4, code = c & 0x07, min = 0x10000;
    bool ok = length > 0 && i + length <= in.size();
    for (std::size_t k = 1; ok && k < length; ++k) {
      const auto next = static_cast<unsigned char>(in[i + k]);
      ok = (next & 0xC0) == 0x80;
      code = code << 6 | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no characters either.
    if (ok && (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)) ok = false;
    if (ok) {
      out.append(in.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      ++i;
    }
  }
  return out;
}

// Names Windows keeps for devices, with any extension ("nul.txt" is the device too).
bool is_reserved_on_windows(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kDevices = {"con", "prn", "aux", "nul"};
  const std::string_view stem = name.substr(0, name.find('.'));
  std::string lower;
  for (const char c : stem) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  while (!lower.empty() && lower.back() == ' ') lower.pop_back();
  for (const auto device : kDevices)
    if (lower == device) return true;
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
         lower[3] <= '9';
}

// Characters a Windows file name cannot hold.
bool is_forbidden_on_windows(char c) {
  return c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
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
  const std::string valid = valid_utf8(suggested);
  std::string name;
  for (const char ch : valid) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) continue;
    // A separator would make the name a path into another folder; the same name must be savable on
    // Windows too.
    const char out = (c == '/' || c == '\\' || is_forbidden_on_windows(ch)) ? '_' : ch;
    // ".." never survives, so no part of the name can climb out of the folder.
    if (out == '.' && !name.empty() && name.back() == '.') continue;
    name.push_back(out);
  }

  // Leading dots would hide the file; trailing dots and blanks confuse other systems.
  std::size_t begin = 0;
  while (begin < name.size() && is_trimmed(name[begin])) ++begin;
  std::size_t end = name.size();
  while (end > begin && is_trimmed(name[end - 1])) --end;
  name = name.substr(begin, end - begin);
  if (name.empty()) return "download";
  if (is_reserved_on_windows(name)) name = "_" + name;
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
  if (base.empty() || (base.back() != '/' && base.back() != '\\')) base.push_back('/');
  std::string path = base + std::string(name);
  const std::size_t ext = extension_start(name);
  const std::string_view stem = name.substr(0, ext);
  const std::string_view extension = ext == std::string_view::npos ? std::string_view() : name.substr(ext);
  for (int n = 1; exists(path); ++n)
    path = base + std::string(stem) + " (" + std::to_string(n) + ")" + std::string(extension);
  return path;
}

}  // namespace brennavox
