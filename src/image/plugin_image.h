// The image objects behind the host's image handles.
#pragma once

#include <cstdint>

#include "format/mpeg_constants.h"
#include "host/host_records.h"
#include "image/ptr_array.h"
#include "stream/mem_stream.h"

// The host-facing interface; the slot order is part of it.
class PlugInImage {
 public:
  virtual ~PlugInImage() = default;
  virtual int32_t GetImageInfo(ImageInfo* info) = 0;
  virtual int32_t GetPageInfo(int32_t page, PageInfo* info) = 0;
  virtual int32_t PageDecode(const PageDecodeParams* params, PageDecodeResult* result) = 0;
  // Nothing calls these; they hold their places in the interface.
  virtual int32_t OptionalOperationA(uint32_t, uint32_t) { return VSK_ERR_UNSUPPORTED; }
  virtual int32_t OptionalOperationB(uint32_t, uint32_t) { return VSK_ERR_UNSUPPORTED; }
  virtual int32_t OptionalOperationC(uint32_t) { return VSK_ERR_UNSUPPORTED; }
  virtual int32_t OptionalOperationD() { return VSK_ERR_UNSUPPORTED; }
  virtual int32_t OptionalOperationE(uint32_t) { return VSK_ERR_UNSUPPORTED; }
};

struct IPictureEntry {
  int32_t picture_number;  // 1-based, counting every picture start code in stream order
};

class MpegImage : public PlugInImage {
 public:
  explicit MpegImage(const ImageSource& host_source);
  // Frees the decode run kept for the image's next page.
  ~MpegImage() override;

  int32_t GetImageInfo(ImageInfo* info) override;
  int32_t GetPageInfo(int32_t page, PageInfo* info) override;
  int32_t PageDecode(const PageDecodeParams* params, PageDecodeResult* result) override;

  // The image-info pass: 0 on success, 1 on failure.
  int32_t ReadStreamInfo();
  // One step of counting pictures: 1 when a picture was found, 0 at the
  // sequence end code. Works on the started reader of the current pass.
  int32_t IndexNextPicture();
  // Indexes the stream on first use and decodes the page's frame into
  // ConvertedFrame: VSK_OK, VSK_ERR_FAILED (no frame) or VSK_ERR_NO_STREAM.
  int32_t DecodeToPage(int32_t page);

  ImageSource source;
  const uint8_t* window_start;
  uint32_t bytes_available = 0;
  PtrArray<IPictureEntry> iframes;
  int32_t indexed = 0;
  int32_t picture_count = 0;
  int32_t insert_pos = 0;
  MemStreamSource stream_source;
  int32_t analysed = 0;
  int32_t width = 0;
  int32_t height = 0;
  // While counting: a first field was met and its second field is awaited.
  int32_t counting_second_field = 0;
};

// The picture number T a page shows, from the settings of the moment.
int32_t PageTargetPicture(int32_t page, int32_t picture_count);

// The I-picture to start from for target picture T and the run length that
// reaches T from there. False when the stream has no I-picture.
bool ChooseRunStart(const PtrArray<IPictureEntry>& iframes, int32_t target, int32_t* start,
                    int32_t* run_length);

// Bytes of one bitmap row: width x 3 rounded up to a multiple of 4.
int32_t BitmapStride(int32_t width);

// Moves ConvertedFrame into a new bitmap block for the host, leaving the
// frame empty. VSK_ERR_FAILED, with nothing handed over, when the block
// cannot be allocated.
int32_t PackConvertedFrame(PageDecodeResult* result);

// Null when the object cannot be made or its data is not a usable stream.
MpegImage* CreateMpegImage(const ImageSource* source);
