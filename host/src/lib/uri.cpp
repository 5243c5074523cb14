/*
 * Splits an absolute URI into its parts and undoes percent-escapes. split_uri cuts off the scheme,
 * then the fragment, the query and the authority, and what remains is the path. Each part is cut
 * out before it is decoded, so an escaped delimiter such as %2F or %40 stays data and does not
 * move a boundary.
 */
#include "lib/uri.h"

namespace brennavox {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Both public decoders share this loop; Strict only decides whether a malformed escape ends it or
// is copied through.
template <bool Strict>
std::optional<std::string> decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%') {
      // Two characters must follow the '%': in "%4" i + 2 is 2, not below the size of 2, so
      // nothing is read past the end.
      const bool room = i + 2 < in.size();
      const int hi = room ? hex_value(in[i + 1]) : -1;
      const int lo = room ? hex_value(in[i + 2]) : -1;
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
      if (Strict) return std::nullopt;
    }
    out.push_back(in[i]);
  }
  return out;
}

}  // namespace

// The lenient form has no path that returns nullopt, so the result is dereferenced without a
// check.
std::string percent_decode(std::string_view in) { return *decode<false>(in); }

std::optional<std::string> percent_decode_strict(std::string_view in) { return decode<true>(in); }

std::optional<UriParts> split_uri(std::string_view uri) {
  for (const char c : uri)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;

  UriParts parts;
  const std::size_t colon = uri.find(':');
  if (colon == 0 || colon == std::string_view::npos || !is_alpha(uri[0])) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = uri[i];
    if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    parts.scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  std::string_view rest = uri.substr(colon + 1);

  // The fragment goes first, since a '?' after the '#' belongs to it: "/a#b?c" has the fragment
  // "b?c" and no query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    parts.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    parts.query = std::string(rest.substr(question + 1));
    rest = rest.substr(0, question);
  }

  if (rest.starts_with("//")) {
    parts.has_authority = true;
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
      auto userinfo = percent_decode_strict(authority.substr(0, at));
      if (!userinfo) return std::nullopt;
      parts.userinfo = std::move(*userinfo);
      authority.remove_prefix(at + 1);
    }
    // The port follows the last colon, outside an IPv6 literal's brackets.
    const std::size_t bracket = authority.rfind(']');
    const std::size_t port_colon = authority.rfind(':');
    // In "[::1]" the last colon comes before the bracket, so no port is cut off; in "[::1]:80" it
    // comes after. The host keeps its brackets.
    if (port_colon != std::string_view::npos && (bracket == std::string_view::npos || port_colon > bracket)) {
      const std::string_view port = authority.substr(port_colon + 1);
      authority = authority.substr(0, port_colon);
      if (!port.empty()) {
        // Five digits at most keep value within 99999, so the sum cannot overflow before the range
        // check.
        if (port.size() > 5) return std::nullopt;
        int value = 0;
        for (const char c : port) {
          if (!is_digit(c)) return std::nullopt;
          value = value * 10 + (c - '0');
        }
        if (value > 65535) return std::nullopt;
        parts.port = value;
      }
    }
    auto host = percent_decode_strict(authority);
    if (!host) return std::nullopt;
    parts.host = std::move(*host);
  }

  auto path = percent_decode_strict(rest);
  if (!path) return std::nullopt;
  parts.path = std::move(*path);
  return parts;
}

}  // namespace brennavox
