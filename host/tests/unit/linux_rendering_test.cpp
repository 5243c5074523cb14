#include <gtest/gtest.h>
#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/rendering.h"

using brennavox::platform::gpu_compositing_available;
namespace fs = std::filesystem;

namespace {

// A folder standing in for /dev/dri, with a by-path folder as there is one and the given devices.
class DriFolder {
 public:
  explicit DriFolder(const std::vector<std::string>& devices) {
    std::string name = (fs::temp_directory_path() / "brennavox-dri.XXXXXX").string();
    path_ = ::mkdtemp(name.data());
    fs::create_directory(path_ / "by-path");
    for (const auto& device : devices) std::ofstream(path_ / device).put('\0');
  }
  ~DriFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

}  // namespace

TEST(GpuCompositing, NeedsARenderNodeAndNoSoftwareRendering) {
  const struct {
    std::vector<std::string> devices;
    std::optional<std::string_view> always_software;
    bool expected;
  } cases[] = {
      {{"card0", "renderD128"}, std::nullopt, true},
      {{"renderD129"}, "0", true},
      {{"renderD128"}, "no", true},
      // A display controller alone (a card without a render node) has no GPU to render with.
      {{"card0"}, std::nullopt, false},
      {{}, std::nullopt, false},
      // The GL library told to render in software, in any of the spellings it reads as yes.
      {{"renderD128"}, "1", false},
      {{"renderD128"}, "true", false},
      {{"renderD128"}, "YES", false},
  };
  for (const auto& c : cases) {
    DriFolder dri(c.devices);
    std::string devices;
    for (const auto& d : c.devices) devices += d + " ";
    EXPECT_EQ(gpu_compositing_available(dri.path(), c.always_software), c.expected)
        << "devices: " << devices << "LIBGL_ALWAYS_SOFTWARE=" << c.always_software.value_or("(unset)");
  }
}

TEST(GpuCompositing, NoDeviceFolderMeansNoGpu) {
  EXPECT_FALSE(gpu_compositing_available("/nonexistent/brennavox/dri", std::nullopt));
}
