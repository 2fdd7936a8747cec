// Pages from end to end against ffmpeg: every page of every generated stream
// (the test-only writer's too), in both modes, must show the frame its run
// leaves, as ffmpeg decodes and converts that frame to RGB; a run that stops
// between the two fields of a frame must leave none.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "decode/converted_frame.h"
#include "host/settings.h"
#include "image/plugin_image.h"
#include "platform/win32.h"
#include "stream/bit_reader.h"
#include "test_streams.h"
#include "video/syntax.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

constexpr double kMinPagePsnr = 30.0;

struct StreamPicture {
  int32_t coding_type;
  int32_t temporal_reference;
  int32_t gop;
  int32_t display_index = 0;  // the frame's place in ffmpeg's output
  bool progressive_frame = true;
  int32_t picture_structure = kFramePicture;
  bool second_field = false;  // of a frame, as a decoder of the whole stream pairs fields
};

// Every picture before the first sequence end code within the first 4 MiB,
// in stream order, with its display position from the GOP and
// temporal_reference, which counts frames: both fields of one share it.
std::vector<StreamPicture> WalkPictures(const Bytes& file) {
  std::vector<StreamPicture> pictures;
  MemStreamSource source;
  uint32_t size =
      file.size() < kMaxStreamBytes ? static_cast<uint32_t>(file.size()) : kMaxStreamBytes;
  MemStreamReset(file.data(), size, &source);
  ReaderBegin(MemStreamOpen(&source));
  ProbeStreamKind(true);
  int32_t gop = 0;
  for (;;) {
    AlignToStartCode();
    uint32_t code = ReadBits32();
    if (code == kSequenceEndCode) break;
    if (code == kGroupStartCode) {
      ++gop;
    } else if (code == kPictureStartCode) {
      int32_t temporal_reference = static_cast<int32_t>(ReadBits(10));
      pictures.push_back({static_cast<int32_t>(ReadBits(3)), temporal_reference, gop});
    } else if (code == kExtensionStartCode && !pictures.empty() &&
               PeekBits(4) == kPictureCodingExtensionId) {
      // Picture coding extension: picture_structure 22 bits in, progressive_frame 32.
      SkipBits(4 + 16 + 2);
      pictures.back().picture_structure = static_cast<int32_t>(ReadBits(2));
      SkipBits(7 + 1);
      pictures.back().progressive_frame = ReadBits(1) != 0;
    }
  }
  MemStreamClose(CurrentReader->handle);

  // A frame picture ends any field waiting for its partner.
  bool awaiting_second_field = false;
  std::vector<int32_t> frames_in_gop(gop + 1, 0);
  for (StreamPicture& picture : pictures) {
    if (picture.picture_structure == kFramePicture) awaiting_second_field = false;
    picture.second_field = awaiting_second_field;
    if (!picture.second_field) ++frames_in_gop[picture.gop];
    if (picture.picture_structure != kFramePicture) awaiting_second_field = !awaiting_second_field;
  }
  std::vector<int32_t> gop_base(gop + 1, 0);
  for (int32_t g = 1; g <= gop; ++g) gop_base[g] = gop_base[g - 1] + frames_in_gop[g - 1];
  for (StreamPicture& picture : pictures)
    picture.display_index = gop_base[picture.gop] + picture.temporal_reference;
  return pictures;
}

// What a run from picture `start` of `length` leaves: the newest frame it
// decodes that is not a B-picture, and only when its last picture completed
// a frame. mispaired: the run starts at a second field, which it takes as a
// first field, so that it pairs fields of different frames.
struct RunResult {
  bool frame = false;
  int32_t output = 0;
  bool mispaired = false;
};

