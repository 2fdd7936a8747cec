// libFuzzer target over the exported API, as a host drives it: open the input
// as a file named x.mpg, read image and page info, decode every page in both
// modes, close. Any crash, leak or sanitizer report is a finding. The fuzz
// build skips pictures above TOVRIK_FUZZ_MAX_PIXELS, so each input takes
// milliseconds.
//
// Each page is also decoded twice more, every fresh global-memory block
// filled with 0x00 the first time and 0xFF the second: a page that shows
// bytes no decode wrote differs, and that is a finding too (ASan cannot see
// it). TOVRIK_FUZZ_FILL_CHECK=0 in the environment leaves the check out.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "decode/converted_frame.h"
#include "fuzz_support.h"
#include "host/host_records.h"
#include "host/settings.h"
#include "platform/posix/test_hooks.h"
#include "platform/win32.h"

namespace {

bool fill_check = false;

// The private settings folder, removed when the process ends.
char settings_folder[] = "/tmp/tovrik-fuzz-XXXXXX";

void RemoveSettingsFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(settings_folder, ignored);
}

void InitOnce() {
  static bool done = [] {
    // Settings are set below, per input; the registry file stays private.
    if (mkdtemp(settings_folder)) {
      setenv("XDG_CONFIG_HOME", settings_folder, 1);
      std::atexit(RemoveSettingsFolder);
    }
    const char* check = std::getenv("TOVRIK_FUZZ_FILL_CHECK");
    fill_check = !check || std::strcmp(check, "0") != 0;
    HostInfo host = {};
    std::strcpy(host.host_company, "Fuzz");
    std::strcpy(host.host_product, "Exports");
    VSK_Init(&host);
    return true;
  }();
  (void)done;
}

// The page's bitmap block, header and rows, or nothing when it failed.
std::vector<uint8_t> DecodePage(ImageHandle image, int32_t page) {
  PageDecodeParams params = {0, page};
  PageDecodeResult result = {};
  std::vector<uint8_t> bitmap;
  if (VSK_PageDecode(image, &params, &result) != VSK_OK) return bitmap;
  const auto* bytes = static_cast<const uint8_t*>(result.bitmap);
  BitmapInfoHeader header;
  std::memcpy(&header, bytes, sizeof header);
  size_t stride = ((size_t(header.biWidth) * 24 + 31) / 32) * 4;
  bitmap.assign(bytes, bytes + sizeof header + stride * size_t(header.biHeight));
  GlobalFree(result.bitmap);
  return bitmap;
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
    if (!fill_check) {
      DecodePage(image, page);
      continue;
    }
    // Header state outlives a pass: a first decode of the page leaves the
    // state both compared decodes then start from.
    DecodePage(image, page);
    FillFreshGlobalBlocks(0x00);
    std::vector<uint8_t> zeros = DecodePage(image, page);
    FillFreshGlobalBlocks(0xFF);
    std::vector<uint8_t> ones = DecodePage(image, page);
    FillFreshGlobalBlocks(-1);
    Require(zeros == ones, "a page shows bytes that no decode wrote");
  }
  VSK_CloseImage(image);
}

}  // namespace

// Each input decodes every page three times, and each page pass frees
// megabytes of planes and frames: ASan's quarantine of freed blocks (256 MB
// by default) filled with them, and a worker held about 620 MB after 3,000
// inputs. 32 MB, given back to the system as it recycles, still holds the
// blocks of several page passes, so a use after free within a pass or the
// next is still seen; a worker stays near 225 MB. ASAN_OPTIONS overrides it.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=32:allocator_release_to_os_interval_ms=1000";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InitOnce();
  Settings = kDefaultSettings;
  DecodeEveryPage(data, size);
  Settings.Animate = 1;
  Settings.animate_pos = 5;  // few pages keep each input quick
  DecodeEveryPage(data, size);
  return 0;
}
