#pragma once

#include <span>
#include <string>
#include <string_view>

namespace brennavox {

// The type of a stored file: by extension first, by the leading bytes where the extension does not
// decide.
std::string mime_type(std::string_view key, std::span<const unsigned char> content);

}  // namespace brennavox
