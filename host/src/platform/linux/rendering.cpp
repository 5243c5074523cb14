/*
 * Decides whether pages can be composited on a GPU, from an environment override and the render
 * nodes found.
 */
#include "rendering.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <system_error>

namespace brennavox::platform {

namespace {

// The GL library's reading of a yes/no variable: these words say yes, anything else no.
bool says_yes(std::string_view value) {
  std::string word(value);
  // tolower needs a non-negative value, hence unsigned char. "TRUE" and "Yes" both count as yes.
  std::ranges::transform(word, word.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word == "1" || word == "true" || word == "y" || word == "yes";
}

}  // namespace

bool gpu_compositing_available(const std::filesystem::path& dri, std::optional<std::string_view> always_software) {
  if (always_software && says_yes(*always_software)) return false;
  // With an error code, a missing directory gives an empty loop and the answer false, not an
  // exception.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dri, error)) {
    if (!entry.path().filename().string().starts_with("renderD")) continue;
    if (::access(entry.path().c_str(), R_OK | W_OK) == 0) return true;
  }
  return false;
}

}  // namespace brennavox::platform
