// A stand-in for libtovrik.so with the same eight entry points, for the
// tests of tovrik's workers: it shows every file as a 2 x 2 still picture,
// except that decoding a file whose name holds "crash" kills the process,
// as a fault in a decoder would.
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_records.h"

#define EXPORTED extern "C"

class PlugInImage {
 public:
  std::string name;
};

namespace {

constexpr int kSide = 2;
constexpr size_t kStride = 8;  // 2 pixels of 3 bytes, padded to 4
PlugInInfo plug_in_info;
FormatInfo format_info;
const char kExtensions[] = "MPG\0MPEG\0\0\0";

void StoreLe32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

EXPORTED int32_t VSK_Init(const HostInfo*) {
  std::strcpy(plug_in_info.name, "Crashing stand-in");
  plug_in_info.version = 1;
  plug_in_info.format_count = 1;
  plug_in_info.formats = &format_info;
  format_info.format_kind = 1;
  format_info.extensions = kExtensions;
  return VSK_OK;
}

EXPORTED int32_t VSK_GetPlugInInfo(PlugInInfo** out) {
  *out = &plug_in_info;
  return VSK_OK;
}

EXPORTED int32_t VSK_ShowPlugInDialog(void*) { return VSK_OK; }

EXPORTED int32_t VSK_OpenImage(const ImageSource* source, ImageHandle* out) {
  *out = new PlugInImage{source->file_name ? source->file_name : ""};
  return VSK_OK;
}

EXPORTED int32_t VSK_CloseImage(ImageHandle image) {
  delete image;
  return VSK_OK;
}

EXPORTED int32_t VSK_GetImageInfo(ImageHandle, ImageInfo* info) {
  *info = ImageInfo{0, kMpgFormatTag, kSide, kSide, 8, 3, 1};
  return VSK_OK;
}

EXPORTED int32_t VSK_GetPageInfo(ImageHandle, int32_t page, PageInfo* info) {
  if (page != 0) return VSK_ERR_PAGE;
  info->page_flags = 1;
  info->width = kSide;
  info->height = kSide;
  info->bits_per_sample = 8;
  info->samples_per_pixel = 3;
  return VSK_OK;
}

EXPORTED int32_t VSK_PageDecode(ImageHandle image, const PageDecodeParams*,
                                PageDecodeResult* result) {
  if (image->name.find("crash") != std::string::npos) std::raise(SIGSEGV);
  auto* block = static_cast<uint8_t*>(std::calloc(40 + kStride * kSide, 1));
  StoreLe32(block, 40);
  StoreLe32(block + 4, kSide);
  StoreLe32(block + 8, kSide);
  block[12] = 1;   // biPlanes
  block[14] = 24;  // biBitCount
  std::memset(block + 40, 0x80, kStride * kSide);
  result->bitmap = block;
  result->reserved_8 = 0;
  return VSK_OK;
}
