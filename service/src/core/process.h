#pragma once
// Running the media tools (sox, lame, ImageMagick) the service relies on.
#include <string>
#include <vector>

namespace bvx {

// Runs argv[0] (looked up in PATH) with its output discarded and waits for it: its exit status, or -1
// when it could not be started or did not exit normally.
int run_quietly(const std::vector<std::string>& argv);

// Bounds for a tool working on a visitor's file: a file it writes may not grow past `output_bytes`
// and it may not spend more than `cpu_seconds` (either kills it). 0: no bound.
struct ToolLimits {
  unsigned long long output_bytes = 0;
  unsigned cpu_seconds = 0;
};

// Runs `first | second` (each looked up in PATH, stderr discarded, the second's stdout too) under
// `limits`; 0 when both exit 0, else -1.
int run_piped(const std::vector<std::string>& first, const std::vector<std::string>& second, const ToolLimits& limits);

}  // namespace bvx
