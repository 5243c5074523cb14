#pragma once
// Running the media tools (sox, lame, ImageMagick) the service relies on.
#include <string>
#include <vector>

namespace bvx {

// Runs argv[0] (looked up in PATH) with its output discarded and waits for it: its exit status, or -1
// when it could not be started or did not exit normally.
int run_quietly(const std::vector<std::string>& argv);

}  // namespace bvx
