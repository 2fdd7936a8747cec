#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "decode/converted_frame.h"
#include "handmade_streams.h"
#include "host/plugin.h"
#include "host/settings.h"
#include "image/plugin_image.h"
#include "platform/win32.h"
#include "stream/mem_stream.h"

namespace {

HostInfo MakeHost(const char* company, const char* product) {
  HostInfo host = {};
  std::strncpy(host.host_company, company, sizeof host.host_company - 1);
  std::strncpy(host.host_product, product, sizeof host.host_product - 1);
  return host;
}

TEST(ExportsTest, CallsBeforeInitFailAndChangeNothing) {
  initialised = 0;
  PlugInInfo* info = reinterpret_cast<PlugInInfo*>(0x1234);
  EXPECT_EQ(VSK_GetPlugInInfo(&info), VSK_ERR_FAILED);
  EXPECT_EQ(info, reinterpret_cast<PlugInInfo*>(0x1234));
  EXPECT_EQ(VSK_ShowPlugInDialog(nullptr), VSK_ERR_FAILED);
  ImageSource source = {};
  ImageHandle handle = reinterpret_cast<ImageHandle>(0x5678);
  EXPECT_EQ(VSK_OpenImage(&source, &handle), VSK_ERR_FAILED);
  EXPECT_EQ(handle, reinterpret_cast<ImageHandle>(0x5678));
  EXPECT_EQ(VSK_CloseImage(nullptr), VSK_OK);
}

TEST(ExportsTest, InitFillsTheRecordsTheSameWayEveryTime) {
  HostInfo host = MakeHost("Records", "Test");
  ASSERT_EQ(VSK_Init(&host), VSK_OK);
  PlugInInfo* info = nullptr;
  ASSERT_EQ(VSK_GetPlugInInfo(&info), VSK_OK);
  PlugInInfo* again = nullptr;
  ASSERT_EQ(VSK_GetPlugInInfo(&again), VSK_OK);
  EXPECT_EQ(info, again);

  EXPECT_EQ(info->reserved_0, 0u);
  EXPECT_EQ(info->version, 100);
  EXPECT_STREQ(info->name, "MPEG Image Import Library");
  EXPECT_EQ(info->reserved_48, 0u);
  EXPECT_EQ(info->format_count, 1);
  const FormatInfo* format = info->formats;
  ASSERT_EQ(format, &format_info);
  EXPECT_EQ(format->format_kind, 1);
  EXPECT_EQ(std::memcmp(&format->format_tag, "MPG", 4), 0);
  EXPECT_STREQ(format->description, "Motion Picture Experts Group");
  EXPECT_STREQ(format->short_name, "MPG");
  EXPECT_STREQ(format->default_extension, "MPG");
  EXPECT_EQ(format->capabilities, 0xC8640Au);
  EXPECT_EQ(format->reserved_72, 0u);
  EXPECT_EQ(format->reserved_76, 0u);
  EXPECT_EQ(std::memcmp(format->extensions, "MPG\0MPEG\0\0\0\0", 12), 0);
  // The bytes of a text field after its NUL are zero.
  for (size_t i = std::strlen(format->description); i < sizeof format->description; ++i)
    EXPECT_EQ(format->description[i], 0);

  PlugInInfo first_info = *info;
  FormatInfo first_format = *format;
  ASSERT_EQ(VSK_Init(&host), VSK_OK);
  EXPECT_EQ(std::memcmp(&first_info, info, sizeof first_info), 0);
  EXPECT_EQ(std::memcmp(&first_format, format, sizeof first_format), 0);
  EXPECT_EQ(VSK_ShowPlugInDialog(nullptr), VSK_OK);
}

TEST(ExportsTest, DataThatIsNotMpegIsRefusedWithNoObject) {
  HostInfo host = MakeHost("Open", "Test");
  VSK_Init(&host);
  std::vector<uint8_t> data(1000, 0x42);
  ImageSource source = {0, "picture.bmp", data.data(), static_cast<uint32_t>(data.size()), nullptr,
                        0};
  ImageHandle handle = reinterpret_cast<ImageHandle>(0x5678);
  EXPECT_EQ(VSK_OpenImage(&source, &handle), VSK_ERR_FORMAT);
  EXPECT_EQ(handle, nullptr);
}

// What a host relies on in the page calls, on a handmade stream of I- and
// P-pictures of 32x16.
class ExportsPageTest : public testing::Test {
 protected:
  void SetUp() override {
    HostInfo host = MakeHost("Pages", "Test");
    ASSERT_EQ(VSK_Init(&host), VSK_OK);
    Settings = kDefaultSettings;
  }
  void TearDown() override {
    for (int32_t handle : taken_) MemStreamClose(handle);
    if (image_) VSK_CloseImage(image_);
  }

