// The native build's counterpart of the Wine test host's pages mode: a host
// that calls the eight entry points (linked in, not loaded), decodes every
// page of each file and writes it as a .bmp file. The Wine test compares its
// files with the DLL's byte for byte; bench/pages times it whole. Files are
// mapped, as the tovrik command maps them, so that only what the plug-in
// reads is read.
//
//   tovrik_dump_pages [--host COMPANY PRODUCT] [--info] [--times]
//                     OUT_DIR FILE...
//
// The settings come from the registry under Software\COMPANY\PRODUCT (A and B
// unless told), as VSK_Init loads them: on Linux the file
// $XDG_CONFIG_HOME/tovrik/registry (TOVRIK_CPU_MASK=0 in the environment
// decodes with the portable kernels alone). --info reports the pages without
// decoding them; --times ends with the wall time spent mapping, opening,
// decoding (the first page, which also indexes the stream, apart) and
// writing. Exits 1 when any file or page fails, 2 on a
// wrong command line.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "page_bmp.h"
#include "platform/win32.h"

namespace {

struct Options {
  const char* company = "A";
  const char* product = "B";
  bool info_only = false;
  bool times = false;
  std::string out_dir;
  std::vector<const char*> files;
};

// Wall time by phase, in seconds.
struct Times {
  double map = 0;
  double open = 0;
  double first_page = 0;
  double later_pages = 0;
  double write = 0;
};

Times times;

class Stopwatch {
 public:
  explicit Stopwatch(double* total) : total_(total), start_(Clock::now()) {}
  ~Stopwatch() { *total_ += std::chrono::duration<double>(Clock::now() - start_).count(); }

 private:
  using Clock = std::chrono::steady_clock;
  double* total_;
  Clock::time_point start_;
};

int32_t VSK_CDECL EnsureData(uintptr_t context, uint32_t /*wanted*/, uint32_t* available) {
  *available = static_cast<uint32_t>(context);  // the whole file is mapped already
  return 0;
}

// A whole file mapped read-only; it must outlive the image opened over it.
class MappedFile {
 public:
  explicit MappedFile(const char* path) {
    Stopwatch stopwatch(&times.map);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
        static_cast<uint64_t>(info.st_size) <= UINT32_MAX) {
      void* mapping =
          mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (mapping != MAP_FAILED) {
        data_ = static_cast<const uint8_t*>(mapping);
        size_ = static_cast<uint32_t>(info.st_size);
      }
    }
    close(fd);
  }
  ~MappedFile() {
    if (data_) munmap(const_cast<uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool ok() const { return data_ != nullptr; }

  ImageSource Source(const char* path) const {
    ImageSource source = {};
    source.file_name = path;
    source.data = data_;
    source.data_size = size_;
    source.ensure_callback = EnsureData;
    source.ensure_context = size_;
    return source;
  }

 private:
  const uint8_t* data_ = nullptr;
  uint32_t size_ = 0;
};

// Answers the number of pages that failed; -1 when the file itself did.
int DumpFile(const Options& options, const char* path, int* written) {
  std::printf("%s\n", path);
  MappedFile file(path);
  if (!file.ok()) {
    std::printf("  cannot map the file (an empty file cannot be mapped either)\n");
    return -1;
  }
  ImageSource source = file.Source(path);
  ImageHandle image = nullptr;
  ImageInfo info = {};
  info.page_count = -1;  // neither mode leaves it
  int32_t open_status;
  int32_t info_status = VSK_ERR_FAILED;
  {
    Stopwatch stopwatch(&times.open);
    open_status = VSK_OpenImage(&source, &image);
    if (open_status == VSK_OK && image) info_status = VSK_GetImageInfo(image, &info);
  }
  if (open_status != VSK_OK || !image) {
    std::printf("  open: %d\n", open_status);
    return -1;
  }
  int32_t pages = info.page_count < 0 ? 1 : info.page_count;
  std::printf("  open: 0, %dx%d, %d pages%s\n", info.width, info.height, pages,
              info.page_count < 0 ? " (page_count not written)" : "");
  int failures = info_status == VSK_OK ? 0 : 1;
  for (int32_t page = 0; page < pages && !options.info_only; ++page) {
    PageDecodeParams params = {0, page};
    PageDecodeResult result = {};
    int32_t status;
    {
      Stopwatch stopwatch(page == 0 ? &times.first_page : &times.later_pages);
      status = VSK_PageDecode(image, &params, &result);
    }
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
      std::printf("  page %d: %dx%d, unlike the image's %dx%d\n", page, shape.width, shape.height,
                  info.width, info.height);
      ++failures;
    } else {
      bool wrote;
      {
        Stopwatch stopwatch(&times.write);
        wrote = WritePageBmp(bmp_path.c_str(), block, shape.block_size);
      }
      if (wrote) {
        std::printf("  page %d: %dx%d, %u bytes\n", page, shape.width, shape.height,
                    shape.block_size);
        ++*written;
      } else {
        std::printf("  page %d: cannot write %s\n", page, bmp_path.c_str());
        ++failures;
      }
    }
    GlobalUnlock(result.bitmap);
    GlobalFree(result.bitmap);  // the host's from the moment it was handed over
  }
  VSK_CloseImage(image);
  return failures;
}

bool ParseOptions(int argc, char** argv, Options* options) {
  int i = 1;
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (std::strcmp(argv[i], "--host") == 0 && i + 2 < argc) {
      options->company = argv[++i];
      options->product = argv[++i];
    } else if (std::strcmp(argv[i], "--info") == 0) {
      options->info_only = true;
    } else if (std::strcmp(argv[i], "--times") == 0) {
      options->times = true;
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
                 "usage: %s [--host COMPANY PRODUCT] [--info] [--times] "
                 "OUT_DIR FILE...\n",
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
  int written = 0;
  int failed = 0;
  for (const char* path : options.files) {
    int failures = DumpFile(options, path, &written);
    failed += failures < 0 ? 1 : failures;
  }
  std::printf("%d pages written, %d failed\n", written, failed);
  if (options.times) {
    std::printf("ms: map %.2f, open %.2f, first page %.2f, later pages %.2f, write %.2f\n",
                times.map * 1e3, times.open * 1e3, times.first_page * 1e3, times.later_pages * 1e3,
                times.write * 1e3);
  }
  return failed == 0 ? 0 : 1;
}
