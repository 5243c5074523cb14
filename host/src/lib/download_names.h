// Where a download lands: the file name taken from what the page or the server suggests, kept
// inside the download folder and clear of the files already there.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace brennavox {

// The suggested name as a plain file name, valid on Linux and Windows alike: no path separators,
// control characters, leading dots or "..", none of : * ? " < > | (each becomes "_"), no trailing dots
// or blanks, no device name of Windows (CON, NUL, COM1… get a "_" in front), valid UTF-8, at most 255
// bytes (the extension kept); "download" when nothing is left.
std::string download_file_name(std::string_view suggested);

// dir/name, or dir/"name (n).ext" for the smallest n ≥ 1 for which `exists` is false.
std::string unique_download_path(std::string_view dir, std::string_view name,
                                 const std::function<bool(const std::string&)>& exists);

}  // namespace brennavox