RunResult ExpectedRun(const std::vector<StreamPicture>& pictures, int32_t start, int32_t length) {
  RunResult result;
  result.output = start;
  result.mispaired = pictures[start - 1].second_field;
  bool in_second_field = false;
  auto decode = [&](int32_t n) {
    const StreamPicture& picture = pictures[n - 1];
    if (picture.picture_structure == kFramePicture) in_second_field = false;
    if (picture.coding_type != kBPicture) result.output = n;
    if (picture.picture_structure != kFramePicture) in_second_field = !in_second_field;
  };
  decode(start);
  int32_t decoded_after_start = 0;
  for (int32_t n = start + 1; n <= static_cast<int32_t>(pictures.size()); ++n) {
    // Past the bound only the second field of a pending frame is decoded.
    bool completes_frame = in_second_field && pictures[n - 1].picture_structure != kFramePicture;
    if (decoded_after_start > length && !completes_frame) break;
    decode(n);
    ++decoded_after_start;
  }
  result.frame = !in_second_field;
  return result;
}

struct StreamFormat {
  bool mpeg1 = false;
  int chroma_format = 1;            // 1 = 4:2:0, 2 = 4:2:2, 3 = 4:4:4
  double kr = 0.2125, kb = 0.0721;  // BT.709: an MPEG-2 pass starts from matrix 0
};

StreamFormat ProbeFormat(const fs::path& path) {
  std::string probed = test_streams::RunCommand(
      "ffprobe -v error -select_streams v:0 -show_entries stream=codec_name,pix_fmt,color_space "
      "-of csv=p=0 " +
      test_streams::ShellQuoted(path));
  StreamFormat format;
  format.mpeg1 = probed.find("mpeg1video") != std::string::npos;
  if (probed.find("422") != std::string::npos) format.chroma_format = 2;
  if (probed.find("444") != std::string::npos) format.chroma_format = 3;
  bool bt601 = format.mpeg1 || probed.find("smpte170m") != std::string::npos ||
               probed.find("bt470bg") != std::string::npos;
  if (bt601) format.kr = 0.299, format.kb = 0.114;
  if (probed.find("fcc") != std::string::npos) format.kr = 0.30, format.kb = 0.11;
  if (probed.find("smpte240m") != std::string::npos) format.kr = 0.212, format.kb = 0.087;
  return format;
}

Bytes FfmpegYuvFrames(const fs::path& path, const StreamFormat& format) {
  const char* pixel_format = format.chroma_format == 1   ? "yuv420p"
                             : format.chroma_format == 2 ? "yuv422p"
                                                         : "yuv444p";
  std::string out = test_streams::RunCommand(
      "ffmpeg -v error -threads 1 -i " + test_streams::ShellQuoted(path) +
      " -an -vsync passthrough -f rawvideo -pix_fmt " + pixel_format + " -");
  return Bytes(out.begin(), out.end());
}

// An independent, floating-point model of the conversion: chroma sampled
// bilinearly where the standards site it (per field for an interlaced
// frame), then the matrix with luma and chroma stretched to full range.
class ReferenceConversion {
 public:
  ReferenceConversion(const StreamFormat& format, int width, int height)
      : format_(format), width_(width), height_(height) {
    chroma_width_ = format.chroma_format == 3 ? width : (width + 1) / 2;
    chroma_height_ = format.chroma_format == 1 ? (height + 1) / 2 : height;
  }

  size_t FrameBytes() const {
    return static_cast<size_t>(width_) * height_ +
           2 * static_cast<size_t>(chroma_width_) * chroma_height_;
  }

