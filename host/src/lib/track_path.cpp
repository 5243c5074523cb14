/*
 * Turns a track id into a D-Bus object path, escaping it byte by byte.
 */
#include "lib/track_path.h"

namespace brennavox {

std::string track_object_path(std::string_view track_id) {
  if (track_id.empty()) return std::string(kNoTrackPath);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string path = "/com/brennavox/app/track/";
  for (unsigned char c : track_id) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (plain) {
      path += static_cast<char>(c);
    } else {
      // '-' is 0x2d, so "a-b" becomes "a_2db": the high digit, then the low one.
      path += '_';
      path += kHex[c >> 4];
      path += kHex[c & 0xf];
    }
  }
  return path;
}

}  // namespace brennavox
