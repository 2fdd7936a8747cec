#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/converted_frame.h"
#include "handmade_streams.h"
#include "host/settings.h"
#include "image/plugin_image.h"
#include "platform/posix/test_hooks.h"
#include "platform/win32.h"

namespace {

TEST(PageSelectionTest, PagesMapToTargetPictures) {
  struct Case {
    int32_t animate, frames, frame_pos, pictures, page, target;
  };
  const Case cases[] = {
      {1, 42, 20, 100, 0, 1},
      {1, 42, 20, 100, 41, 83},
      {1, 42, 20, 50, 7, 7},
      {1, 42, 20, 30, 29, 29},
      {1, 7, 20, 100, 3, 49},
      {0, 42, 20, 100, 0, 20},
      {0, 42, 20, 4, 0, 0},
      {0, 42, 99, 1000, 0, 990},
      // PageDecode does not test the page: any index reaches the rule, and
      // the result wraps as 32-bit arithmetic does, with no signed overflow
      // on the way (UBSan watches in the native-asan build).
      {1, 42, 20, 100, INT32_MAX, -1},
      {1, 42, 20, 100, INT32_MIN, 1},
      {1, 1, 20, 1000, INT32_MAX, -500},
      {1, 1, 20, 1000, INT32_MIN, 500},
  };
  for (const Case& c : cases) {
    Settings = kDefaultSettings;
    Settings.Animate = c.animate;
    Settings.animate_pos = c.frames;
    Settings.frame_pos = c.frame_pos;
    EXPECT_EQ(PageTargetPicture(c.page, c.pictures), c.target)
        << c.animate << " " << c.frames << " " << c.pictures << " " << c.page;
  }
  Settings.Animate = 0;
  Settings.Frame = 0;
  EXPECT_EQ(PageTargetPicture(5, 100), 5);
}

PtrArray<IPictureEntry>* IPictures(std::initializer_list<int32_t> numbers) {
  auto* array = new PtrArray<IPictureEntry>;
  array->SetOwnsElements(true);
  for (int32_t n : numbers) array->Add(new IPictureEntry{n});
  return array;
}

TEST(PageSelectionTest, RunStartsAtTheLastIPictureAtOrBeforeTheTarget) {
  struct Case {
    std::initializer_list<int32_t> iframes;
    int32_t target, start, run_length;
  };
  const Case cases[] = {
      {{1, 13, 25}, 20, 13, 8},
      {{1, 13, 25}, 13, 13, 1},
      {{1, 13, 25}, 12, 1, 12},
      {{1, 13, 25}, 30, 25, 6},
      {{1, 13, 25}, 0, 1, 0},
      {{1}, 20, 1, 21},
      {{1}, 0, 1, 1},
      {{4, 16}, 2, 4, -1},
      // Targets at the ends of the 32-bit range wrap the same way.
      {{1}, INT32_MAX, 1, INT32_MIN},
      {{5}, INT32_MIN, 5, 2147483645},
      {{1, 13, 25}, INT32_MAX, 25, 2147483623},
      {{4, 16}, INT32_MIN, 4, 2147483645},
  };
  for (const Case& c : cases) {
    PtrArray<IPictureEntry>* iframes = IPictures(c.iframes);
    int32_t start = -99, run_length = -99;
    ASSERT_TRUE(ChooseRunStart(*iframes, c.target, &start, &run_length));
    EXPECT_EQ(start, c.start) << c.target;
    EXPECT_EQ(run_length, c.run_length) << c.target;
    delete iframes;
  }
  PtrArray<IPictureEntry> none;
  int32_t start = 0, run_length = 0;
  EXPECT_FALSE(ChooseRunStart(none, 5, &start, &run_length));
}

// A frame whose pixel bytes tell row and column apart.
void MakeConvertedFrame(int32_t width, int32_t height) {
  auto* header = static_cast<BitmapInfoHeader*>(GlobalAlloc(GMEM_FIXED, sizeof(BitmapInfoHeader)));
  *header = {40, width, height, 1, 24, 0, static_cast<uint32_t>(width * height * 3), 0, 0, 0, 0};
  auto* block =
      static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, kPixelBlockRoom + width * height * 3));
  uint8_t* pixels = block + kPixelBlockRoom;
  for (int32_t i = 0; i < width * height * 3; ++i)
    pixels[i] = static_cast<uint8_t>(i * 31 + i / (width * 3));
  ConvertedFrame = {header, pixels};
}

TEST(PageDecodeTest, BitmapIsPackedBottomUpWithPaddedRows) {
  struct Case {
    int32_t width, height, stride;
    size_t block;
  };
  for (const Case& c :
       {Case{352, 288, 1056, 304168}, Case{350, 240, 1052, 252520}, Case{1, 1, 4, 44}}) {
    MakeConvertedFrame(c.width, c.height);
    std::vector<uint8_t> source(ConvertedFrame.pixel_block,
                                ConvertedFrame.pixel_block + c.width * c.height * 3);
    const void* frame_block = ConvertedPixelBlockBase();
    PageDecodeResult result = {0xAAAAAAAAu, nullptr, 0xBBBBBBBBu};
    ASSERT_EQ(PackConvertedFrame(&result), VSK_OK);
    // Rows without padding go out in the frame's own block, not a copy.
    EXPECT_EQ(result.bitmap == frame_block, c.stride == c.width * 3);
    EXPECT_EQ(result.reserved_0, 0xAAAAAAAAu);
    EXPECT_EQ(result.reserved_8, 0u);
    EXPECT_EQ(ConvertedFrame.header_block, nullptr);
    EXPECT_EQ(ConvertedFrame.pixel_block, nullptr);
    EXPECT_EQ(BitmapStride(c.width), c.stride);

    auto* block = static_cast<uint8_t*>(GlobalLock(result.bitmap));
    BitmapInfoHeader header;
    std::memcpy(&header, block, sizeof header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, c.width);
    EXPECT_EQ(header.biHeight, c.height);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 24);
    EXPECT_EQ(header.biCompression, 0u);
    EXPECT_EQ(header.biSizeImage, 0u);
    EXPECT_EQ(header.biClrImportant, 0u);
    size_t row_bytes = static_cast<size_t>(c.width) * 3;
    for (int32_t k = 0; k < c.height; ++k) {
      const uint8_t* row = block + 40 + static_cast<size_t>(k) * c.stride;
      // The frame's rows are bottom-up already: row k is the frame's row k.
      ASSERT_EQ(std::memcmp(row, source.data() + k * row_bytes, row_bytes), 0)
          << c.width << " row " << k;
    }
    GlobalFree(result.bitmap);
  }
}