  // Blue, green, red rows top-down.
  Bytes Convert(const uint8_t* yuv, bool progressive_frame) const {
    const uint8_t* luma = yuv;
    const uint8_t* cb = luma + static_cast<size_t>(width_) * height_;
    const uint8_t* cr = cb + static_cast<size_t>(chroma_width_) * chroma_height_;
    double kg = 1 - format_.kr - format_.kb;
    Bytes rgb;
    rgb.reserve(static_cast<size_t>(width_) * height_ * 3);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        double l = (luma[y * width_ + x] - 16) * 255.0 / 219.0;
        double u = (Chroma(cb, x, y, progressive_frame) - 128) * 255.0 / 224.0;
        double v = (Chroma(cr, x, y, progressive_frame) - 128) * 255.0 / 224.0;
        double red = l + 2 * (1 - format_.kr) * v;
        double blue = l + 2 * (1 - format_.kb) * u;
        double green = l - 2 * format_.kb * (1 - format_.kb) / kg * u -
                       2 * format_.kr * (1 - format_.kr) / kg * v;
        for (double c : {blue, green, red})
          rgb.push_back(static_cast<uint8_t>(std::lround(std::clamp(c, 0.0, 255.0))));
      }
    }
    return rgb;
  }

 private:
  double Sample(const uint8_t* plane, int column, int row) const {
    column = std::clamp(column, 0, chroma_width_ - 1);
    row = std::clamp(row, 0, chroma_height_ - 1);
    return plane[row * chroma_width_ + column];
  }

  // Linear interpolation along a row between chroma columns, at chroma position cx.
  double Row(const uint8_t* plane, double cx, int row) const {
    int left = static_cast<int>(std::floor(cx));
    double t = cx - left;
    return (1 - t) * Sample(plane, left, row) + t * Sample(plane, left + 1, row);
  }

  double Chroma(const uint8_t* plane, int x, int y, bool progressive_frame) const {
    double cx = x;
    if (format_.chroma_format != 3) cx = format_.mpeg1 ? (x - 0.5) / 2 : x / 2.0;
    if (format_.chroma_format != 1) return Row(plane, cx, y);
    if (progressive_frame) {
      double cy = (y - 0.5) / 2;
      int above = static_cast<int>(std::floor(cy));
      double t = cy - above;
      return (1 - t) * Row(plane, cx, above) + t * Row(plane, cx, above + 1);
    }
    // Within a field, chroma line j sits a quarter (top) or three quarters
    // (bottom) of a field line below field line 2j.
    int field = y % 2;
    double cy = (y / 2 - (field ? 0.75 : 0.25)) / 2;
    int above = static_cast<int>(std::floor(cy));
    double t = cy - above;
    int lines = chroma_height_ / 2;
    auto field_row = [&](int j) { return 2 * std::clamp(j, 0, lines - 1) + field; };
    return (1 - t) * Row(plane, cx, field_row(above)) + t * Row(plane, cx, field_row(above + 1));
  }

  StreamFormat format_;
  int width_, height_, chroma_width_, chroma_height_;
};

double PagePsnr(const uint8_t* bitmap, const Bytes& expected, int width, int height) {
  int32_t stride = BitmapStride(width);
  double squared = 0;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = bitmap + 40 + static_cast<size_t>(height - 1 - y) * stride;
    const uint8_t* want = expected.data() + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width * 3; ++x) {
      double d = double(row[x]) - double(want[x]);
      squared += d * d;
    }
  }
  double mse = squared / (double(width) * height * 3);
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The test-only writer's streams, beside the others (tests/streamgen).
std::vector<fs::path> GeneratedStreams() {
  std::vector<fs::path> streams;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(TOVRIK_STREAM_DIR) / "generated", error))
    if (entry.path().extension() == ".m2v") streams.push_back(entry.path());
  std::sort(streams.begin(), streams.end());
  return streams;
}

