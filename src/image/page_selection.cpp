// Indexing a stream's I-pictures and choosing where each page is decoded from.
#include "decode/converted_frame.h"
#include "decode/decode_run.h"
#include "host/settings.h"
#include "image/plugin_image.h"
#include "stream/bit_reader.h"

// The page rule is 32-bit arithmetic, and a host may hand PageDecode any page
// index: the sums and products are taken in 64 bits, where none can overflow,
// and cut back to the 32-bit results the rule defines.
int32_t PageTargetPicture(int32_t page, int32_t picture_count) {
  switch (CurrentMode()) {
    case PresentationMode::kAnimation: {
      int32_t frames = Settings.animate_pos;
      if (picture_count < frames) return page;
      int64_t spacing = picture_count / frames;
      return static_cast<int32_t>(page * spacing + spacing / 2);
    }
    case PresentationMode::kStillFrame:
      return static_cast<int32_t>(static_cast<int64_t>(picture_count) * Settings.frame_pos / 100);
    case PresentationMode::kNeither:
      break;
  }
  return page;
}

bool ChooseRunStart(const PtrArray<IPictureEntry>& iframes, int32_t target, int32_t* start,
                    int32_t* run_length) {
  int32_t count = iframes.Count();
  if (count == 0) return false;
  if (count == 1) {
    // With one I-picture the run goes one picture further than the target.
    // Widened and cut back as in PageTargetPicture.
    *start = iframes.GetAt(0)->picture_number;
    *run_length = static_cast<int32_t>(int64_t{target} + 1 - *start + 1);
    return true;
  }
  int32_t chosen = count - 1;
  for (int32_t i = 0; i < count; ++i) {
    if (iframes.GetAt(i)->picture_number > target) {
      chosen = i > 0 ? i - 1 : 0;
      break;
    }
  }
  *start = iframes.GetAt(chosen)->picture_number;
  *run_length = static_cast<int32_t>(int64_t{target} - *start + 1);
  return true;
}

int32_t MpegImage::DecodeToPage(int32_t page) {
  // Before the index pass too, whose start-code search then has its fast kernel.
  DecoderInit();
  if (!indexed) {
    indexed = 1;
    int32_t handle = MemStreamOpen(&stream_source);
    ReaderBegin(handle);
    if (handle < 0) {
      DecoderRelease();
      return VSK_ERR_NO_STREAM;
    }
    ProbeStreamKind(true);
    picture_count = 0;
    insert_pos = 0;
    counting_second_field = 0;
    if (iframes.Count() != 0) iframes.RemoveAll();
    while (IndexNextPicture() != 0) {
    }
    MemStreamClose(handle);
  }

  int32_t handle = MemStreamOpen(&stream_source);
  ReaderBegin(handle);
  if (handle < 0) {
    DecoderRelease();
    return VSK_ERR_NO_STREAM;
  }
  int32_t target = PageTargetPicture(page, picture_count);
  int32_t start = 0;
  int32_t run_length = 0;
  if (ChooseRunStart(iframes, target, &start, &run_length)) {
    // A still has one page: no page goes on from its run.
    DecodePageRun(this, handle, start, run_length, CurrentMode() == PresentationMode::kStillFrame);
  }
  DecoderRelease();
  MemStreamClose(handle);
  // A host sizes its buffer by the page info: a frame of another size, from
  // a sequence header other than the one the image info read, is no page.
  const BitmapInfoHeader* frame = ConvertedFrame.header_block;
  if (frame && (frame->biWidth != width || frame->biHeight != height)) ReleaseConvertedFrame();
  return ConvertedFrame.header_block ? VSK_OK : VSK_ERR_FAILED;
}
