// Pages whatever order a host asks for them in: an image goes on from the
// run its last page kept, and every page must be the bytes that a fresh image
// decoding only that page gives, in order, in reverse and in a random order
// with repeats, on whole, damaged and cut streams, whatever the allocator's
// blocks held, with two images open at once, and with the kept stores freed
// when the image closes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "decoded_page.h"
#include "handmade_streams.h"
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

ImageHandle Open(const Bytes& data) {
  ImageSource source = {0, "order.mpg", data.data(), static_cast<uint32_t>(data.size()), nullptr,
                        0};
  ImageHandle image = nullptr;
  return VSK_OpenImage(&source, &image) == VSK_OK ? image : nullptr;
}

int32_t PageCount(ImageHandle image) {
  ImageInfo info = {};
  return VSK_GetImageInfo(image, &info) == VSK_OK ? info.page_count : 0;
}

// Page n of each n from a new image that decodes nothing else.
std::vector<Page> FreshPages(const Bytes& data) {
  std::vector<Page> pages;
  ImageHandle first = Open(data);
  if (!first) return pages;
  int32_t count = PageCount(first);
  VSK_CloseImage(first);
  for (int32_t n = 0; n < count; ++n) {
    ImageHandle image = Open(data);
    pages.push_back(image ? DecodeImagePage(image, n) : Page{-1000, {}});
    VSK_CloseImage(image);
  }
  return pages;
}

// In order, in reverse, and a random order with repeats (a viewer going back
// and forth), each from one image.
std::vector<std::vector<int32_t>> Orders(int32_t count) {
  std::vector<int32_t> forward(count);
  for (int32_t n = 0; n < count; ++n) forward[n] = n;
  std::vector<int32_t> backward(forward.rbegin(), forward.rend());
  std::mt19937 random(17);
  std::vector<int32_t> jumping;
  for (int32_t k = 0; k < 2 * count; ++k) {
    jumping.push_back(static_cast<int32_t>(random() % static_cast<uint32_t>(count)));
  }
  return {forward, backward, jumping};
}

// Every page in every order matches the fresh page; answers the pages that
// decoded.
int32_t ExpectFreshPagesInEveryOrder(const Bytes& data) {
  std::vector<Page> fresh = FreshPages(data);
  int32_t count = static_cast<int32_t>(fresh.size());
  for (const std::vector<int32_t>& order : Orders(count)) {
    ImageHandle image = Open(data);
    if (!image) {
      ADD_FAILURE() << "the image no longer opens";
      return 0;
    }
    for (size_t k = 0; k < order.size(); ++k) {
      int32_t n = order[k];
      EXPECT_TRUE(DecodeImagePage(image, n) == fresh[n])
          << "page " << n << ", request " << k << " of " << order.size() << " (status "
          << fresh[n].status << " when fresh)";
      if (testing::Test::HasFailure()) break;
    }
    VSK_CloseImage(image);
  }
  return static_cast<int32_t>(std::count_if(fresh.begin(), fresh.end(),
                                            [](const Page& p) { return p.status == VSK_OK; }));
}

// The offsets of the picture start codes in the data.
std::vector<size_t> PictureOffsets(const Bytes& data) {
  std::vector<size_t> offsets;
  for (size_t k = 0; k + 4 <= data.size(); ++k) {
    if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1 && data[k + 3] == 0) {
      offsets.push_back(k);
    }
  }
  return offsets;
}

// Damage that changes what runs starting at different I-pictures see, in a
// stream coded as ffmpeg codes GOPs of 12: bytes overwritten inside the
// I-picture that starts the second GOP (picture 13), which the runs of the
// first cross into, and inside the P-pictures before and after it (11 and
// 16); garbage right before picture start codes, which a slice may read on
// through; bytes spread at random.
std::vector<Bytes> DamagedCopies(const Bytes& file) {
  std::vector<Bytes> copies;
  std::vector<size_t> offsets = PictureOffsets(file);
  if (offsets.size() < 16) return copies;
  for (size_t picture : {size_t{12}, size_t{10}, size_t{15}}) {
    Bytes copy = file;
    size_t middle = (offsets[picture] + offsets[picture + 1]) / 2;
    for (size_t k = middle; k < middle + 24; ++k) copy[k] ^= 0x5A;
    copies.push_back(copy);
  }
  Bytes garbage = file;
  for (size_t n = 2; n + 1 < offsets.size(); n += 3) {
    if (offsets[n] >= 3) garbage[offsets[n] - 3] = garbage[offsets[n] - 2] = 0xFF;
  }
  copies.push_back(garbage);
  std::mt19937 random(3);
  for (int copy_number = 0; copy_number < 2; ++copy_number) {
    Bytes copy = file;
    for (int k = 0; k < 12; ++k) {
      size_t at = offsets[1] + random() % (copy.size() - offsets[1]);
      copy[at] = static_cast<uint8_t>(random());
    }
    copies.push_back(copy);
  }
  return copies;
}

