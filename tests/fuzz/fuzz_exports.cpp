// libFuzzer target over the exported API, as a host drives it: open the input
// as a file named x.mpg, read image and page info, decode every page in both
// modes, close. Any crash, leak or sanitizer report is a finding.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/host_records.h"
#include "host/settings.h"
#include "platform/win32.h"

namespace {

void InitOnce() {
  static bool done = [] {
    // Settings are set below, per input; the registry file stays private.
    char folder[] = "/tmp/tovrik-fuzz-XXXXXX";
    if (mkdtemp(folder)) setenv("XDG_CONFIG_HOME", folder, 1);
    HostInfo host = {};
    std::strcpy(host.host_company, "Fuzz");
    std::strcpy(host.host_product, "Exports");
    VSK_Init(&host);
    return true;
  }();
  (void)done;
}

void DecodeEveryPage(const uint8_t* data, size_t size) {
  ImageSource source = {0, "x.mpg", data, static_cast<uint32_t>(size), nullptr, 0};
  ImageHandle image = nullptr;
  if (VSK_OpenImage(&source, &image) != VSK_OK) return;
  ImageInfo info = {};
  VSK_GetImageInfo(image, &info);
  for (int32_t page = 0; page < info.page_count; ++page) {
    PageInfo page_info = {};
    if (VSK_GetPageInfo(image, page, &page_info) != VSK_OK) break;
    PageDecodeParams params = {0, page};
    PageDecodeResult result = {};
    if (VSK_PageDecode(image, &params, &result) == VSK_OK) GlobalFree(result.bitmap);
  }
  VSK_CloseImage(image);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InitOnce();
  Settings = kDefaultSettings;
  DecodeEveryPage(data, size);
  Settings.Animate = 1;
  Settings.animate_pos = 5;  // few pages keep each input quick
  DecodeEveryPage(data, size);
  return 0;
}
