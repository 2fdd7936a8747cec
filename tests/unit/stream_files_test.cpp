// The stream layer and the image info on the streams made by ffmpeg and
// mpeg2enc, against what ffmpeg's own tools say of the same files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/settings.h"
#include "image/plugin_image.h"
#include "stream/bit_reader.h"
#include "stream/mem_stream.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

std::vector<fs::path> Streams() {
  std::vector<fs::path> streams;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(TOVRIK_STREAM_DIR, error)) {
    std::string extension = entry.path().extension().string();
    if (extension == ".m1v" || extension == ".m2v" || extension == ".mpg" || extension == ".vob")
      streams.push_back(entry.path());
  }
  std::sort(streams.begin(), streams.end());
  return streams;
}

bool IsSystemStream(const fs::path& path) {
  return path.extension() == ".mpg" || path.extension() == ".vob";
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  pclose(pipe);
  return output;
}

struct Probed {
  int width = 0, height = 0, pictures = 0;
};

Probed FfprobeVideo(const fs::path& path) {
  Probed probed;
  std::string line = RunCommand("ffprobe -v error -select_streams v:0 -count_packets -show_entries "
                         "stream=width,height,nb_read_packets -of csv=p=0 '" +
                         path.string() + "'");
  std::sscanf(line.c_str(), "%d,%d,%d", &probed.width, &probed.height, &probed.pictures);
  return probed;
}

// Pictures the plug-in can reach: before the first sequence end code and
// within the first 4 MiB (the streams' README gives these).
const std::map<std::string, int> kReachablePictures = {
    {"mpeg2-two-sequences.m2v", 30},
    {"mpeg2-big-720x576.vob", 24},
};

class StreamFilesTest : public testing::Test {
 protected:
  void SetUp() override {
    streams = Streams();
    if (streams.empty()) GTEST_SKIP() << "no streams in " << TOVRIK_STREAM_DIR;
    Settings = kDefaultSettings;
  }
  std::vector<fs::path> streams;
};

TEST_F(StreamFilesTest, ReaderDeliversExactlyTheVideoThatFfmpegExtracts) {
  fs::path scratch = fs::temp_directory_path() / ("tovrik-es-" + std::to_string(getpid()));
  int checked = 0;
  for (const fs::path& path : streams) {
    if (!IsSystemStream(path)) continue;
    Bytes file = ReadFile(path);
    RunCommand("ffmpeg -v error -y -i '" + path.string() + "' -map 0:v -c copy -f mpeg2video '" +
        scratch.string() + "'");
    Bytes expected = ReadFile(scratch);
    ASSERT_FALSE(expected.empty()) << path;

    MemStreamSource source;
    MemStreamReset(file.data(), static_cast<uint32_t>(file.size()), &source);
    ReaderBegin(MemStreamOpen(&source));
    ProbeStreamKind(true);
    ASSERT_EQ(DemuxActive, 1) << path;
    Bytes delivered(expected.size());
    for (uint8_t& byte : delivered) byte = static_cast<uint8_t>(ReadBits(8));
    EXPECT_EQ(delivered, expected) << path;
    AlignToStartCode();
    EXPECT_EQ(ReadBits32(), 0x000001B7u) << path;
    MemStreamClose(CurrentReader->handle);
    ++checked;
  }
  fs::remove(scratch);
  EXPECT_GT(checked, 0);
}

TEST_F(StreamFilesTest, SizeAndPageCountsAgreeWithFfprobe) {
  for (const fs::path& path : streams) {
    Bytes file = ReadFile(path);
    Probed probed = FfprobeVideo(path);
    ASSERT_GT(probed.width, 0) << path;
    auto reachable = kReachablePictures.find(path.filename().string());
    int pictures = reachable != kReachablePictures.end() ? reachable->second : probed.pictures;
    std::string name = path.string();
    ImageSource source = {0, name.c_str(), file.data(), static_cast<uint32_t>(file.size()),
                          nullptr, 0};
    for (int32_t animate : {0, 1}) {
      Settings.Animate = animate;
      MpegImage image(source);
      ImageInfo info = {};
      ASSERT_EQ(image.GetImageInfo(&info), VSK_OK) << path;
      EXPECT_EQ(info.width, probed.width) << path;
      EXPECT_EQ(info.height, probed.height) << path;
      EXPECT_EQ(DemuxActive, IsSystemStream(path) ? 1 : 0) << path;
      int expected_pages = animate ? std::min(pictures, 42) : 1;
      EXPECT_EQ(info.page_count, expected_pages) << path << " animate " << animate;
    }
  }
}

}  // namespace
