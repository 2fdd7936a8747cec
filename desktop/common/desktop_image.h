// An MPEG file opened through the plug-in for a desktop's image loader: the
// eight entry points over bytes in memory, each call made under one lock
// for the whole process, pages handed over as top-down RGB rows. Nothing
// here throws, exits or prints; every failure is a message for the user.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#define TOVRIK_DESKTOP_API __attribute__((visibility("default")))

// The plug-in never reads past the first 4 MiB of a file, so a loader need
// keep no more.
constexpr size_t kDesktopReadLimit = 0x400000;

// True when `data` begins as the plug-in's streams do: a pack header, a
// sequence header, or transport packets of 188 or 192 bytes in step.
TOVRIK_DESKTOP_API bool LooksLikeMpegStream(const uint8_t* data, size_t size);

// One page, top row first, red, green, blue. `rgb` comes from malloc: free()
// it, or hand it on to whatever frees it so.
struct DesktopPage {
  int width = 0;
  int height = 0;
  size_t stride = 0;  // a multiple of 4; the padding is zero
  int delay_ms = -1;  // -1 outside animation mode
  uint8_t* rgb = nullptr;
};

class TOVRIK_DESKTOP_API DesktopImage {
 public:
  // Opens the start of a file: `bytes` (no more than kDesktopReadLimit of
  // them are read) and its `name`, "" when the caller cannot tell it. Null
  // with the reason in `error` when the plug-in cannot be loaded or does not
  // take the data.
  static std::unique_ptr<DesktopImage> Open(std::vector<uint8_t> bytes, const std::string& name,
                                            std::string* error);
  ~DesktopImage();
  DesktopImage(const DesktopImage&) = delete;
  DesktopImage& operator=(const DesktopImage&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  int page_count() const { return page_count_; }
  bool animated() const { return animated_; }

  // False with the reason in `error`; `page` is then untouched.
  bool DecodePage(int index, DesktopPage* page, std::string* error);

 private:
  DesktopImage() = default;
  std::vector<uint8_t> bytes_;
  std::string name_;
  void* image_ = nullptr;  // the plug-in's handle
  int width_ = 0;
  int height_ = 0;
  int page_count_ = 0;
  bool animated_ = false;
};
