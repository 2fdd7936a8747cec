/*
 * Builds an image over the host's data and hands it out only once GetImageInfo has accepted the
 * stream.
 */
#include <new>

#include "decode/decode_run.h"
#include "image/plugin_image.h"

MpegImage::MpegImage(const ImageSource& host_source)
    : source(host_source), window_start(host_source.data) {
  // IndexNextPicture makes each entry with new and leaves it here, so the array must delete them.
  iframes.SetOwnsElements(true);
  uint32_t size = source.data_size < kMaxStreamBytes ? source.data_size : kMaxStreamBytes;
  MemStreamReset(source.data, size, &stream_source);
}

MpegImage::~MpegImage() { DropKeptRun(this); }

MpegImage* CreateMpegImage(const ImageSource* source) {
  MpegImage* image = new (std::nothrow) MpegImage(*source);
  if (!image) return nullptr;
  ImageInfo scratch = {};
  PlugInImage* base = image;
  if (base->GetImageInfo(&scratch) != VSK_OK) {
    delete base;
    return nullptr;
  }
  return image;
}
