// Lookup cost of the embedded store's perfect hash against std::unordered_map over the same keys,
// measured side by side in one run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/asset_store.h"
#include "lib/generated.h"

namespace {

// Both lookups are timed through the same template with the same probe strings, so the loop around
// them costs each side the same. main takes the store's keys as hits, derives the misses from
// them, and runs each set through AssetStore::find and the map. The map holds only views and
// pointers into the store's data, so the store has to outlive it.
template <class F>
double ns_per_lookup(const std::vector<std::string>& probes, int rounds, F&& lookup) {
  std::size_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const auto& p : probes) sink += lookup(p) != nullptr;
  const auto end = std::chrono::steady_clock::now();
  if (sink == 42) std::puts("");  // keep the loop alive
  return std::chrono::duration<double, std::nano>(end - start).count() / (double(rounds) * probes.size());
}

}  // namespace

int main() {
  const brennavox::AssetStore store(brennavox::generated::client_store());
  std::unordered_map<std::string_view, const brennavox::StoreEntry*> map;
  std::vector<std::string> hits, misses;
  for (const auto& e : store.data().entries) {
    if (e.key.empty()) continue;  // spare slot
    map.emplace(e.key, &e);
    hits.emplace_back(e.key);
    misses.push_back(std::string(e.key) + ".html");
  }
  std::mt19937 rng(7);
  std::shuffle(hits.begin(), hits.end(), rng);
  // Keeps one timing near four million lookups whatever the number of keys: 500 keys give 8000
  // rounds, and a set larger than four million still gets one.
  const int rounds = std::max(1, 4'000'000 / int(hits.size()));

  std::printf("store lookup over %zu keys (%d rounds, median of 5)\n", hits.size(), rounds);
  for (const auto* set : {&hits, &misses}) {
    std::vector<double> phf, umap;
    // The two lookups take turns, so a slow spell of the machine tends to touch both; index 2 of
    // the five sorted times is the median.
    for (int i = 0; i < 5; ++i) {
      phf.push_back(ns_per_lookup(*set, rounds, [&](const std::string& k) { return store.find(k); }));
      umap.push_back(ns_per_lookup(*set, rounds, [&](const std::string& k) -> const brennavox::StoreEntry* {
        auto it = map.find(k);
        return it == map.end() ? nullptr : it->second;
      }));
    }
    std::sort(phf.begin(), phf.end());
    std::sort(umap.begin(), umap.end());
    std::printf("  %-6s perfect hash %6.1f ns   unordered_map %6.1f ns   ratio %.2f\n",
                set == &hits ? "hits" : "misses", phf[2], umap[2], phf[2] / umap[2]);
  }
}
