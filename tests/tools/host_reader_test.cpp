// The host's reader of MPEG streams and the plug-in, side by side on every
// generated stream: the same picture size and the same pictures, counted as
// the plug-in counts them (within its first 4 MiB; in animation mode it
// stops one past the most pages it may show).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "format/mpeg_constants.h"
#include "host/settings.h"
#include "image/plugin_image.h"
#include "stream_scan.h"

namespace {

int32_t AllThere(uintptr_t held, uint32_t /*wanted*/, uint32_t* available) {
  *available = static_cast<uint32_t>(held);
  return 0;
}

TEST(HostReader, AgreesWithThePluginOnEveryGeneratedStream) {
  const PlugInSettings saved = Settings;
  Settings = kDefaultSettings;
  Settings.Animate = 1;  // the plug-in counts pictures in animation mode
  Settings.animate_pos = kAnimatePosRange.high;
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TOVRIK_STREAM_DIR)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.front() == '.' || name.size() < 4 ||
        name.compare(name.size() - 4, 4, ".log") == 0) {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    bytes.resize(std::min(bytes.size(), static_cast<size_t>(kMaxStreamBytes)));
    const std::string path = entry.path().string();
    const ImageSource source = {0,
                                path.c_str(),
                                bytes.data(),
                                static_cast<uint32_t>(bytes.size()),
                                AllThere,
                                static_cast<uintptr_t>(bytes.size())};
    MpegImage image(source);
    ImageInfo info = {};
    if (image.GetImageInfo(&info) != 0) continue;  // a stream the plug-in does not show
    const StreamFacts facts = ScanStream(bytes.data(), bytes.size());
    EXPECT_EQ(facts.width, info.width) << name;
    EXPECT_EQ(facts.height, info.height) << name;
    const auto counted = static_cast<int32_t>(facts.pictures.size());
    EXPECT_EQ(std::min(counted, Settings.animate_pos + 1), image.picture_count) << name;
    ++compared;
  }
  Settings = saved;
  EXPECT_GT(compared, 0) << "no stream in " << TOVRIK_STREAM_DIR;
}

}  // namespace
