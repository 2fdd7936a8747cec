#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/plugin.h"
#include "host/settings.h"
#include "image/plugin_image.h"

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
  ImageSource source = {0, "picture.bmp", data.data(), static_cast<uint32_t>(data.size()),
                        nullptr, 0};
  ImageHandle handle = reinterpret_cast<ImageHandle>(0x5678);
  EXPECT_EQ(VSK_OpenImage(&source, &handle), VSK_ERR_FORMAT);
  EXPECT_EQ(handle, nullptr);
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
