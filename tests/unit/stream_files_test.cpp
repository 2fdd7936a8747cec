// The stream layer and the image info on the streams made by ffmpeg and
// mpeg2enc, against what ffmpeg's own tools say of the same files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "decode/converted_frame.h"
#include "host/settings.h"
#include "image/plugin_image.h"
#include "platform/win32.h"
#include "stream/bit_reader.h"
#include "stream/mem_stream.h"
#include "test_streams.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test_streams::IsSystemStream;
using test_streams::IsTransportStream;
using test_streams::ReadFile;
using test_streams::RunCommand;
using test_streams::ShellQuoted;

struct Probed {
  int width = 0, height = 0, pictures = 0;
};

Probed FfprobeVideo(const fs::path& path) {
  Probed probed;
  std::string line = RunCommand(
      "ffprobe -v error -select_streams v:0 -count_packets -show_entries "
      "stream=width,height,nb_read_packets -of csv=p=0 " +
      ShellQuoted(path));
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
    streams = test_streams::All();
    if (streams.empty()) GTEST_SKIP() << "no streams in " << TOVRIK_STREAM_DIR;
    Settings = kDefaultSettings;
  }
  std::vector<fs::path> streams;
};

int32_t DemuxKind(const fs::path& path) {
  if (IsTransportStream(path)) return kDemuxTransport;
  return IsSystemStream(path) ? kDemuxSystem : 0;
}

// A pass over a multiplexed file delivers exactly `expected`, then sequence
// end codes.
void ExpectDeliveredVideo(const Bytes& file, const Bytes& expected, int32_t kind) {
  MemStreamSource source;
  MemStreamReset(file.data(), static_cast<uint32_t>(file.size()), &source);
  ReaderBegin(MemStreamOpen(&source));
  ProbeStreamKind(true);
  EXPECT_EQ(DemuxActive, kind);
  Bytes delivered(expected.size());
  for (uint8_t& byte : delivered) byte = static_cast<uint8_t>(ReadBits(8));
  EXPECT_TRUE(delivered == expected);
  AlignToStartCode();
  EXPECT_EQ(ReadBits32(), 0x000001B7u);
  MemStreamClose(CurrentReader->handle);
}

// The 188-byte transport stream less what the demultiplexer drops after a
// continuity error: the video PID's packets from the gap to its next unit
// start. ffmpeg keeps a broken unit's rest, so it is compared on this.
Bytes WithoutBrokenUnits(const Bytes& file) {
  constexpr size_t kPacket = 188;
  Bytes kept;
  int video_pid = -1, last = -1;
  bool dropping = false;
  for (size_t at = 0; at + kPacket <= file.size(); at += kPacket) {
    const uint8_t* packet = &file[at];
    int pid = ((packet[1] & 0x1F) << 8) | packet[2];
    bool unit_start = (packet[1] & 0x40) != 0;
    size_t payload = 4 + ((packet[3] & 0x20) ? 1 + packet[4] : 0);
    if (video_pid < 0 && unit_start && payload + 4 <= kPacket && packet[payload] == 0 &&
        packet[payload + 1] == 0 && packet[payload + 2] == 1 &&
        (packet[payload + 3] & 0xF0) == 0xE0)
      video_pid = pid;
    if (pid == video_pid && (packet[3] & 0x10)) {
      int continuity = packet[3] & 0x0F;
      if (last >= 0 && continuity != ((last + 1) & 0x0F)) dropping = true;
      last = continuity;
      if (unit_start) dropping = false;
      if (dropping) continue;
    }
    kept.insert(kept.end(), packet, packet + kPacket);
  }
  return kept;
}

// ffmpeg's own extraction of the first video stream.
Bytes FfmpegVideo(const fs::path& path, const fs::path& scratch) {
  RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuoted(path) +
             " -map 0:v:0 -c copy -f mpeg2video " + ShellQuoted(scratch));
  return ReadFile(scratch);
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

