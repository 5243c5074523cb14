#pragma once
// multipart/form-data read a piece at a time, from a spooled body file (a large upload is never held in
// memory) or from a body already in memory. The one parser of forms in the service.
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
using PartOpener = std::function<PartSink(const FormPart&)>;
// `read` fills up to `size` bytes and returns how many it gave; 0 is the end of the body.
using BodyReader = std::function<size_t(char* into, size_t size)>;
bool read_multipart(const BodyReader& read, const std::string& boundary, const PartOpener& open);
bool read_multipart_file(const std::filesystem::path& body, const std::string& boundary, const PartOpener& open);
bool read_multipart_text(std::string_view body, const std::string& boundary, const PartOpener& open);

}  // namespace bvx