  void Open(std::initializer_list<uint32_t> picture_types) {
    data_ = handmade::Stream(32, 16, picture_types);
    ImageSource source = {0,       "clip.m2v", data_.data(), static_cast<uint32_t>(data_.size()),
                          nullptr, 0};
    ASSERT_EQ(VSK_OpenImage(&source, &image_), VSK_OK);
  }

  // The status, and the bitmap's bytes when there is one. The result record
  // is filled with marks first, so that a failure can be seen to leave it.
  int32_t Decode(int32_t page, std::vector<uint8_t>* bitmap = nullptr) {
    PageDecodeParams params = {0, page};
    result_ = {0xAAAAAAAAu, reinterpret_cast<void*>(0x1234), 0xBBBBBBBBu};
    int32_t status = VSK_PageDecode(image_, &params, &result_);
    if (status != VSK_OK) return status;
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(result_.bitmap));
    BitmapInfoHeader header;
    std::memcpy(&header, bytes, sizeof header);
    EXPECT_EQ(header.biWidth, 32);
    EXPECT_EQ(header.biHeight, 16);
    size_t size = sizeof header + static_cast<size_t>(BitmapStride(header.biWidth)) * 16;
    if (bitmap) bitmap->assign(bytes, bytes + size);
    GlobalFree(result_.bitmap);
    return status;
  }

  bool ResultUntouched() const {
    return result_.reserved_0 == 0xAAAAAAAAu && result_.bitmap == reinterpret_cast<void*>(0x1234) &&
           result_.reserved_8 == 0xBBBBBBBBu;
  }

  // Opens streams until the table is full.
  void TakeEveryStreamSlot() {
    MemStreamSource source = {0, nullptr};
    for (int32_t handle; (handle = MemStreamOpen(&source)) >= 0;) taken_.push_back(handle);
    ASSERT_EQ(taken_.size(), size_t{kMemStreamSlotCount - 1});
  }
  void FreeOneStreamSlot() {
    MemStreamClose(taken_.back());
    taken_.pop_back();
  }

  MpegImage& Image() { return *static_cast<MpegImage*>(image_); }

  std::vector<uint8_t> data_;
  ImageHandle image_ = nullptr;
  PageDecodeResult result_ = {};
  std::vector<int32_t> taken_;
};

// With every slot of the memory stream table taken, a page answers
// VSK_ERR_NO_STREAM; once a slot frees, an indexed image decodes again as
// before. An image whose index pass found no slot stays unindexed: it knows
// no I-picture and answers VSK_ERR_FAILED.
TEST_F(ExportsPageTest, NoFreeStreamSlotAnswersNoStream) {
  Open({1, 2, 1, 2});
  std::vector<uint8_t> before;
  ASSERT_EQ(Decode(0, &before), VSK_OK);
  TakeEveryStreamSlot();
  EXPECT_EQ(Decode(0), VSK_ERR_NO_STREAM);
  EXPECT_TRUE(ResultUntouched());
  FreeOneStreamSlot();
  std::vector<uint8_t> after;
  ASSERT_EQ(Decode(0, &after), VSK_OK);
  EXPECT_TRUE(after == before);

  VSK_CloseImage(image_);
  image_ = nullptr;
  taken_.clear();  // opening an image empties the table
  Open({1, 2, 1, 2});
  TakeEveryStreamSlot();
  EXPECT_EQ(Decode(0), VSK_ERR_NO_STREAM);
  EXPECT_EQ(Image().indexed, 1);
  FreeOneStreamSlot();
  EXPECT_EQ(Decode(0), VSK_ERR_FAILED);
  EXPECT_TRUE(ResultUntouched());
}

