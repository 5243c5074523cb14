#include "allocator.h"

namespace brennavox::platform {

namespace {

constexpr std::string_view kThresholdName = "glibc.malloc.mmap_threshold";
// The library's own starting value: it only stops it from sliding.
constexpr std::string_view kThresholdBytes = "131072";

// Whether the colon-separated list of name=value settings names `name`.
bool names(std::string_view list, std::string_view name) {
  while (!list.empty()) {
    const std::size_t end = list.find(':');
    const std::string_view item = list.substr(0, end);
    if (item.substr(0, item.find('=')) == name) return true;
    if (end == std::string_view::npos) break;
    list.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

std::string engine_tunables(std::optional<std::string_view> inherited) {
  std::string threshold = std::string(kThresholdName) + "=" + std::string(kThresholdBytes);
  if (!inherited || inherited->empty()) return threshold;
  if (names(*inherited, kThresholdName)) return std::string(*inherited);
  return std::string(*inherited) + ":" + threshold;
}

}  // namespace brennavox::platform
