// The D-Bus object path that names a track in the system's media controls (MPRIS's mpris:trackid).
#pragma once

#include <string>
#include <string_view>

namespace brennavox {

// What MPRIS prescribes when there is no current track.
inline constexpr std::string_view kNoTrackPath = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

// One path per catalogue track id, different ids never sharing one. A path element may hold only
// [A-Za-z0-9_], so every other byte, and "_" itself, is written as "_" and two hex digits. An empty
// id is no track.
std::string track_object_path(std::string_view track_id);

}  // namespace brennavox
