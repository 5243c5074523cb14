#pragma once
// What an uploaded file really is, read from its bytes: the name and the declared type are not trusted.
#include <filesystem>
#include <optional>
#include <string>

namespace bvx {

// The kind of audio the first bytes announce ("mp3", "wav", "flac", "ogg", "aiff"), or "" for anything else.
std::string sniff_audio(const std::string& head);

struct Mp3Info {
  long long frames = 0;
  long long duration_ms = 0;
  int sample_rate = 0;
};

// Walks the MPEG audio frames of a file (after any ID3v2 tag) and measures its length: from the Xing,
// Info or VBRI header when the encoder wrote one, else by counting frames. nullopt when the file does not
// start with two consecutive valid frames, which is what tells MP3 audio from other data.
std::optional<Mp3Info> probe_mp3(const std::filesystem::path& file);

}  // namespace bvx
