#pragma once
// multipart/form-data read from a spooled body file a piece at a time, so that a large upload is never
// held in memory.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace bvx {

struct FormPart {
  std::string name;
  std::string filename;
};

// The boundary of a "multipart/form-data; boundary=..." content type; nullopt for any other type.
std::optional<std::string> multipart_boundary(const std::string& content_type);

// Calls `open` for each part; the sink it returns receives the part's bytes in pieces (an empty sink
// skips the part). A sink that returns false stops the walk. False when the body is malformed.
using PartSink = std::function<bool(std::string_view)>;
bool read_multipart_file(const std::filesystem::path& body, const std::string& boundary,
                         const std::function<PartSink(const FormPart&)>& open);

}  // namespace bvx
