/*
 * Splits a multipart/form-data body into parts while buffering only a bounded stretch of it. The
 * file and text readers wrap their source in a BodyReader and share read_multipart(), a state
 * machine that goes from preamble to delimiter to headers to data, then back to the delimiter.
 * Each part's name and filename go to the opener, and its bytes go in pieces to the sink the
 * opener returned. Sinks can have received data before the walk fails, so output stays provisional
 * until the result is true.
 */
#include "core/multipart.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <vector>

#include "core/validation.h"

namespace bvx {
namespace {

// The value of `key="..."` (or key=token) in a Content-Disposition line.
std::string disposition_value(const std::string& headers, const std::string& key) {
  // Keys are matched in the lowered copy but values are cut from the original, so a filename keeps
  // its case; this relies on both having the same length.
  std::string lowered = lower(headers);
  size_t at = 0;
  while ((at = lowered.find(key + "=", at)) != std::string::npos) {
    // "name=" must not be read out of "filename=".
    if (at > 0 && (std::isalnum(static_cast<unsigned char>(lowered[at - 1])) || lowered[at - 1] == '*')) {
      at += key.size();
      continue;
    }
    size_t start = at + key.size() + 1;
    // A quoted value may contain semicolons; one with no closing quote counts as empty.
    if (start < headers.size() && headers[start] == '"') {
      size_t end = headers.find('"', start + 1);
      return end == std::string::npos ? std::string{} : headers.substr(start + 1, end - start - 1);
    }
    size_t end = headers.find_first_of(";\r\n", start);
    return trim(headers.substr(start, end == std::string::npos ? std::string::npos : end - start));
  }
  return {};
}

}  // namespace

std::optional<std::string> multipart_boundary(const std::string& content_type) {
  if (lower(content_type).rfind("multipart/form-data", 0) != 0) return std::nullopt;
  auto b = lower(content_type).find("boundary=");
  if (b == std::string::npos) return std::nullopt;
  // The 9 skips "boundary=". The value is cut from the original text because delimiters are
  // compared case-sensitively: "aB"; x=1 loses its tail at the semicolon, then its quotes, leaving
  // aB.
  std::string boundary = content_type.substr(b + 9);
  if (auto semi = boundary.find(';'); semi != std::string::npos) boundary.resize(semi);
  boundary = trim(boundary);
  if (boundary.size() >= 2 && boundary.front() == '"' && boundary.back() == '"') {
    boundary = boundary.substr(1, boundary.size() - 2);
  }
  if (boundary.empty() || boundary.size() > 200) return std::nullopt;
  return boundary;
}

bool read_multipart_file(const std::filesystem::path& body, const std::string& boundary, const PartOpener& open) {
  std::ifstream in(body, std::ios::binary);
  if (!in) return false;
  return read_multipart(
      [&in](char* into, size_t size) {
        if (!in) return size_t{0};
        in.read(into, static_cast<std::streamsize>(size));
        // The last read usually comes up short and sets the fail state; gcount still reports its
        // bytes, and the next call returns 0.
        return static_cast<size_t>(in.gcount());
      },
      boundary, open);
}

bool read_multipart_text(std::string_view body, const std::string& boundary, const PartOpener& open) {
  return read_multipart(
      [&body](char* into, size_t size) {
        size_t n = std::min(size, body.size());
        body.copy(into, n);
        body.remove_prefix(n);
        return n;
      },
      boundary, open);
}

bool read_multipart(const BodyReader& read, const std::string& boundary, const PartOpener& open) {
  const std::string first = "--" + boundary;
  const std::string next = "\r\n--" + boundary;
  enum class State { Preamble, AfterDelimiter, Headers, Data } state = State::Preamble;
  std::string buf;
  std::vector<char> chunk(64 * 1024);
  PartSink sink;
  bool eof = false;
  int parts = 0;
  while (true) {
    if (!eof) {
      size_t got = read(chunk.data(), chunk.size());
      if (got > 0) buf.append(chunk.data(), got);
      if (got == 0) eof = true;
    }
    bool progress = true;
    while (progress) {
      progress = false;
      switch (state) {
        case State::Preamble: {
          size_t at = buf.find(first);
          if (at == std::string::npos) {
            // Keep a tail, since the delimiter may be split across two reads.
            if (buf.size() > first.size()) buf.erase(0, buf.size() - first.size());
            break;
          }
          buf.erase(0, at + first.size());
          state = State::AfterDelimiter;
          progress = true;
          break;
        }
        case State::AfterDelimiter:
          // Wait for both bytes that tell a closing delimiter from another part.
          if (buf.size() < 2) break;
          if (buf.compare(0, 2, "--") == 0) return true;  // the closing delimiter
          if (buf.compare(0, 2, "\r\n") != 0) return false;
          buf.erase(0, 2);
          state = State::Headers;
          progress = true;
          break;
        case State::Headers: {
          size_t end = buf.find("\r\n\r\n");
          if (end == std::string::npos) {
            if (buf.size() > 16 * 1024) return false;
            break;
          }
          if (++parts > 16) return false;
          std::string headers = buf.substr(0, end);
          buf.erase(0, end + 4);
          sink = open(FormPart{disposition_value(headers, "name"), disposition_value(headers, "filename")});
          state = State::Data;
          progress = true;
          break;
        }
        case State::Data: {
          size_t at = buf.find(next);
          // With no delimiter in sight, hold back its length in case the buffer ends with part of
          // one: for boundary X, next is 5 bytes, so 100 buffered bytes emit 95.
          size_t emit = at != std::string::npos ? at : (buf.size() > next.size() ? buf.size() - next.size() : 0);
          if (emit > 0 && sink && !sink(std::string_view(buf.data(), emit))) return false;
          if (at != std::string::npos) {
            buf.erase(0, at + next.size());
            sink = nullptr;
            state = State::AfterDelimiter;
            progress = true;
          } else {
            buf.erase(0, emit);
          }
          break;
        }
      }
    }
    if (eof) return false;  // the body ended before its closing delimiter
  }
}

}  // namespace bvx
