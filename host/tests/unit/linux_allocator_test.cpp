#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/allocator.h"

using brennavox::platform::engine_tunables;

TEST(EngineTunables, AddsAFixedThresholdAndKeepsWhatTheUserSet) {
  const struct {
    std::optional<std::string_view> inherited;
    std::string expected;
  } cases[] = {
      {std::nullopt, "glibc.malloc.mmap_threshold=131072"},
      {"", "glibc.malloc.mmap_threshold=131072"},
      {"glibc.malloc.tcache_count=7", "glibc.malloc.tcache_count=7:glibc.malloc.mmap_threshold=131072"},
      // A name that only begins like the threshold's is another setting.
      {"glibc.malloc.mmap_threshold_max=1", "glibc.malloc.mmap_threshold_max=1:glibc.malloc.mmap_threshold=131072"},
      // The user's own threshold wins, wherever it stands in the list.
      {"glibc.malloc.mmap_threshold=65536", "glibc.malloc.mmap_threshold=65536"},
      {"glibc.malloc.check=0:glibc.malloc.mmap_threshold=4096:glibc.malloc.tcache_count=7",
       "glibc.malloc.check=0:glibc.malloc.mmap_threshold=4096:glibc.malloc.tcache_count=7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine_tunables(c.inherited), c.expected) << (c.inherited ? *c.inherited : "(unset)");
}
