// The perfect-hash scheme shared by the store builder (host/tools) and the lookup at run time.
// Keys are split into buckets of about five; each bucket has one displacement pair chosen at build
// time so that every key of the table lands on its own slot.
#pragma once

#include <cstdint>
#include <string_view>

namespace brennavox::phf {

inline constexpr std::uint32_t kBucketSize = 5;

struct Hashes {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

constexpr std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

constexpr Hashes hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ mix(seed);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  const std::uint64_t a = mix(h ^ seed);
  const std::uint64_t b = mix(a ^ 0x9e3779b97f4a7c15ULL);
  return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a),
          static_cast<std::uint32_t>(b)};
}

constexpr std::uint32_t bucket_count(std::uint32_t keys) {
  return keys == 0 ? 0 : (keys + kBucketSize - 1) / kBucketSize;
}

constexpr std::uint32_t slot(const Hashes& h, const Displacement& d, std::uint32_t table_size) {
  return (d.d2 + h.f1 * d.d1 + h.f2) % table_size;
}

}  // namespace brennavox::phf
