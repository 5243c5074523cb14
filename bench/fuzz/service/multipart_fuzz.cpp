// multipart/form-data bodies through both readers: the streamed one the audio uploads use (from a
// spooled body file) and the in-memory one of the picture uploads. Neither may read outside the body,
// hand out bytes that are not in it, or let a part run past its delimiter.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/http_types.h"
#include "core/multipart.h"
#include "listening/uploads.h"

using namespace bvx;

namespace {

const std::filesystem::path& spool() {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("bvx-multipart-fuzz-" + std::to_string(getpid()));
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The first line is the Content-Type header; the rest is the body.
  std::string text(reinterpret_cast<const char*>(data), size);
  const size_t nl = text.find('\n');
  if (nl == std::string::npos) return 0;
  const std::string type = text.substr(0, nl);
  const std::string body = text.substr(nl + 1);

  if (auto boundary = multipart_boundary(type)) {
    if (boundary->empty() || boundary->size() > 200) std::abort();
    {
      std::ofstream out(spool(), std::ios::binary | std::ios::trunc);
      out.write(body.data(), static_cast<std::streamsize>(body.size()));
    }
    size_t emitted = 0;
    int parts = 0;
    read_multipart_file(spool(), *boundary, [&](const FormPart& part) -> PartSink {
      ++parts;
      if (body.find(part.name) == std::string::npos || body.find(part.filename) == std::string::npos) std::abort();
      return [&](std::string_view piece) {
        if (piece.empty() || body.find(piece) == std::string::npos) std::abort();
        if (piece.find("\r\n--" + *boundary) != std::string_view::npos) std::abort();
        emitted += piece.size();
        return true;
      };
    });
    if (parts > 16 || emitted > body.size()) std::abort();
  }

  Request req;
  req.headers["Content-Type"] = type;
  req.body = body;
  if (auto file = multipart_field(req, "file")) {
    const size_t at = body.find(file->content);
    if (at == std::string::npos) std::abort();
    if (body.find(file->filename) == std::string::npos) std::abort();
  }
  return 0;
}
