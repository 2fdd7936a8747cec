/*
 * Opens an MPEG file held in memory through the plug-in library and turns its pages into RGB rows.
 * Opening caps and keeps the bytes, loads the plug-in on first use, then asks it for a handle and
 * for the size, page count and mode. Decoding a page uses that handle and converts the bitmap the
 * plug-in returns into a malloc block that passes to the caller. Calls into the plug-in, closing
 * included, hold one process-wide lock, while the pixel conversion runs outside it.
 */
#include "desktop_image.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "format/mpeg_constants.h"
#include "host/host_records.h"
#include "host_names.h"
#include "page_bitmap.h"
#include "plugin.h"

namespace {

constexpr uint32_t kAnimationFlags = 3;
constexpr uint32_t kNoModeFlags = 0xFFFFFFFFu;  // image_flags stays so when no mode is set

// The plug-in keeps its state per process and takes no locks of its own:
// every thread of the host, through any adapter, calls in under this one.
std::mutex& PluginLock() {
  // A local static is built on first use, and the language makes that safe when several threads
  // arrive at once.
  static std::mutex lock;
  return lock;
}

struct LoadedPlugin {
  bool tried = false;
  bool loaded = false;
  std::string error;
  Plugin entries;
};

// The plug-in lives beside this library. Loaded and started once; called
// with PluginLock held.
const LoadedPlugin& ThePlugin() {
  static LoadedPlugin plugin;
  if (plugin.tried) return plugin;
  // Set before the work starts, so a failure is remembered too: later calls get the same error
  // back without another load.
  plugin.tried = true;
  Dl_info self = {};
  // An address inside this library makes dladdr report this library's own path, not the host
  // program's.
  if (!dladdr(reinterpret_cast<void*>(&LooksLikeMpegStream), &self) || !self.dli_fname) {
    plugin.error = "cannot tell where the Tovrik plug-in is installed";
    return plugin;
  }
  std::string folder(self.dli_fname);
  size_t slash = folder.rfind('/');
  // "/usr/lib/a.so" gives "/usr/lib"; a path without a slash means the current folder.
  folder = slash == std::string::npos ? "." : folder.substr(0, slash);
  if (!LoadPlugin(folder + "/libtovrik.so", &plugin.entries, &plugin.error)) return plugin;
  HostInfo host = TovrikHostInfo();
  plugin.loaded = plugin.entries.Init(&host) == VSK_OK;
  if (!plugin.loaded) plugin.error = "the Tovrik plug-in did not start";
  return plugin;
}

// The context is not a pointer but the byte count itself, as Open stores it. The result is 0 even
// when fewer bytes exist than were wanted, so `available` is what tells the plug-in where the data
// ends.
int32_t EnsureHeld(uintptr_t held, uint32_t /*wanted*/, uint32_t* available) {
  *available = static_cast<uint32_t>(held);  // every byte there is, is in memory already
  return 0;
}

uint32_t LoadBe32(const uint8_t* p) {
  // Each of the first three bytes is widened before its shift; as a plain int, a first byte of
  // 0x80 or more would not fit. The bytes 00 00 01 BA give 0x000001BA.
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Looks for the sync byte at three packet starts. With `first` 0 and packets of 188 bytes these
// are offsets 0, 188 and 376, so fewer than 377 bytes never match.
bool PacketsInStep(const uint8_t* data, size_t size, size_t first, size_t packet) {
  constexpr int kSyncsNeeded = 3;
  for (int i = 0; i < kSyncsNeeded; ++i) {
    size_t at = first + packet * i;
    if (at >= size || data[at] != kTransportSyncByte) return false;
  }
  return true;
}

std::string PageFailure(int index, int page_count, int32_t status) {
  // Indexes count from 0 and messages from 1: index 4 of 3 pages reads "page 5 out of range (3
  // pages)".
  const std::string page = "page " + std::to_string(index + 1);
  switch (status) {
    case VSK_ERR_PAGE:
      return page + " out of range (" + std::to_string(page_count) +
             (page_count == 1 ? " page)" : " pages)");
    case VSK_ERR_NO_STREAM:
      return "the plug-in could not open a stream over the data";
    case VSK_ERR_FAILED:
      return page + " yielded no picture";
    default:
      return page + ": the plug-in failed (status " + std::to_string(status) + ")";
  }
}

// The bitmap's rows, flipped and swapped into a block of our own.
bool ToRgb(const PageBitmap& bitmap, DesktopPage* page) {
  const PixelRows rows = bitmap.Rows();
  const size_t row_bytes = static_cast<size_t>(rows.width) * 3;
  // Rounds up to a multiple of 4: a width of 5 has 15 bytes of pixels and a stride of 16, while a
  // width of 4 stays at 12.
  const size_t stride = (row_bytes + 3) & ~size_t{3};
  auto* rgb = static_cast<uint8_t*>(std::malloc(stride * rows.height));
  if (!rgb) return false;
  for (int y = 0; y < rows.height; ++y) {
    const uint8_t* from = rows.Row(y);
    uint8_t* to = rgb + stride * y;
    for (size_t x = 0; x < row_bytes; x += 3) {
      to[x] = from[x + 2];
      to[x + 1] = from[x + 1];
      to[x + 2] = from[x];
    }
    // malloc leaves the padding undefined, so it is cleared here.
    std::memset(to + row_bytes, 0, stride - row_bytes);
  }
  page->width = rows.width;
  page->height = rows.height;
  page->stride = stride;
  page->rgb = rgb;
  return true;
}

}  // namespace

bool LooksLikeMpegStream(const uint8_t* data, size_t size) {
  if (size >= 4) {
    uint32_t code = LoadBe32(data);
    if (code == kPackStartCode || code == kSequenceHeaderCode) return true;
  }
  return PacketsInStep(data, size, 0, kTransportPacketBytes) ||
         PacketsInStep(data, size, kTimeCodeBytes, kTimeCodedPacketBytes);
}

std::unique_ptr<DesktopImage> DesktopImage::Open(std::vector<uint8_t> bytes,
                                                 const std::string& name, std::string* error) {
  try {
    std::unique_ptr<DesktopImage> image(new DesktopImage);
    if (bytes.size() > kDesktopReadLimit) bytes.resize(kDesktopReadLimit);
    // Moved into the object before `source` points at them, so the pointers stay good for as long
    // as the image lives.
    image->bytes_ = std::move(bytes);
    image->name_ = name;
    static const uint8_t kEmpty = 0;
    ImageSource source = {};
    source.file_name = image->name_.c_str();
    // An empty vector may return a null data pointer; the static byte gives the plug-in a real
    // address with size 0.
    source.data = image->bytes_.empty() ? &kEmpty : image->bytes_.data();
    source.data_size = static_cast<uint32_t>(image->bytes_.size());
    source.ensure_callback = EnsureHeld;
    source.ensure_context = image->bytes_.size();

    // Must stay declared after `image`. Locals are destroyed in reverse order, so an early return
    // releases the lock before the image's destructor takes it again; the other way round the
    // thread would deadlock on itself.
    std::lock_guard<std::mutex> hold(PluginLock());
    const LoadedPlugin& plugin = ThePlugin();
    if (!plugin.loaded) {
      *error = plugin.error;
      return nullptr;
    }
    ImageHandle handle = nullptr;
    if (plugin.entries.OpenImage(&source, &handle) != VSK_OK || !handle) {
      *error = image->bytes_.empty() ? "not an MPEG video stream (the file is empty)"
                                     : "not an MPEG video stream";
      return nullptr;
    }
    // From here on the destructor closes the handle, on the failing returns below as well.
    image->image_ = handle;
    ImageInfo info = {};
    info.image_flags = kNoModeFlags;
    if (plugin.entries.GetImageInfo(handle, &info) != VSK_OK) {
      *error = "not an MPEG video stream";
      return nullptr;
    }
    if (info.image_flags == kNoModeFlags) {
      *error = "the Tovrik settings choose neither a still frame nor an animation";
      return nullptr;
    }
    image->width_ = info.width;
    image->height_ = info.height;
    image->page_count_ = info.page_count;
    image->animated_ = info.image_flags == kAnimationFlags;
    if (image->page_count_ <= 0) {
      *error = "no picture in the first 4 MiB";
      return nullptr;
    }
    return image;
  } catch (const std::bad_alloc&) {
    *error = "not enough memory for the file";
    return nullptr;
  }
}

DesktopImage::~DesktopImage() {
  // Null when Open gave up before it had a handle; the plug-in may then not be loaded at all.
  if (!image_) return;
  std::lock_guard<std::mutex> hold(PluginLock());
  ThePlugin().entries.CloseImage(static_cast<ImageHandle>(image_));
}

bool DesktopImage::DecodePage(int index, DesktopPage* page, std::string* error) {
  try {
    if (index < 0 || index >= page_count_) {
      *error = PageFailure(index, page_count_, VSK_ERR_PAGE);
      return false;
    }
    ImageHandle handle = static_cast<ImageHandle>(image_);
    PageInfo info = {};
    info.frame_delay = -1;
    PageDecodeResult result = {};
    int32_t status;
    {
      std::lock_guard<std::mutex> hold(PluginLock());
      const Plugin& entries = ThePlugin().entries;
      status = entries.GetPageInfo(handle, index, &info);
      if (status == VSK_OK) {
        PageDecodeParams params = {};
        params.page = index;
        status = entries.PageDecode(handle, &params, &result);
      }
    }
    if (status != VSK_OK) {
      *error = PageFailure(index, page_count_, status);
      return false;
    }
    PageBitmap bitmap;
    if (!bitmap.Adopt(result.bitmap, error)) return false;
    // Filled as a local and copied out only on success, which leaves the caller's page alone on
    // failure.
    DesktopPage decoded;
    if (!ToRgb(bitmap, &decoded)) {
      *error = "not enough memory for the page";
      return false;
    }
    decoded.delay_ms = animated_ ? info.frame_delay : -1;
    *page = decoded;
    return true;
  } catch (const std::bad_alloc&) {
    *error = "not enough memory for the page";
    return false;
  }
}
