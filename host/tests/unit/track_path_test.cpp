#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "lib/track_path.h"

using brennavox::track_object_path;

namespace {

// The D-Bus rule for object paths: "/" then elements of [A-Za-z0-9_]+ separated by single "/".
bool valid_object_path(std::string_view path) {
  if (path.size() < 2 || path.front() != '/' || path.back() == '/') return false;
  char previous = '/';
  for (char c : path.substr(1)) {
    const bool element = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!element && !(c == '/' && previous != '/')) return false;
    previous = c;
  }
  return true;
}

}  // namespace

TEST(TrackPath, EveryIdGetsAValidPathOfItsOwn) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", "/org/mpris/MediaPlayer2/TrackList/NoTrack"},
      {"al01t03", "/com/brennavox/app/track/al01t03"},
      {"3f2a-9c", "/com/brennavox/app/track/3f2a_2d9c"},
      {"a_b", "/com/brennavox/app/track/a_5fb"},
      {"a/b c.d", "/com/brennavox/app/track/a_2fb_20c_2ed"},
      {"é", "/com/brennavox/app/track/_c3_a9"},
      {std::string_view("\0\xff", 2), "/com/brennavox/app/track/_00_ff"},
  };
  for (const auto& [id, path] : cases) {
    EXPECT_EQ(track_object_path(id), path) << id;
    EXPECT_TRUE(valid_object_path(track_object_path(id))) << id;
  }
  // The escape character is escaped too, so an id that looks escaped keeps a path of its own.
  std::set<std::string> paths;
  for (std::string_view id : {"a_2d", "a-", "a_5f2d", "_", "_5f"}) paths.insert(track_object_path(id));
  EXPECT_EQ(paths.size(), 5u);
}
