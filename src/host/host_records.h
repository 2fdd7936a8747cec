// The records and entry points shared with the host. On 32-bit Windows every
// field has the fixed offset and width the hosts rely on (checked below); on
// 64-bit Linux the same records hold native pointers, so their pointer fields
// are 8 bytes wide and the offsets after them move.
#pragma once

#include <cstdint>

#if defined(_WIN32)
#define VSK_API __stdcall
#define VSK_CDECL __cdecl
#else
#define VSK_API
#define VSK_CDECL
#endif

enum : int32_t {
  VSK_OK = 0,
  VSK_ERR_FAILED = -1,
  VSK_ERR_UNSUPPORTED = -4,
  VSK_ERR_NO_STREAM = -5,
  VSK_ERR_FORMAT = -6,
  VSK_ERR_PAGE = -9,
};

struct HostInfo {
  uint32_t reserved;
  char host_company[40];
  char host_product[40];  // the host's record may go on; only these two names are read
};

struct FormatInfo {
  int32_t format_kind;
  uint32_t format_tag;
  char description[40];
  char short_name[8];
  const char* extensions;  // "MPG\0MPEG\0\0\0\0": the list ends at the first empty entry
  char default_extension[8];
  uint32_t capabilities;
  uint32_t reserved_72;
  uint32_t reserved_76;
};

struct PlugInInfo {
  uint32_t reserved_0;
  int32_t version;
  char name[40];
  uint32_t reserved_48;
  int32_t format_count;
  FormatInfo* formats;
};

// Cdecl, unlike the exports. Its result is not used.
typedef int32_t(VSK_CDECL* EnsureDataCallback)(uintptr_t context, uint32_t wanted,
                                               uint32_t* available);

struct ImageSource {
  uint32_t reserved;
  const char* file_name;  // may be null: the file is then refused
  const uint8_t* data;
  uint32_t data_size;
  EnsureDataCallback ensure_callback;
  uintptr_t ensure_context;  // handed back to the callback as it was given
};

struct ImageInfo {
  uint32_t image_flags;
  uint32_t format_tag;
  int32_t width;
  int32_t height;
  int32_t bits_per_sample;
  int32_t samples_per_pixel;
  int32_t page_count;
};

struct PageInfo {
  uint32_t page_flags;
  int32_t width;
  int32_t height;
  int32_t bits_per_sample;
  int32_t samples_per_pixel;
  int32_t frame_delay;
};

struct PageDecodeParams {
  uint32_t reserved;
  int32_t page;
};

struct PageDecodeResult {
  uint32_t reserved_0;
  void* bitmap;  // an HGLOBAL of a GMEM_FIXED block, which the host then owns
  uint32_t reserved_8;
};

class PlugInImage;
typedef PlugInImage* ImageHandle;

constexpr uint32_t kMpgFormatTag = 0x0047504D;  // the bytes 'M', 'P', 'G', 0

extern "C" {
int32_t VSK_API VSK_Init(const HostInfo* host);
int32_t VSK_API VSK_GetPlugInInfo(PlugInInfo** out);
int32_t VSK_API VSK_ShowPlugInDialog(void* parent_window);
int32_t VSK_API VSK_OpenImage(const ImageSource* source, ImageHandle* out);
int32_t VSK_API VSK_CloseImage(ImageHandle image);
int32_t VSK_API VSK_GetImageInfo(ImageHandle image, ImageInfo* info);
int32_t VSK_API VSK_GetPageInfo(ImageHandle image, int32_t page, PageInfo* info);
int32_t VSK_API VSK_PageDecode(ImageHandle image, const PageDecodeParams* params,
                               PageDecodeResult* result);
}

#if UINTPTR_MAX == 0xFFFFFFFFu
#include <cstddef>
static_assert(offsetof(HostInfo, host_company) == 4, "HostInfo layout");
static_assert(offsetof(HostInfo, host_product) == 44, "HostInfo layout");
static_assert(sizeof(PlugInInfo) == 60, "PlugInInfo size");
static_assert(offsetof(PlugInInfo, version) == 4, "PlugInInfo layout");
static_assert(offsetof(PlugInInfo, name) == 8, "PlugInInfo layout");
static_assert(offsetof(PlugInInfo, reserved_48) == 48, "PlugInInfo layout");
static_assert(offsetof(PlugInInfo, format_count) == 52, "PlugInInfo layout");
static_assert(offsetof(PlugInInfo, formats) == 56, "PlugInInfo layout");
static_assert(sizeof(FormatInfo) == 80, "FormatInfo size");
static_assert(offsetof(FormatInfo, format_tag) == 4, "FormatInfo layout");
static_assert(offsetof(FormatInfo, description) == 8, "FormatInfo layout");
static_assert(offsetof(FormatInfo, short_name) == 48, "FormatInfo layout");
static_assert(offsetof(FormatInfo, extensions) == 56, "FormatInfo layout");
static_assert(offsetof(FormatInfo, default_extension) == 60, "FormatInfo layout");
static_assert(offsetof(FormatInfo, capabilities) == 68, "FormatInfo layout");
static_assert(offsetof(FormatInfo, reserved_72) == 72, "FormatInfo layout");
static_assert(offsetof(FormatInfo, reserved_76) == 76, "FormatInfo layout");
static_assert(sizeof(ImageSource) == 24, "ImageSource size");
static_assert(offsetof(ImageSource, file_name) == 4, "ImageSource layout");
static_assert(offsetof(ImageSource, data) == 8, "ImageSource layout");
static_assert(offsetof(ImageSource, data_size) == 12, "ImageSource layout");
static_assert(offsetof(ImageSource, ensure_callback) == 16, "ImageSource layout");
static_assert(offsetof(ImageSource, ensure_context) == 20, "ImageSource layout");
static_assert(sizeof(ImageInfo) == 28, "ImageInfo size");
static_assert(offsetof(ImageInfo, page_count) == 24, "ImageInfo layout");
static_assert(sizeof(PageInfo) == 24, "PageInfo size");
static_assert(offsetof(PageInfo, frame_delay) == 20, "PageInfo layout");
static_assert(sizeof(PageDecodeParams) == 8, "PageDecodeParams size");
static_assert(offsetof(PageDecodeParams, page) == 4, "PageDecodeParams layout");
static_assert(sizeof(PageDecodeResult) == 12, "PageDecodeResult size");
static_assert(offsetof(PageDecodeResult, bitmap) == 4, "PageDecodeResult layout");
static_assert(offsetof(PageDecodeResult, reserved_8) == 8, "PageDecodeResult layout");
#endif
