// The native build's counterpart of the Wine test host's pages mode: a host
// that calls the eight entry points (linked in, not loaded), decodes every
// page of each file and writes it as a .bmp file. The Wine test compares its
// files with the DLL's byte for byte; bench/pages times it whole.
//
//   tovrik_dump_pages [--host COMPANY PRODUCT] [--reference-idct] [--info] OUT_DIR FILE...
//
// The settings come from the registry under Software\COMPANY\PRODUCT (A and B
// unless told), as VSK_Init loads them: on Linux the file
// $XDG_CONFIG_HOME/tovrik/registry. --reference-idct decodes with the
// portable inverse DCT instead of the one chosen for this CPU; --info
// reports the pages without decoding them. Exits 1 when any file or page
// fails, 2 on a wrong command line.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "page_bmp.h"
#include "platform/win32.h"
#include "video/idct.h"

namespace {

struct Options {
  const char* company = "A";
  const char* product = "B";
  bool reference_idct = false;
  bool info_only = false;
  std::string out_dir;
  std::vector<const char*> files;
};

int32_t VSK_CDECL EnsureData(uintptr_t context, uint32_t /*wanted*/, uint32_t* available) {
  *available = static_cast<uint32_t>(context);  // the whole file is in memory already
  return 0;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  bytes->clear();
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + got);
  bool ok = !std::ferror(file) && bytes->size() <= UINT32_MAX;
  std::fclose(file);
  return ok;
}

ImageSource MakeSource(const char* path, const std::vector<uint8_t>& data) {
  ImageSource source = {};
  source.file_name = path;
  source.data = data.data();
  source.data_size = static_cast<uint32_t>(data.size());
  source.ensure_callback = EnsureData;
  source.ensure_context = data.size();
  return source;
}

// Answers the number of pages that failed; -1 when the file itself did.
int DumpFile(const Options& options, const char* path, int* written) {
  std::printf("%s\n", path);
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, &data)) {
    std::printf("  cannot read the file\n");
    return -1;
  }
  ImageSource source = MakeSource(path, data);
  ImageHandle image = nullptr;
  int32_t status = VSK_OpenImage(&source, &image);
  if (status != VSK_OK || !image) {
    std::printf("  open: %d\n", status);
    return -1;
  }
  ImageInfo info = {};
  info.page_count = -1;  // neither mode leaves it
  status = VSK_GetImageInfo(image, &info);
  int32_t pages = info.page_count < 0 ? 1 : info.page_count;
  std::printf("  open: 0, %dx%d, %d pages%s\n", info.width, info.height, pages,
              info.page_count < 0 ? " (page_count not written)" : "");
  int failures = status == VSK_OK ? 0 : 1;
  for (int32_t page = 0; page < pages && !options.info_only; ++page) {
    PageDecodeParams params = {0, page};
    PageDecodeResult result = {};
    status = VSK_PageDecode(image, &params, &result);
    if (status != VSK_OK || !result.bitmap) {
      std::printf("  page %d: %d\n", page, status);
      ++failures;
      continue;
    }
    const uint8_t* block = static_cast<const uint8_t*>(GlobalLock(result.bitmap));
    PageBlockShape shape;
    char why[160] = "";
    char name[512];
    PageBmpName(path, page, name, sizeof name);
    std::string bmp_path = options.out_dir + "/" + name;
    if (!ReadPageBlockShape(block, &shape, why, sizeof why)) {
      std::printf("  page %d: %s\n", page, why);
      ++failures;
    } else if (shape.width != info.width || shape.height != info.height) {
      std::printf("  page %d: %dx%d, unlike the image's %dx%d\n", page, shape.width,
                  shape.height, info.width, info.height);
      ++failures;
    } else if (!WritePageBmp(bmp_path.c_str(), block, shape.block_size)) {
      std::printf("  page %d: cannot write %s\n", page, bmp_path.c_str());
      ++failures;
    } else {
      std::printf("  page %d: %dx%d, %u bytes\n", page, shape.width, shape.height,
                  shape.block_size);
      ++*written;
    }
    GlobalUnlock(result.bitmap);
    GlobalFree(result.bitmap);  // the host's from the moment it was handed over
  }
  VSK_CloseImage(image);
  return failures;
}

// The decoder picks its inverse DCT for the CPU when it first decodes a
// picture, so one page is decoded and thrown away before the portable version
// is put in its place.
bool UseReferenceIdct(const char* path) {
  std::vector<uint8_t> data;
  if (!ReadWholeFile(path, &data)) return false;
  ImageSource source = MakeSource(path, data);
  ImageHandle image = nullptr;
  if (VSK_OpenImage(&source, &image) != VSK_OK) return false;
  PageDecodeParams params = {0, 0};
  PageDecodeResult result = {};
  bool decoded = VSK_PageDecode(image, &params, &result) == VSK_OK;
  if (decoded) GlobalFree(result.bitmap);
  VSK_CloseImage(image);
  IdctDspInit(&Idct, 0);
  return decoded;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (std::strcmp(argv[i], "--host") == 0 && i + 2 < argc) {
      options->company = argv[++i];
      options->product = argv[++i];
    } else if (std::strcmp(argv[i], "--reference-idct") == 0) {
      options->reference_idct = true;
    } else if (std::strcmp(argv[i], "--info") == 0) {
      options->info_only = true;
    } else {
      return false;
    }
  }
  if (argc - i < 2) return false;
  options->out_dir = argv[i++];
  options->files.assign(argv + i, argv + argc);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s [--host COMPANY PRODUCT] [--reference-idct] [--info] OUT_DIR FILE...\n",
                 argv[0]);
    return 2;
  }
  HostInfo host = {};
  std::snprintf(host.host_company, sizeof host.host_company, "%s", options.company);
  std::snprintf(host.host_product, sizeof host.host_product, "%s", options.product);
  std::printf("host: %s, %s\n", host.host_company, host.host_product);
  int32_t status = VSK_Init(&host);
  std::printf("init: %d\n", status);
  if (status != VSK_OK) return 1;
  if (options.reference_idct && !UseReferenceIdct(options.files[0])) {
    std::printf("cannot decode a first page of %s to switch the inverse DCT\n", options.files[0]);
    return 1;
  }
  int written = 0;
  int failed = 0;
  for (const char* path : options.files) {
    int failures = DumpFile(options, path, &written);
    failed += failures < 0 ? 1 : failures;
  }
  std::printf("%d pages written, %d failed\n", written, failed);
  return failed == 0 ? 0 : 1;
}
