// The eight entry points the host finds by name, and the module's attach.
#include <cstring>

#include "decode/dsp_init.h"
#include "host/plugin.h"
#include "host/property_sheet.h"
#include "host/settings.h"
#include "image/plugin_image.h"
#include "platform/cpu.h"
#include "platform/work_memory.h"
#include "res/resource.h"

#if defined(_WIN32)
#define VSK_EXPORT
#else
#define VSK_EXPORT __attribute__((visibility("default")))
#endif

HINSTANCE module_instance;
int32_t initialised;
PlugInInfo plug_in_info;
FormatInfo format_info;

namespace {

// Host pointers to it stay valid for the life of the module, so it never changes.
const char kExtensionList[12] = "MPG\0MPEG\0\0";

// Fixed-size host fields hold their text, a NUL and zeros after it.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  std::memset(field, 0, N);
  std::strncpy(field, text, N - 1);
}

void FillFormatInfo() {
  format_info.format_tag = kMpgFormatTag;
  format_info.extensions = kExtensionList;
  format_info.capabilities = 0xC8640A;
  format_info.reserved_72 = 0;
  format_info.format_kind = 1;
  CopyField(format_info.description, "Motion Picture Experts Group");
  CopyField(format_info.default_extension, "MPG");
  CopyField(format_info.short_name, "MPG");
}

void FillPlugInInfo() {
  plug_in_info.reserved_48 = 0;
  plug_in_info.version = 100;
  plug_in_info.format_count = 1;
  plug_in_info.formats = &format_info;
  std::memset(plug_in_info.name, 0, sizeof plug_in_info.name);
  LoadStringA(module_instance, IDS_PLUGIN_NAME, plug_in_info.name, sizeof plug_in_info.name);
}

}  // namespace

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    module_instance = instance;
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
#endif

extern "C" {

VSK_EXPORT int32_t VSK_API VSK_Init(const HostInfo* host) {
  BuildSettingsKey(host->host_company, host->host_product);
  LoadSettings();
  FillFormatInfo();
  FillPlugInInfo();
  // The kernels from the start: the picture count of an open already skips
  // slices through the start-code search.
  DspInit(CpuFlags());
  initialised = 1;
  return VSK_OK;
}

VSK_EXPORT int32_t VSK_API VSK_GetPlugInInfo(PlugInInfo** out) {
  if (!initialised) return VSK_ERR_FAILED;
  *out = &plug_in_info;
  return VSK_OK;
}

VSK_EXPORT int32_t VSK_API VSK_ShowPlugInDialog(void* parent_window) {
  if (!initialised) return VSK_ERR_FAILED;
  ShowPropertySheet(static_cast<HWND>(parent_window));
  return VSK_OK;
}

VSK_EXPORT int32_t VSK_API VSK_OpenImage(const ImageSource* source, ImageHandle* out) {
  if (!initialised) return VSK_ERR_FAILED;
  *out = nullptr;
  MpegImage* image = CreateMpegImage(source);
  *out = image;
  return image ? VSK_OK : VSK_ERR_FORMAT;
}

VSK_EXPORT int32_t VSK_API VSK_CloseImage(ImageHandle image) {
  delete image;
  ReleaseWorkBlocks();
  return VSK_OK;
}

// A null handle has no defined status; refusing it beats a crash.
VSK_EXPORT int32_t VSK_API VSK_GetImageInfo(ImageHandle image, ImageInfo* info) {
  if (!image) return VSK_ERR_FAILED;
  return image->GetImageInfo(info);
}

VSK_EXPORT int32_t VSK_API VSK_GetPageInfo(ImageHandle image, int32_t page, PageInfo* info) {
  if (!image) return VSK_ERR_FAILED;
  return image->GetPageInfo(page, info);
}

VSK_EXPORT int32_t VSK_API VSK_PageDecode(ImageHandle image, const PageDecodeParams* params,
                                          PageDecodeResult* result) {
  if (!image) return VSK_ERR_FAILED;
  return image->PageDecode(params, result);
}

}  // extern "C"