// Twelve flat 32x32 pictures coded I P P I P P ...; the last slice of
// picture 4 (an I-picture) stops after its first macroblock, and then come
// `stuffing` macroblock stuffing codes and the start of an intra macroblock
// whose blocks read on into the next picture start code. For some number of
// codes the damage ends inside that code's prefix, so that the decode finds
// the next start code after it and the picture headers it reads from there
// on are not the ones a walk over the headers counts.
Bytes StreamWithASliceIntoTheNextPictureHeader(int stuffing) {
  constexpr uint32_t kSize = 32;
  constexpr uint32_t kMacroblocks = kSize / 16;
  VideoBits bits;
  handmade::PutSequence(bits, kSize, kSize);
  for (uint32_t n = 0; n < 12; ++n) {
    uint32_t type = n % 3 == 0 ? kIPicture : kPPicture;
    bits.StartCode(kPictureStartCode).Put(n, 10).Put(type, 3).Put(0xFFFF, 16);
    if (type == kPPicture) bits.Put(0, 1).Put(7, 3);
    bits.Put(0, 1);
    bits.StartCode(kExtensionStartCode).Put(kPictureCodingExtensionId, 4).Put(0xFFFF, 16);
    bits.Put(0, 2).Put(kFramePicture, 2).PutCode("0 1 0 0 0 0 0 1 1 0");
    for (uint32_t row = 0; row < kMacroblocks; ++row) {
      bool damaged = n == 3 && row == kMacroblocks - 1;
      bits.StartCode(kFirstSliceStartCode + row).Put(8, 5).Put(0, 1);
      for (uint32_t column = 0; column < (damaged ? 1 : kMacroblocks); ++column) {
        PutFlatIntraMacroblock(bits, type == kIPicture ? "1 1" : "1 00011", 128, 128, 128);
      }
      if (damaged) {
        for (int k = 0; k < stuffing; ++k) bits.PutCode("0000 0001 111");
        bits.PutCode("1 01 00001");  // increment 1, intra with quantiser_scale_code 1
      }
    }
  }
  bits.StartCode(kSequenceEndCode);
  return bits.Bytes();
}

// Six coloured 32x32 pictures, I P P I P P, of an MPEG-1 sequence and six of
// an MPEG-2 sequence of the same size after it; neither gives a colour
// description, so the pages of each convert by the matrix their own
// sequence implies.
Bytes StreamFromMpeg1ToMpeg2() {
  constexpr uint32_t kSize = 32;
  VideoBits bits;
  for (bool mpeg2 : {false, true}) {
    if (mpeg2) {
      handmade::PutSequence(bits, kSize, kSize);
    } else {
      bits.StartCode(kSequenceHeaderCode).Put(kSize, 12).Put(kSize, 12);
      bits.Put(1, 4).Put(3, 4).Put(0x3FFFF, 18).Put(1, 1).Put(20, 10).Put(0, 1).Put(0, 2);
    }
    for (uint32_t n = 0; n < 6; ++n) {
      uint32_t type = n % 3 == 0 ? kIPicture : kPPicture;
      bits.StartCode(kPictureStartCode).Put(n, 10).Put(type, 3).Put(0xFFFF, 16);
      if (type == kPPicture) bits.Put(0, 1).Put(7, 3);
      bits.Put(0, 1);
      if (mpeg2) {
        bits.StartCode(kExtensionStartCode).Put(kPictureCodingExtensionId, 4).Put(0xFFFF, 16);
        bits.Put(0, 2).Put(kFramePicture, 2).PutCode("0 1 0 0 0 0 0 1 1 0");
      }
      for (uint32_t row = 0; row < kSize / 16; ++row) {
        bits.StartCode(kFirstSliceStartCode + row).Put(8, 5).Put(0, 1);
        for (uint32_t column = 0; column < kSize / 16; ++column) {
          PutFlatIntraMacroblock(bits, type == kIPicture ? "1 1" : "1 00011", 100, 90, 200);
        }
      }
    }
  }
  bits.StartCode(kSequenceEndCode);
  return bits.Bytes();
}

