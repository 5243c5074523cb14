// URI splitting of our own (RFC 3986's generic syntax), so that the portable core needs no URI library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brennavox {

struct UriParts {
  std::string scheme;  // lower case
  bool has_authority = false;
  std::optional<std::string> userinfo;  // decoded
  std::string host;                     // decoded, as written (no case folding)
  int port = -1;                        // -1 when the URI names none
  std::string path;                     // decoded
  std::optional<std::string> query;     // as written
  std::optional<std::string> fragment;  // as written
};

// nullopt for text that is no absolute URI: no scheme, a NUL byte, a control character or blank, a
// port that is no number from 0 to 65535, or a malformed escape in the host, user info or path.
std::optional<UriParts> split_uri(std::string_view uri);

// Percent-decoding that never fails: malformed escapes stay as they are.
std::string percent_decode(std::string_view in);

// Decodes the escapes of `in`; nullopt when one of them is malformed ("%zz", a cut "%E").
std::optional<std::string> percent_decode_strict(std::string_view in);

}  // namespace brennavox
