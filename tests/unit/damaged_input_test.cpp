// Damaged and cut-short streams through the exports: every page shows only
// what this image's decode wrote, whatever bytes the allocator handed out, so
// the same input gives the same bitmaps when every fresh block starts as 0x00
// and when it starts as 0xFF.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "decoded_page.h"
#include "host/plugin.h"
#include "host/settings.h"
#include "image/plugin_image.h"
#include "platform/posix/test_hooks.h"
#include "platform/win32.h"
#include "test_streams.h"
#include "video/syntax.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using Page = DecodedPage;

class DamagedInputTest : public testing::Test {
 protected:
  void SetUp() override {
    HostInfo host = {};
    std::strncpy(host.host_company, "DamagedInputTest", sizeof host.host_company - 1);
    std::strncpy(host.host_product, "Pages", sizeof host.host_product - 1);
    ASSERT_EQ(VSK_Init(&host), VSK_OK);
  }
  void TearDown() override {
    FillFreshGlobalBlocks(-1);
    Settings = kDefaultSettings;
  }

  // Every page of the data in still-frame or animation mode, with every
  // fresh global-memory block filled with `fill`; empty when it does not open.
  static std::vector<Page> Pages(const Bytes& data, bool animate, int32_t fill,
                                 const char* name = "damaged.mpg") {
    Settings = kDefaultSettings;
    Settings.Animate = animate ? 1 : 0;
    FillFreshGlobalBlocks(fill);
    std::vector<Page> pages;
    ImageSource source = {0, name, data.data(), static_cast<uint32_t>(data.size()), nullptr, 0};
    ImageHandle image = nullptr;
    if (VSK_OpenImage(&source, &image) != VSK_OK) return pages;
    ImageInfo info = {};
    if (VSK_GetImageInfo(image, &info) == VSK_OK) {
      for (int32_t n = 0; n < info.page_count; ++n) {
        Page page = DecodeImagePage(image, n);
        pages.push_back(page);
      }
    }
    VSK_CloseImage(image);
    FillFreshGlobalBlocks(-1);
    return pages;
  }

  // Decodes the data's pages under fills 0x00 and 0xFF: the same statuses and
  // bitmaps, each a page or a failure. Answers the count of pages decoded.
  static int32_t ExpectTheSamePagesUnderBothFills(const Bytes& data, bool animate) {
    std::vector<Page> zeros = Pages(data, animate, 0x00);
    std::vector<Page> ones = Pages(data, animate, 0xFF);
    EXPECT_EQ(zeros.size(), ones.size());
    int32_t decoded = 0;
    for (size_t n = 0; n < zeros.size() && n < ones.size(); ++n) {
      EXPECT_TRUE(zeros[n] == ones[n])
          << "page " << n << ": status " << zeros[n].status << " and " << ones[n].status;
      EXPECT_TRUE(zeros[n].status == VSK_OK || zeros[n].status == VSK_ERR_FAILED)
          << "page " << n << ": status " << zeros[n].status;
      if (zeros[n].status == VSK_OK) ++decoded;
    }
    return decoded;
  }
};

void Append(Bytes* bytes, std::initializer_list<uint8_t> more) {
  bytes->insert(bytes->end(), more);
}

// A program stream that ends inside its first picture header, before any slice.
Bytes ProgramStreamWithoutASlice() {
  Bytes bytes;
  // Pack header (SCR 0, stuffing 0) and a system header for one video and one audio stream.
  Append(&bytes,
         {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8});
  Append(&bytes, {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0C, 0x80, 0xC4, 0xE1, 0x04, 0xE1, 0xFF, 0xE0,
                  0xE0, 0xE8, 0xC0, 0xC0, 0x20});
  // A video packet with a PTS, its payload cut short.
  Append(&bytes,
         {0x00, 0x00, 0x01, 0xE0, 0x00, 0x22, 0x81, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01});
  // Sequence header 352x240 at 29.97 frames/s, GOP header, six bytes of an I-picture header.
  Append(&bytes, {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x14, 0xFF, 0xFF, 0xE0, 0x18});
  Append(&bytes, {0x00, 0x00, 0x01, 0xB8, 0x00, 0x08, 0x00, 0x40});
  Append(&bytes, {0x00, 0x00, 0x01, 0x00, 0x00, 0x08});
  return bytes;
}

TEST_F(DamagedInputTest, PictureWithoutASliceGivesNoPage) {
  const Bytes data = ProgramStreamWithoutASlice();
  ASSERT_EQ(data.size(), 72u);
  for (bool animate : {false, true}) {
    SCOPED_TRACE(animate ? "animation" : "still");
    for (int32_t fill : {0x00, 0xFF}) {
      std::vector<Page> pages = Pages(data, animate, fill);
      ASSERT_EQ(pages.size(), 1u) << "fill " << fill;
      EXPECT_EQ(pages[0].status, VSK_ERR_FAILED) << "fill " << fill;
    }
  }
}

