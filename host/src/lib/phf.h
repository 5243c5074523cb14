// The perfect-hash scheme shared by the store builder (host/tools) and the lookup at run time.
// Keys are split into buckets of about five; each bucket has one displacement pair chosen at build
// time so that every key of the table lands on its own slot.
#pragma once

#include <cstdint>
#include <cstring>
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

// Eight bytes at a time; keys are short paths, so the loop runs a handful of times. The last
// (partial) word is read as the final eight bytes of the key, overlapping the previous one, which
// avoids a variable-length copy.
inline Hashes hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = seed ^ (key.size() * 0x9e3779b97f4a7c15ULL);
  auto step = [&h](std::uint64_t w) {
    w *= 0x87c37b91114253d5ULL;
    w ^= w >> 31;
    h = (h ^ w) * 0x4cf5ad432745937fULL;
  };
  const char* p = key.data();
  const std::size_t n = key.size();
  if (n >= 8) {
    std::size_t i = 0;
    for (; i + 8 < n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      step(w);
    }
    std::uint64_t w;
    std::memcpy(&w, p + n - 8, 8);
    step(w);
  } else {
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < n; ++i) w |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    step(w);
  }
  const std::uint64_t a = mix(h);
  const std::uint64_t b = a * 0x9e3779b97f4a7c15ULL;
  return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b >> 32)};
}

// Maps a uniform 32-bit value onto [0, n) with a multiply instead of a division.
constexpr std::uint32_t reduce(std::uint32_t x, std::uint32_t n) {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(x) * n) >> 32);
}

constexpr std::uint32_t bucket_count(std::uint32_t keys) {
  return keys == 0 ? 0 : (keys + kBucketSize - 1) / kBucketSize;
}

// The slot table is a power of two at least as large as the key count, so a slot is a mask away;
// the spare slots hold no entry.
constexpr std::uint32_t table_size(std::uint32_t keys) {
  std::uint32_t size = 1;
  while (size < keys) size <<= 1;
  return size;
}

constexpr std::uint32_t bucket(const Hashes& h, std::uint32_t buckets) { return reduce(h.g, buckets); }

constexpr std::uint32_t slot(const Hashes& h, const Displacement& d, std::uint32_t table_size) {
  return (d.d2 + h.f1 * d.d1 + h.f2) & (table_size - 1);
}

}  // namespace brennavox::phf