class PageOrderTest : public testing::Test {
 protected:
  void SetUp() override {
    HostInfo host = {};
    std::strncpy(host.host_company, "PageOrderTest", sizeof host.host_company - 1);
    std::strncpy(host.host_product, "Pages", sizeof host.host_product - 1);
    ASSERT_EQ(VSK_Init(&host), VSK_OK);
    Settings = kDefaultSettings;
    Settings.Animate = 1;
  }
  void TearDown() override {
    FillFreshGlobalBlocks(-1);
    Settings = kDefaultSettings;
  }
};

// Dense pages, whose runs go on from each other and across I-pictures, and
// sparse ones, which start afresh more often.
constexpr int32_t kPageCounts[] = {40, 12};
constexpr int32_t kFills[] = {0x00, 0xFF};

std::vector<fs::path> AllStreams() {
  std::vector<fs::path> streams = test_streams::All();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(fs::path(TOVRIK_STREAM_DIR) / "generated", error))
    if (entry.path().extension() == ".m2v") streams.push_back(entry.path());
  return streams;
}

TEST_F(PageOrderTest, EveryStreamGivesTheFreshPagesInAnyOrder) {
  std::vector<fs::path> streams = AllStreams();
  if (streams.empty()) GTEST_SKIP() << "no streams in " << TOVRIK_STREAM_DIR;
  for (const fs::path& path : streams) {
    const Bytes data = test_streams::ReadFile(path);
    for (int32_t fill : kFills) {
      for (int32_t pages : kPageCounts) {
        SCOPED_TRACE(testing::Message()
                     << path.filename().string() << ", " << pages << " pages, fill " << fill);
        Settings.animate_pos = pages;
        FillFreshGlobalBlocks(fill);
        ExpectFreshPagesInEveryOrder(data);
        if (HasFailure()) return;
      }
    }
  }
}

TEST_F(PageOrderTest, DamagedStreamsGiveTheFreshPagesInAnyOrder) {
  const char* const kStreams[] = {
      "damaged-ts-352x288.ts",                // a continuity error in the video PID
      "mpeg2-ts-cut-352x288.mpg",             // cut inside its first packet
      "mpeg2-352x288.m2v",                    // B-pictures, GOPs of 12
      "mpeg2-352x288.vob",                    // the same in a program stream
      "mpeg1-352x240.m1v",                    // MPEG-1
      "mpeg2-short-gop-352x288.m2v",          // I-pictures close together
      "generated/gen-mixed-tff-176x128.m2v",  // frame and field pictures
  };
  for (const char* name : kStreams) {
    const fs::path path = fs::path(TOVRIK_STREAM_DIR) / name;
    if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
    const Bytes file = test_streams::ReadFile(path);
    std::vector<Bytes> copies = DamagedCopies(file);
    if (copies.empty()) copies.push_back(file);
    // Cut short inside a picture, so that the last runs end with the data.
    copies.push_back(Bytes(file.begin(),
                           file.begin() + static_cast<std::ptrdiff_t>(file.size() * 2 / 3)));
    int32_t decoded = 0;
    for (size_t c = 0; c < copies.size(); ++c) {
      for (int32_t fill : kFills) {
        SCOPED_TRACE(testing::Message() << name << ", copy " << c << ", fill " << fill);
        Settings.animate_pos = 40;
        FillFreshGlobalBlocks(fill);
        decoded += ExpectFreshPagesInEveryOrder(copies[c]);
        if (HasFailure()) return;
      }
    }
    EXPECT_GT(decoded, 0) << name;
  }
}

TEST_F(PageOrderTest, ASliceReadOnIntoTheNextPictureGivesTheFreshPages) {
  Settings.animate_pos = 40;
  // Every offset of the damage against the next byte boundary.
  for (int stuffing = 0; stuffing < 8; ++stuffing) {
    SCOPED_TRACE(testing::Message() << stuffing << " stuffing codes");
    EXPECT_EQ(ExpectFreshPagesInEveryOrder(StreamWithASliceIntoTheNextPictureHeader(stuffing)), 12);
    if (HasFailure()) return;
  }
}