// Where the pictures of the file start: its picture start codes.
std::vector<size_t> PictureOffsets(const Bytes& file) {
  std::vector<size_t> offsets;
  const auto code = StartCodeBytes(kPictureStartCode);
  for (size_t i = 0; i + 4 <= file.size(); ++i) {
    if (std::memcmp(&file[i], code.data(), 4) == 0) offsets.push_back(i);
  }
  return offsets;
}

// Cuts inside pictures: in the middle of the first (an I-picture), of a few
// after it, and a few bytes into a later one's slice data.
std::vector<size_t> CutLengths(const Bytes& file) {
  std::vector<size_t> offsets = PictureOffsets(file);
  std::vector<size_t> cuts;
  for (size_t n : {0u, 1u, 4u, 7u}) {
    if (n + 1 >= offsets.size()) break;
    cuts.push_back((offsets[n] + offsets[n + 1]) / 2);
  }
  if (offsets.size() > 3) cuts.push_back(offsets[2] + 60);
  return cuts;
}

TEST_F(DamagedInputTest, CutStreamsGiveTheSamePagesWhateverTheAllocatorHeld) {
  const char* const kStreams[] = {
      "mpeg2-352x288.vob",                    // program stream
      "mpeg1-352x240.mpg",                    // system stream
      "mpeg2-352x288.m2v",                    // elementary
      "mpeg1-350x240.m1v",                    // a width of cropped macroblocks
      "mpeg2-int-tff-720x576.m2v",            // interlaced frame pictures
      "mpeg2-422-352x288.m2v",                // 4:2:2
      "generated/gen-field-tff-176x128.m2v",  // field pictures
      "generated/gen-mixed-tff-176x128.m2v",  // frame and field pictures
  };
  for (const char* name : kStreams) {
    const fs::path path = fs::path(TOVRIK_STREAM_DIR) / name;
    if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
    const Bytes file = test_streams::ReadFile(path);
    const std::vector<size_t> cuts = CutLengths(file);
    ASSERT_GE(cuts.size(), 4u) << name;
    int32_t decoded_pages = 0;
    for (size_t length : cuts) {
      const Bytes data(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      for (bool animate : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << name << " cut at " << length << (animate ? " animation" : " still"));
        decoded_pages += ExpectTheSamePagesUnderBothFills(data, animate);
      }
    }
    // The cuts must leave pages to compare, not only failures.
    EXPECT_GT(decoded_pages, 0) << name;
  }
}

// Every cut of a small stream of each kind: each seventh length through its
// first 4 KiB (headers, the first slices), then every 500 bytes to 48 KiB;
// each in both modes gives a status or pages, and the same under both fills.
TEST_F(DamagedInputTest, EveryCutOfEachKindGivesAStatusOrTheSamePages) {
  const char* const kStreams[] = {
      "mpeg2-352x288.vob",                    // program stream
      "mpeg1-352x240.mpg",                    // system stream
      "mpeg2-352x288.m2v",                    // elementary
      "generated/gen-field-tff-176x128.m2v",  // field pictures
  };
  for (const char* name : kStreams) {
    const fs::path path = fs::path(TOVRIK_STREAM_DIR) / name;
    if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
    const Bytes file = test_streams::ReadFile(path);
    std::vector<size_t> lengths;
    for (size_t length = 1; length <= 4096 && length < file.size(); length += 7)
      lengths.push_back(length);
    for (size_t length = 4096 + 500; length <= 48 * 1024 && length < file.size(); length += 500)
      lengths.push_back(length);
    int32_t decoded_pages = 0;
    for (size_t length : lengths) {
      const Bytes data(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
      for (bool animate : {false, true}) {
        // The short cuts hold a picture at most: still mode is enough there.
        if (animate && length <= 4096) continue;
        SCOPED_TRACE(testing::Message()
                     << name << " cut at " << length << (animate ? " animation" : " still"));
        decoded_pages += ExpectTheSamePagesUnderBothFills(data, animate);
        if (HasFailure()) return;
      }
    }
    EXPECT_GT(decoded_pages, 0) << name;
  }
}

// Inputs kept from fuzzing, each once a fault: run under the sanitizers
// (the native-asan preset) they must give a status or pages, and the same
// pages under both fills.
TEST_F(DamagedInputTest, HostileFilesGiveAStatusOrTheSamePages) {
  int32_t files = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(TOVRIK_HOSTILE_DIR)) {
    const Bytes file = test_streams::ReadFile(entry.path());
    ++files;
    for (bool animate : {false, true}) {
      SCOPED_TRACE(testing::Message()
                   << entry.path().filename().string() << (animate ? " animation" : " still"));
      ExpectTheSamePagesUnderBothFills(file, animate);
    }
  }
  EXPECT_GT(files, 0);
}