TEST(PageDecodeTest, FailedBlockAllocationHandsNothingOverAndKeepsNothing) {
  MakeConvertedFrame(15, 16);  // padded rows: the one case that needs a block
  int32_t before = LiveGlobalBlocks();
  PageDecodeResult result = {1, reinterpret_cast<void*>(0x1234), 2};
  FailGlobalAllocAfter(0);
  EXPECT_EQ(PackConvertedFrame(&result), VSK_ERR_FAILED);
  FailGlobalAllocAfter(-1);
  EXPECT_EQ(result.bitmap, reinterpret_cast<void*>(0x1234));
  EXPECT_EQ(result.reserved_8, 2u);
  EXPECT_EQ(ConvertedFrame.header_block, nullptr);
  EXPECT_EQ(LiveGlobalBlocks(), before - 2);
}

// The status of a page decode, and the size of the bitmap it gave.
struct DecodedPage {
  int32_t status;
  int32_t width, height;
};

DecodedPage DecodePage(const std::vector<uint8_t>& data, int32_t frame_pos = 20) {
  Settings = kDefaultSettings;
  Settings.frame_pos = frame_pos;
  ImageSource source = {0, "clip.m2v", data.data(), static_cast<uint32_t>(data.size()), nullptr, 0};
  MpegImage image(source);
  ImageInfo info = {};
  EXPECT_EQ(image.GetImageInfo(&info), VSK_OK);
  PageDecodeParams params = {0, 0};
  PageDecodeResult result = {};
  DecodedPage page = {image.PageDecode(&params, &result), 0, 0};
  if (page.status == VSK_OK) {
    BitmapInfoHeader header;
    std::memcpy(&header, GlobalLock(result.bitmap), sizeof header);
    page.width = header.biWidth;
    page.height = header.biHeight;
    GlobalFree(result.bitmap);
    // The host sizes its buffer by the page info.
    PageInfo page_info = {};
    EXPECT_EQ(image.GetPageInfo(0, &page_info), VSK_OK);
    EXPECT_EQ(page.width, page_info.width);
    EXPECT_EQ(page.height, page_info.height);
  }
  return page;
}

// The image info reports the 12-bit size of the sequence header; the
// extension's high bits can take it to 16383 x 16383, which is not decoded
// (nor its stores of gigabytes made).
TEST(PageSizeTest, SizeExtendedBeyondTwelveBitsIsNotDecoded) {
  struct Case {
    uint32_t width_extension, height_extension;
    int32_t status;
  } const cases[] = {
      {0, 0, VSK_OK}, {3, 3, VSK_ERR_FAILED}, {1, 0, VSK_ERR_FAILED}, {0, 1, VSK_ERR_FAILED}};
  for (const Case& c : cases) {
    VideoBits bits;
    handmade::PutSequence(bits, 176, 144, c.width_extension, c.height_extension);
    handmade::PutPicture(bits, 0, 1, 176, 144);
    bits.StartCode(0x1B7);
    DecodedPage page = DecodePage(bits.Bytes());
    EXPECT_EQ(page.status, c.status) << c.width_extension << " " << c.height_extension;
    if (c.status == VSK_OK) {
      EXPECT_EQ(page.width, 176);
      EXPECT_EQ(page.height, 144);
    }
  }
}

// I-pictures 1 and 2 at 160x96, then a sequence header of 9x96 and I-pictures
// 3 and 4: a run that meets the header stops before it, and a page decoded
// after it would be 9x96 against the 160x96 the host was told, so it fails.
TEST(PageSizeTest, SequenceHeaderOfAnotherSizeEndsTheRunOrFailsThePage) {
  VideoBits bits;
  handmade::PutSequence(bits, 160, 96);
  handmade::PutPicture(bits, 0, 1, 160, 96);
  handmade::PutPicture(bits, 1, 1, 160, 96);
  handmade::PutSequence(bits, 9, 96);
  handmade::PutPicture(bits, 2, 1, 9, 96);
  handmade::PutPicture(bits, 3, 1, 9, 96);
  bits.StartCode(0x1B7);
  struct Case {
    int32_t frame_pos;  // the still frame: 4 pictures x P / 100
    int32_t status;
  } const cases[] = {{20, VSK_OK}, {50, VSK_OK}, {99, VSK_ERR_FAILED}};
  for (const Case& c : cases) {
    DecodedPage page = DecodePage(bits.Bytes(), c.frame_pos);
    EXPECT_EQ(page.status, c.status) << c.frame_pos;
    if (c.status == VSK_OK) {
      EXPECT_EQ(page.width, 160) << c.frame_pos;
      EXPECT_EQ(page.height, 96) << c.frame_pos;
    }
  }
}

}  // namespace
