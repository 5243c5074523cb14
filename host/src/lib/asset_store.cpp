/*
 * Turns a request URI into a stored file ready to be served. request_path checks the origin and
 * cuts out the path, resolve maps that path to a key through a chain of fallbacks, and get
 * decompresses the entry and adds its type and, for HTML, its policy. AssetStore holds just a
 * pointer to the StoreData, which must therefore outlive it and any entry pointer it returns.
 */
#include "lib/asset_store.h"

#include <brotli/decode.h>

#include "lib/csp.h"
#include "lib/log.h"
#include "lib/mime.h"
#include "lib/navigation.h"
#include "lib/uri.h"

namespace brennavox {

namespace {

void log_fallback(std::string_view from, std::string_view to) {
  std::string line;
  line.append("Asset `").append(from).append("` not found; fallback to ").append(to);
  log::debug(line);
}

// The size test comes first because the subtraction would wrap around for a suffix longer than s.
bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::optional<std::string> request_path(std::string_view uri, const AppOrigin& origin) {
  // Split by hand, not with split_uri: a malformed escape ("%zz", a cut "%E2%82") must resolve like
  // any other unmatched path, not fail the request. The engine hands over URIs already in their
  // canonical form, so the origin is compared as text (the scheme without regard to case).
  if (uri.size() < origin.scheme.size() + 3) return std::nullopt;
  // The length check above keeps uri[i] in range. Letters are folded on the URI's side only, so
  // origin.scheme has to be lowercase to match.
  for (std::size_t i = 0; i < origin.scheme.size(); ++i) {
    const char c = uri[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != origin.scheme[i]) return std::nullopt;
  }
  uri.remove_prefix(origin.scheme.size());
  if (!uri.starts_with("://")) return std::nullopt;
  uri.remove_prefix(3);
  // The authority is compared whole, so a port in the URI matches only if origin.host contains it
  // too. With no delimiter the position is npos and substr takes the rest.
  const std::size_t authority_end = uri.find_first_of("/?#");
  if (uri.substr(0, authority_end) != origin.host) return std::nullopt;
  if (authority_end == std::string_view::npos) return std::string();
  uri.remove_prefix(authority_end);
  return std::string(uri.substr(0, uri.find_first_of("?#")));
}

const StoreEntry* AssetStore::find(std::string_view key) const {
  const auto& d = *data_;
  // Spare slots have an empty key, which no request can match.
  if (key.empty() || d.entries.empty() || d.displacements.empty()) return nullptr;
  // The hash sends an unknown key to some slot as well, so the key comparison at the end is what
  // tells a hit from a miss.
  const auto h = phf::hash(key, d.hash_seed);
  const auto& disp = d.displacements[phf::bucket(h, static_cast<std::uint32_t>(d.displacements.size()))];
  const auto& entry = d.entries[phf::slot(h, disp, static_cast<std::uint32_t>(d.entries.size()))];
  return entry.key == key ? &entry : nullptr;
}

// "/about/" tries "/about", "/about.html" and "/about/index.html" in that order, then settles for
// "/index.html". An empty path or "/" becomes "/index.html" at once.
std::string AssetStore::resolve(std::string_view request_path) const {
  std::string_view path = request_path;
  // One slash is dropped, and before decoding, so a trailing "%2F" is kept as part of the name.
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::string decoded = percent_decode(path);
  // A view into decoded, which must stay alive and unchanged while rel is used.
  std::string_view rel = decoded;
  if (rel.empty()) {
    rel = "index.html";
  } else if (rel.front() == '/') {
    rel.remove_prefix(1);
  }

  std::string key;
  key.append("/").append(rel);
  if (find(key)) return key;

  std::string candidate = key + ".html";
  log_fallback(key, candidate);
  if (find(candidate)) return candidate;

  std::string previous = std::move(candidate);
  candidate = key + "/index.html";
  log_fallback(previous, candidate);
  if (find(candidate)) return candidate;

  log_fallback(candidate, "/index.html");
  // Returned without a lookup; if the store lacks it, get finds no entry and returns nullopt.
  return "/index.html";
}

// The entry's range must lie within the shared table: begin 3 and count 2 select elements 3 and 4.
std::span<const CspHash> AssetStore::page_hashes(const StoreEntry& entry) const {
  return data_->page_hashes.subspan(entry.page_hash_begin, entry.page_hash_count);
}

bool decompress(const StoreEntry& entry, std::vector<unsigned char>& out) {
  out.resize(entry.raw_size);
  // In: the capacity of out. Out: the number of bytes written, which must equal raw_size, so a
  // stream that ends short is rejected too.
  std::size_t decoded = entry.raw_size;
  if (BrotliDecoderDecompress(entry.size, entry.data, &decoded, out.data()) != BROTLI_DECODER_RESULT_SUCCESS)
    return false;
  return decoded == entry.raw_size;
}

std::optional<Asset> AssetStore::get(std::string_view request_path) const {
  const std::string key = resolve(request_path);
  const StoreEntry* entry = find(key);
  if (!entry) return std::nullopt;
  Asset asset;
  asset.key = key;
  if (!decompress(*entry, asset.bytes)) {
    log::warning("Asset `" + key + "` could not be decompressed");
    return std::nullopt;
  }
  asset.mime = mime_type(key, asset.bytes);
  // Tested on the resolved key, not the requested path, so an unknown path answered with the boot
  // page still gets the policy.
  if (ends_with(key, ".html")) asset.csp = content_security_policy(*data_, page_hashes(*entry));
  return asset;
}

}  // namespace brennavox