TEST_F(StreamFilesTest, ReaderDeliversExactlyTheVideoThatFfmpegExtracts) {
  std::string stem = "tovrik-es-" + std::to_string(getpid());
  fs::path scratch = fs::temp_directory_path() / (stem + ".m2v");
  fs::path reference = fs::temp_directory_path() / (stem + ".ts");
  int checked = 0;
  for (const fs::path& path : streams) {
    int32_t kind = DemuxKind(path);
    if (kind == 0) continue;
    Bytes file = ReadFile(path);
    fs::path compared = path;
    if (path.extension() == ".ts") {
      WriteFile(reference, WithoutBrokenUnits(file));
      compared = reference;
    }
    Bytes expected = FfmpegVideo(compared, scratch);
    ASSERT_FALSE(expected.empty()) << path;
    SCOPED_TRACE(path.string());
    ExpectDeliveredVideo(file, expected, kind);
    ++checked;
  }
  fs::remove(scratch);
  fs::remove(reference);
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
    ImageSource source = {0, name.c_str(), file.data(), static_cast<uint32_t>(file.size()), nullptr,
                          0};
    for (int32_t animate : {0, 1}) {
      Settings.Animate = animate;
      MpegImage image(source);
      ImageInfo info = {};
      ASSERT_EQ(image.GetImageInfo(&info), VSK_OK) << path;
      EXPECT_EQ(info.width, probed.width) << path;
      EXPECT_EQ(info.height, probed.height) << path;
      EXPECT_EQ(DemuxActive, DemuxKind(path)) << path;
      int expected_pages = animate ? std::min(pictures, 42) : 1;
      EXPECT_EQ(info.page_count, expected_pages) << path << " animate " << animate;
    }
  }
}

// What the index pass of a page decode counts in the data.
int32_t IndexedPictures(const Bytes& data) {
  ImageSource source = {0, "cut.mpg", data.data(), static_cast<uint32_t>(data.size()), nullptr, 0};
  MpegImage image(source);
  int32_t handle = MemStreamOpen(&image.stream_source);
  ReaderBegin(handle);
  ProbeStreamKind(true);
  while (image.IndexNextPicture() != 0) {
  }
  MemStreamClose(handle);
  return image.picture_count;
}

int PictureStartCodes(const Bytes& bytes) {
  int count = 0;
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    count += bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == 0;
  return count;
}

// A stream cut inside a video packet: the reader delivers what payload the
// data holds, as ffmpeg does, and the padding after the data must not make
// up a picture start code, whatever the length of the cut.
TEST_F(StreamFilesTest, CutSystemStreamsGiveTheVideoTheyHold) {
  std::string stem = "tovrik-cut-" + std::to_string(getpid());
  fs::path cut_path = fs::temp_directory_path() / (stem + ".mpg");
  fs::path video_path = fs::temp_directory_path() / (stem + ".m2v");
  int checked = 0;
  for (const fs::path& path : streams) {
    if (!IsSystemStream(path)) continue;
    Bytes file = ReadFile(path);
    size_t window = std::min<size_t>(file.size(), kMaxStreamBytes);
    const size_t lengths[] = {window / 4 / 4 * 4 + 1, window / 2 / 4 * 4 + 1,
                              window / 2 / 4 * 4 + 2, window * 3 / 4 / 4 * 4 + 1};
    for (size_t length : lengths) {
      Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      std::ofstream(cut_path, std::ios::binary)
          .write(reinterpret_cast<const char*>(cut.data()), static_cast<std::streamsize>(length));
      RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuoted(cut_path) +
                 " -map 0:v -c copy -f mpeg2video " + ShellQuoted(video_path));
      Bytes video = ReadFile(video_path);
      SCOPED_TRACE(path.string() + " cut at " + std::to_string(length));
      ASSERT_FALSE(video.empty());
      EXPECT_EQ(IndexedPictures(cut), PictureStartCodes(video));
      ExpectDeliveredVideo(cut, video, kDemuxSystem);
      ++checked;
    }
  }
  fs::remove(cut_path);
  fs::remove(video_path);
  EXPECT_GT(checked, 0);
}

struct Page {
  int32_t status = 0;
  Bytes bitmap;
};

