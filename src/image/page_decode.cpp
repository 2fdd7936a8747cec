// Handing the host one page as a packed bitmap.
#include "image/plugin_image.h"

int32_t MpegImage::PageDecode(const PageDecodeParams*, PageDecodeResult*) {
  // No page yields a frame until the decode run is wired in here.
  return VSK_ERR_FAILED;
}