TEST(PageOracleTest, EveryPageShowsTheFrameItsRunLeaves) {
  std::vector<fs::path> streams = test_streams::All();
  if (streams.empty()) GTEST_SKIP() << "no streams in " << TOVRIK_STREAM_DIR;
  std::vector<fs::path> generated = GeneratedStreams();
  streams.insert(streams.end(), generated.begin(), generated.end());
  std::printf("%-40s %6s %6s %9s %12s %9s\n", "stream", "mode", "pages", "min dB", "best other",
              "no frame");
  for (const fs::path& path : streams) {
    // A damaged stream loses a picture here that ffmpeg decodes from what is
    // left of it, so their frames do not pair up.
    if (path.filename().string().rfind("damaged-", 0) == 0) continue;
    Bytes file = test_streams::ReadFile(path);
    std::vector<StreamPicture> pictures = WalkPictures(file);
    StreamFormat format = ProbeFormat(path);
    std::string name = path.string();
    ImageSource source = {0, name.c_str(), file.data(), static_cast<uint32_t>(file.size()), nullptr,
                          0};
    Bytes frames;
    for (int32_t animate : {0, 1}) {
      Settings = kDefaultSettings;
      Settings.Animate = animate;
      MpegImage* image = CreateMpegImage(&source);
      ASSERT_NE(image, nullptr) << path;
      int32_t width = image->width, height = image->height;
      ReferenceConversion reference(format, width, height);
      if (frames.empty()) frames = FfmpegYuvFrames(path, format);
      int32_t frame_count = static_cast<int32_t>(frames.size() / reference.FrameBytes());
      std::map<int32_t, Bytes> converted;
      auto expected_page = [&](int32_t display) -> const Bytes& {
        auto known = converted.find(display);
        if (known != converted.end()) return known->second;
        bool progressive = true;
        for (const StreamPicture& picture : pictures)
          if (picture.display_index == display) progressive = picture.progressive_frame;
        return converted[display] =
                   reference.Convert(frames.data() + display * reference.FrameBytes(), progressive);
      };
      ImageInfo info = {};
      image->GetImageInfo(&info);
      double worst = 99.0, best_other = 0.0;
      int32_t no_frame = 0;
      for (int32_t page = 0; page < info.page_count; ++page) {
        PageDecodeParams params = {0, page};
        PageDecodeResult result = {};
        int32_t status = image->PageDecode(&params, &result);
        int32_t start = 0, length = 0;
        ASSERT_TRUE(ChooseRunStart(image->iframes, PageTargetPicture(page, image->picture_count),
                                   &start, &length));
        RunResult run = ExpectedRun(pictures, start, length);
        if (!run.frame) {
          // The sequence ended after the first field of a frame: never half a frame.
          EXPECT_EQ(status, VSK_ERR_FAILED) << path << " page " << page;
          if (status == VSK_OK) GlobalFree(result.bitmap);
          ++no_frame;
          continue;
        }
        ASSERT_EQ(status, VSK_OK) << path << " page " << page;
        // The index never starts a run on a second field, whose pairing with
        // the next frame's first field would show no frame of the stream.
        EXPECT_FALSE(run.mispaired) << path << " page " << page;
        int32_t display = pictures[run.output - 1].display_index;
        ASSERT_LT(display, frame_count) << path;
        const uint8_t* bitmap = static_cast<const uint8_t*>(GlobalLock(result.bitmap));
        double psnr = PagePsnr(bitmap, expected_page(display), width, height);
        EXPECT_GE(psnr, kMinPagePsnr) << path << " page " << page << " frame " << display;
        // The frames beside it must match worse, or the page may show a neighbour.
        for (int32_t other : {display - 1, display + 1}) {
          if (other < 0 || other >= frame_count) continue;
          double other_psnr = PagePsnr(bitmap, expected_page(other), width, height);
          EXPECT_LE(other_psnr, psnr) << path << " page " << page << " frame " << other;
          best_other = std::max(best_other, other_psnr);
        }
        GlobalFree(result.bitmap);
        worst = std::min(worst, psnr);
      }
      bool compared = no_frame < info.page_count;
      auto decibels = [compared](double value) {
        char text[16] = "-";
        if (compared) std::snprintf(text, sizeof text, "%.2f", value);
        return std::string(text);
      };
      std::printf("%-40s %6s %6d %9s %12s %9d\n", path.filename().c_str(),
                  animate ? "anim" : "still", info.page_count, decibels(worst).c_str(),
                  decibels(best_other).c_str(), no_frame);
      delete image;
    }
  }
}

}  // namespace