Page DecodePage(MpegImage* image, int32_t page) {
  PageDecodeParams params = {0, page};
  PageDecodeResult result = {};
  Page decoded;
  decoded.status = image->PageDecode(&params, &result);
  if (decoded.status != VSK_OK) return decoded;
  const auto* bytes = static_cast<const uint8_t*>(GlobalLock(result.bitmap));
  BitmapInfoHeader header;
  std::memcpy(&header, bytes, sizeof header);
  size_t size = sizeof header + static_cast<size_t>(BitmapStride(header.biWidth)) * header.biHeight;
  decoded.bitmap.assign(bytes, bytes + size);
  GlobalFree(result.bitmap);
  return decoded;
}

// Junk in front of a system stream, start codes among it, and a name that
// lets the data in: every pass reads the stream from its first pack, so the
// image shows what it shows without the junk.
TEST_F(StreamFilesTest, JunkInFrontOfASystemStreamChangesNothing) {
  const Bytes junk = {'J', 'U', 'N', 'K', 0, 0, 1, 0x00, 0x12, 0, 0, 1, 0xC0, 0xFF, 0xFF, 0x34};
  const uint8_t kSequenceHeader[4] = {0x00, 0x00, 0x01, 0xB3};
  int checked = 0;
  for (const fs::path& path : streams) {
    Bytes file = ReadFile(path);
    if (!IsSystemStream(path) || file.size() > 1000000) continue;
    SCOPED_TRACE(path.string());
    // The name lets the data in only when a sequence header lies on a 4-byte
    // boundary.
    size_t header =
        std::search(file.begin(), file.end(), kSequenceHeader, kSequenceHeader + 4) - file.begin();
    Bytes with_junk = junk;
    with_junk.resize(junk.size() + (4 - (junk.size() + header) % 4) % 4, 0x55);
    with_junk.insert(with_junk.end(), file.begin(), file.end());
    ImageSource clean_source = {
        0, "clean.mpg", file.data(), static_cast<uint32_t>(file.size()), nullptr, 0};
    ImageSource junk_source = {
        0, "junk.mpg", with_junk.data(), static_cast<uint32_t>(with_junk.size()), nullptr, 0};
    for (int32_t animate : {0, 1}) {
      Settings.Animate = animate;
      MpegImage clean(clean_source);
      ImageInfo clean_info = {};
      ASSERT_EQ(clean.GetImageInfo(&clean_info), VSK_OK);
      MpegImage junky(junk_source);
      ImageInfo junk_info = {};
      ASSERT_EQ(junky.GetImageInfo(&junk_info), VSK_OK);
      EXPECT_EQ(DemuxActive, 1);
      EXPECT_EQ(junk_info.width, clean_info.width);
      EXPECT_EQ(junk_info.height, clean_info.height);
      EXPECT_EQ(junk_info.page_count, clean_info.page_count) << "animate " << animate;
      for (int32_t page : {0, clean_info.page_count - 1}) {
        Page want = DecodePage(&clean, page);
        Page got = DecodePage(&junky, page);
        ASSERT_EQ(want.status, VSK_OK) << "page " << page;
        EXPECT_EQ(got.status, VSK_OK) << "page " << page;
        EXPECT_TRUE(got.bitmap == want.bitmap) << "page " << page << " animate " << animate;
      }
      EXPECT_EQ(junky.picture_count, clean.picture_count);
    }
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

// Only H.264 video in the transport stream: nothing the plug-in can show.
TEST_F(StreamFilesTest, TransportStreamWithH264VideoOnlyIsRefused) {
  fs::path path = fs::path(TOVRIK_STREAM_DIR) / "h264-ts-352x288.m2t";
  if (!fs::exists(path)) GTEST_SKIP() << "ffmpeg made no H.264 stream";
  Bytes file = ReadFile(path);
  ImageSource source = {0, "h264.mpg", file.data(), static_cast<uint32_t>(file.size()), nullptr, 0};
  for (int32_t animate : {0, 1}) {
    Settings.Animate = animate;
    MpegImage image(source);
    ImageInfo info = {};
    EXPECT_EQ(image.GetImageInfo(&info), VSK_ERR_FORMAT) << "animate " << animate;
  }
}

}  // namespace