TEST_F(PageOrderTest, AStreamThatTurnsFromMpeg1ToMpeg2GivesTheFreshPages) {
  Settings.animate_pos = 40;
  EXPECT_EQ(ExpectFreshPagesInEveryOrder(StreamFromMpeg1ToMpeg2()), 12);
}

// Two images open at once, their pages asked for in turn: each image's pages
// are its own fresh ones.
TEST_F(PageOrderTest, TwoImagesInTurnGiveTheirOwnPages) {
  const fs::path dir(TOVRIK_STREAM_DIR);
  const fs::path first = dir / "mpeg2-352x288.m2v";
  const fs::path second = dir / "mpeg1-352x240.mpg";
  if (!fs::exists(first) || !fs::exists(second)) GTEST_SKIP() << "no streams in " << dir;
  Settings.animate_pos = 40;
  const Bytes data[2] = {test_streams::ReadFile(first), test_streams::ReadFile(second)};
  const std::vector<Page> fresh[2] = {FreshPages(data[0]), FreshPages(data[1])};
  ImageHandle images[2] = {Open(data[0]), Open(data[1])};
  ASSERT_TRUE(images[0] && images[1]);
  size_t count = std::min(fresh[0].size(), fresh[1].size());
  ASSERT_GT(count, 4u);
  for (size_t n = 0; n < count; ++n) {
    for (int i = 0; i < 2; ++i) {
      EXPECT_TRUE(DecodeImagePage(images[i], static_cast<int32_t>(n)) == fresh[i][n])
          << "image " << i << ", page " << n;
    }
  }
  VSK_CloseImage(images[0]);
  VSK_CloseImage(images[1]);
}

// The run an image keeps between pages is its three stores and their map:
// the same blocks after every page, and none once the image is closed.
TEST_F(PageOrderTest, AKeptRunHoldsTheSameBlocksAndClosingFreesThem) {
  const fs::path path = fs::path(TOVRIK_STREAM_DIR) / "mpeg2-352x288.m2v";
  if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
  Settings.animate_pos = 40;
  const Bytes data = test_streams::ReadFile(path);
  int32_t before = LiveGlobalBlocks();
  ImageHandle image = Open(data);
  ASSERT_TRUE(image);
  int32_t opened = LiveGlobalBlocks();
  int32_t count = PageCount(image);
  ASSERT_GT(count, 4);
  int32_t after_first = 0;
  for (int32_t n = 0; n < count; ++n) {
    ASSERT_EQ(DecodeImagePage(image, n).status, VSK_OK) << "page " << n;
    // A run that ended with the data is not kept.
    if (n == 0) after_first = LiveGlobalBlocks();
    EXPECT_LE(LiveGlobalBlocks(), after_first) << "after page " << n;
  }
  // Three stores of three planes, and the macroblock map.
  EXPECT_EQ(after_first - opened, 10);
  VSK_CloseImage(image);
  EXPECT_EQ(LiveGlobalBlocks(), before);
}

// A still's one page is the last its run serves: nothing is kept after it,
// and asked for again it comes afresh, the same.
TEST_F(PageOrderTest, AStillKeepsNoRunAndGivesItsPageAgainTheSame) {
  const fs::path path = fs::path(TOVRIK_STREAM_DIR) / "mpeg2-352x288.m2v";
  if (!fs::exists(path)) GTEST_SKIP() << "no " << path;
  Settings.Animate = 0;
  Settings.Frame = 1;
  const Bytes data = test_streams::ReadFile(path);
  for (int32_t at : {1, 50, 99}) {
    Settings.frame_pos = at;
    int32_t before = LiveGlobalBlocks();
    ImageHandle image = Open(data);
    ASSERT_TRUE(image);
    int32_t opened = LiveGlobalBlocks();
    const Page page = DecodeImagePage(image, 0);
    ASSERT_EQ(page.status, VSK_OK) << at << " %";
    EXPECT_EQ(LiveGlobalBlocks(), opened) << at << " %";
    EXPECT_TRUE(DecodeImagePage(image, 0) == page) << at << " %";
    VSK_CloseImage(image);
    EXPECT_EQ(LiveGlobalBlocks(), before) << at << " %";
  }
}

}  // namespace