// PageDecode does not test the page index: the still frame is the same page
// whatever index comes, and an animation page out of range is still some
// picture of the stream, at the page size.
TEST_F(ExportsPageTest, PagesOutOfRangeStillDecode) {
  Open({1, 1, 1, 1});
  std::vector<uint8_t> still;
  ASSERT_EQ(Decode(0, &still), VSK_OK);
  for (int32_t page : {1, -1, 4, INT32_MAX, INT32_MIN}) {
    std::vector<uint8_t> again;
    ASSERT_EQ(Decode(page, &again), VSK_OK) << page;
    EXPECT_TRUE(again == still) << page;
  }
  VSK_CloseImage(image_);
  Settings.Animate = 1;
  Settings.animate_pos = 2;
  Open({1, 1, 1, 1});
  for (int32_t page : {0, 1, 2, -1, INT32_MAX, INT32_MIN}) EXPECT_EQ(Decode(page), VSK_OK) << page;
}

// The index is built by the first page and kept: a second page walks the
// stream to its I-picture but does not count the pictures again.
TEST_F(ExportsPageTest, SecondPageDoesNotIndexAgain) {
  Open({1, 2, 2, 1, 2});
  ASSERT_EQ(Decode(0), VSK_OK);
  EXPECT_EQ(Image().indexed, 1);
  EXPECT_EQ(Image().picture_count, 5);
  EXPECT_EQ(Image().iframes.Count(), 2);
  Image().picture_count = 777;  // what a second index pass would overwrite
  ASSERT_EQ(Decode(0), VSK_OK);
  EXPECT_EQ(Image().picture_count, 777);
  EXPECT_EQ(Image().iframes.Count(), 2);
}

// Pictures but no I-picture: the image opens, in either mode, and every page
// answers VSK_ERR_FAILED without touching the result.
TEST_F(ExportsPageTest, NoIntraPictureFailsThePageAndLeavesTheResult) {
  for (int32_t animate : {0, 1}) {
    Settings.Animate = animate;
    Open({2, 2, 2});
    ImageInfo info = {};
    ASSERT_EQ(VSK_GetImageInfo(image_, &info), VSK_OK);
    EXPECT_EQ(info.page_count, animate ? 3 : 1);
    EXPECT_EQ(Decode(0), VSK_ERR_FAILED) << animate;
    EXPECT_TRUE(ResultUntouched()) << animate;
    VSK_CloseImage(image_);
    image_ = nullptr;
  }
}

TEST(ImageObjectTest, StreamSourceIsCappedAtFourMebibytes) {
  std::vector<uint8_t> big(10u << 20);
  ImageSource source = {0, "big.mpg", big.data(), static_cast<uint32_t>(big.size()), nullptr, 0};
  MpegImage image(source);
  EXPECT_EQ(image.stream_source.size, 0x400000u);
  EXPECT_EQ(image.stream_source.data, big.data());
  EXPECT_EQ(image.window_start, big.data());
  EXPECT_EQ(image.bytes_available, 0u);
  EXPECT_EQ(image.analysed, 0);
  EXPECT_EQ(image.indexed, 0);
  source.data_size = 3;
  MpegImage small(source);
  EXPECT_EQ(small.stream_source.size, 3u);
}

TEST(ImageObjectTest, OptionalOperationsAreUnsupported) {
  uint8_t byte = 0;
  ImageSource source = {0, "x.mpg", &byte, 1, nullptr, 0};
  MpegImage image(source);
  PlugInImage& base = image;
  EXPECT_EQ(base.OptionalOperationA(1, 2), VSK_ERR_UNSUPPORTED);
  EXPECT_EQ(base.OptionalOperationB(1, 2), VSK_ERR_UNSUPPORTED);
  EXPECT_EQ(base.OptionalOperationC(1), VSK_ERR_UNSUPPORTED);
  EXPECT_EQ(base.OptionalOperationD(), VSK_ERR_UNSUPPORTED);
  EXPECT_EQ(base.OptionalOperationE(1), VSK_ERR_UNSUPPORTED);
}

TEST(ImageObjectTest, MakingAnObjectForgetsEveryOpenStream) {
  uint8_t byte = 0;
  ImageSource source = {0, "x.mpg", &byte, 1, nullptr, 0};
  MpegImage first(source);
  EXPECT_EQ(MemStreamOpen(&first.stream_source), 1);
  EXPECT_EQ(MemStreamOpen(&first.stream_source), 2);
  MpegImage second(source);
  EXPECT_EQ(MemStreamOpen(&first.stream_source), 1);
}

}  // namespace