// A recording cut at a packet, inside one, or inside a group of pictures
// opens under any name: the demultiplexer finds the packets and the video
// from wherever the file begins, and the video from its first sequence
// header on.
TEST_F(DamagedInputTest, FrontCutTransportStreamsOpen) {
  struct Case {
    const char* stream;
    int32_t width, height;
  };
  for (const Case& c :
       {Case{"mpeg2-ts-352x288.ts", 352, 288}, Case{"mpeg2-m2ts-352x288.m2ts", 352, 288},
        Case{"mpeg1-ts-352x240.ts", 352, 240}}) {
    const fs::path path = fs::path(TOVRIK_STREAM_DIR) / c.stream;
    if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
    const Bytes file = test_streams::ReadFile(path);
    const size_t packet = file[4] == 0x47 ? 192 : 188;
    // Inside the first packet, at packets inside the first and the second
    // group of pictures, and at offsets that fall anywhere in a packet.
    for (size_t cut : {size_t{77}, 30 * packet, 100 * packet, size_t{5000}, size_t{50001}}) {
      SCOPED_TRACE(testing::Message() << c.stream << " from " << cut);
      const Bytes data(file.begin() + static_cast<std::ptrdiff_t>(cut), file.end());
      for (bool animate : {false, true}) {
        std::vector<Page> pages = Pages(data, animate, 0x00, "recording.ts");
        ASSERT_FALSE(pages.empty()) << (animate ? "animation" : "still");
        for (const Page& page : pages) {
          ASSERT_EQ(page.status, VSK_OK);
          int32_t width, height;
          std::memcpy(&width, page.bitmap.data() + 4, 4);
          std::memcpy(&height, page.bitmap.data() + 8, 4);
          EXPECT_EQ(width, c.width);
          EXPECT_EQ(height, c.height);
        }
      }
    }
  }
}

// ---- Pages that are mostly invention -------------------------------------------------------

// The first bytes of the I-picture after the first, where data stops making
// sense in the damaged files below: a third of the way into its data, so
// that only its top part comes from the stream.
size_t IntoSecondIPicture(const Bytes& file) {
  std::vector<size_t> offsets = PictureOffsets(file);
  int32_t intra_seen = 0;
  for (size_t n = 0; n + 1 < offsets.size(); ++n) {
    if (((file[offsets[n] + 5] >> 3) & 7) != kIPicture || ++intra_seen < 2) continue;
    return offsets[n] + (offsets[n + 1] - offsets[n]) / 3;
  }
  return 0;
}

Bytes RandomBytes(size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// PSNR of two bitmaps of the same size, over their pixel rows; 0 for bitmaps
// of different sizes.
double BitmapPsnr(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.size() <= 40) return 0;
  double error = 0;
  for (size_t i = 40; i < a.size(); ++i) error += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (error == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(a.size() - 40) / error);
}

// A frame whose data stopped for good in its top part, and every frame
// predicted from it, is no picture of the stream: a page shows the newest
// frame of its run that mostly came from the data, and is no page when the
// run has none. So every page that decodes is one of the file's true
// pictures, which its undamaged pages show.
TEST_F(DamagedInputTest, APageIsATruePictureOrNone) {
  struct Case {
    const char* what;
    const char* stream;
    Bytes (*damage)(const Bytes& file);
    bool any_page;  // some page still decodes
  } const cases[] = {
      {"a 273-byte head", "mpeg2-352x288.m2v",
       [](const Bytes& file) { return Bytes(file.begin(), file.begin() + 273); }, false},
      {"a program stream with 30,000 bytes overwritten", "mpeg2-422-352x288.vob",
       [](const Bytes& file) {
         Bytes damaged = file;
         const Bytes noise = RandomBytes(30000, 6);
         std::copy(noise.begin(), noise.end(), damaged.begin() + IntoSecondIPicture(file));
         return damaged;
       },
       true},
      {"an m2ts with 4,096 random bytes inserted", "mpeg2-m2ts-352x288.m2ts",
       [](const Bytes& file) {
         Bytes damaged = file;
         const Bytes noise = RandomBytes(4096, 7);
         damaged.insert(damaged.begin() + IntoSecondIPicture(file), noise.begin(), noise.end());
         return damaged;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path path = fs::path(TOVRIK_STREAM_DIR) / c.stream;
    if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
    const Bytes file = test_streams::ReadFile(path);
    ASSERT_GT(IntoSecondIPicture(file), 0u);
    const Bytes damaged = c.damage(file);
    EXPECT_EQ(ExpectTheSamePagesUnderBothFills(damaged, true) > 0, c.any_page);
    const std::vector<Page> truth = Pages(file, true, -1);
    const std::vector<Page> pages = Pages(damaged, true, -1);
    ASSERT_FALSE(pages.empty());
    for (size_t n = 0; n < pages.size(); ++n) {
      if (pages[n].status != VSK_OK) continue;
      double best = 0;
      for (const Page& true_page : truth) {
        best = std::max(best, BitmapPsnr(pages[n].bitmap, true_page.bitmap));
      }
      EXPECT_GE(best, 30.0) << "page " << n << " is like no picture of the file";
    }
  }
}

}  // namespace
