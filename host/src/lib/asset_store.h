// The asset store: the client's files compiled into the executable, Brotli-compressed, indexed by a
// perfect hash generated at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/phf.h"

namespace brennavox {

enum class HashKind : std::uint8_t { Script, Style };

struct CspHash {
  HashKind kind;
  std::string_view source;  // "'sha256-…'"
};

struct StoreEntry {
  std::string_view key;
  const unsigned char* data;
  std::size_t size;      // compressed
  std::size_t raw_size;  // decompressed
  std::uint32_t page_hash_begin;
  std::uint32_t page_hash_count;
};

// What the builder generates for one store.
struct StoreData {
  std::uint64_t hash_seed;
  std::span<const phf::Displacement> displacements;
  std::span<const StoreEntry> entries;  // one per slot: a power of two, spare slots have empty keys
  std::size_t file_count;
  std::span<const std::string_view> global_script_hashes;
  std::span<const CspHash> page_hashes;
  // http(s)/ws(s) origins of the configured service endpoints that need listing in the policy.
  std::span<const std::string_view> service_origins;
  std::span<const std::string_view> script_origins;
  // The service's sign-in start page ("…/v1/auth/google"), the one navigation away from the app.
  std::string_view sign_in_url;
};

struct Asset {
  std::string key;
  std::vector<unsigned char> bytes;
  std::string mime;
  std::optional<std::string> csp;
};

class AssetStore {
 public:
  explicit AssetStore(const StoreData& data) : data_(&data) {}

  // Exact, case-sensitive lookup: one hash and one comparison.
  const StoreEntry* find(std::string_view key) const;

  // The key a requested path resolves to; always a stored key when "/index.html" is stored.
  std::string resolve(std::string_view request_path) const;

  // Resolve, decompress, type and (for HTML) attach the policy. nullopt only if the store is corrupt.
  std::optional<Asset> get(std::string_view request_path) const;

  std::span<const CspHash> page_hashes(const StoreEntry& entry) const;
  const StoreData& data() const { return *data_; }
  std::size_t size() const { return data_->file_count; }

 private:
  const StoreData* data_;
};

bool decompress(const StoreEntry& entry, std::vector<unsigned char>& out);

struct AppOrigin;

// The path of a request to the app origin, still percent-encoded (resolve() decodes it), without
// query or fragment; nullopt for a request to any other origin.
std::optional<std::string> request_path(std::string_view uri, const AppOrigin& origin);

}  // namespace brennavox
