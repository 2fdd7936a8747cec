#include "decode/decode_run.h"

#include <cstddef>
#include <utility>

#include "decode/dsp_init.h"
#include "decode/frame_output.h"
#include "platform/cpu.h"
#include "platform/win32.h"
#include "platform/work_memory.h"
#include "stream/bit_reader.h"
#include "video/clip_tables.h"
#include "video/concealment.h"
#include "video/core.h"
#include "video/frame_store.h"
#include "video/header_state.h"
#include "video/motion.h"
#include "video/syntax.h"

namespace {

int32_t frames_done = 0;
int32_t loop_count = 0;
// The picture size the stores were set up for.
int32_t run_width = 0;
int32_t run_height = 0;

void ClearStores() {
  latest_anchor = previous_anchor = bpicture_store = decode_target = FrameStore{};
}

uint8_t* AllocatePlane(int32_t width, int32_t height) {
  SIZE_T bytes = static_cast<SIZE_T>(width) * static_cast<SIZE_T>(height);
  return static_cast<uint8_t*>(AllocateWorkBlock(bytes));
}

void FreeStore(FrameStore* store) {
  for (uint8_t*& plane : store->planes) {
    FreeWorkBlock(plane);
    plane = nullptr;
  }
}

void FreeStores() {
  FreeStore(&latest_anchor);
  FreeStore(&previous_anchor);
  FreeStore(&bpicture_store);
  decode_target = FrameStore{};
  if (macroblock_map) GlobalFree(macroblock_map);
  macroblock_map = nullptr;
}

// Fills the fields of `store` that hold no picture of this run: a field from
// the frame's other field; a store that holds nothing from the same place in
// `reference` when that is a whole frame, or else with grey.
void ConcealMissingFields(FrameStore* store, const FrameStore& reference) {
  if (!macroblock_map || store->fields_held == kWholeFrameHeld) return;
  if (store->fields_held == 0) {
    bool copy = reference.fields_held == kWholeFrameHeld;
    ConcealMacroblocks(StoreLayout(*store, kWholeFrame), copy ? reference.planes : nullptr,
                       nullptr);
  } else {
    int32_t missing = store->fields_held == kTopFieldHeld ? 1 : 0;
    ConcealMacroblocks(StoreLayout(*store, missing), StoreLayout(*store, 1 - missing).planes,
                       nullptr);
  }
  store->fields_held = kWholeFrameHeld;
}

// The fields a picture of picture_structure writes.
int32_t FieldsOfPicture() {
  if (picture_structure == kTopField) return kTopFieldHeld;
  if (picture_structure == kBottomField) return kBottomFieldHeld;
  return kWholeFrameHeld;
}

// The header state of the picture just read still fits the stores: a
// sequence header of another size or chroma format begins pictures that the
// stores, and the page the host was told of, cannot hold.
bool PictureFitsStores() {
  return chroma_format == StoredChromaFormat() && horizontal_size == run_width &&
         vertical_size == run_height;
}

}  // namespace

void DecoderInit() {
  // A stream without a colour description must not inherit the matrix of
  // the stream decoded before it.
  matrix_coefficients = 0;
  if (!SampleClipTable) {
    auto* block = static_cast<uint8_t*>(GlobalAlloc(GMEM_FIXED, kSampleClipEntries));
    if (block) SampleClipTable = block + kSampleClipOrigin;
  }
  if (SampleClipTable) FillSampleClipTable(SampleClipTable);
  FillIdctClipTable();
  DspInit(CpuFlags());
}

void DecoderRelease() {
  if (!SampleClipTable) return;
  GlobalFree(SampleClipTable - kSampleClipOrigin);
  SampleClipTable = nullptr;
}

int32_t NextPictureHeader() { return ReadHeadersToPicture(); }

void DecodeFromIPicture(int32_t start_picture, int32_t run_length) {
  // Without the clip table the core cannot reconstruct a single sample.
  if (!SampleClipTable) return;
  int32_t picture_number = 0;
  while (NextPictureHeader()) {
    ++picture_number;
    if (picture_coding_type == kIPicture && picture_number == start_picture) {
      DecodeRun(run_length);
      return;
    }
  }
}

namespace {

// The picture just read is the second field of the frame being decoded.
bool CompletesPendingFrame() { return in_second_field == 1 && picture_structure != kFramePicture; }

}  // namespace

void DecodeRun(int32_t run_length) {
  in_second_field = 0;
  frames_done = 0;
  loop_count = 0;
  if (SequenceSetup()) {
    DecodePicture();
    if (in_second_field == 0) ++frames_done;
    // The header that ends the loop stays read but its picture is not decoded.
    // A bound reached between the two fields of a frame still takes the
    // second field: otherwise a field-coded stream would often give no page.
    while (NextPictureHeader() && (loop_count <= run_length || CompletesPendingFrame()) &&
           PictureFitsStores()) {
      // Nothing predicts from a B-picture and a run outputs its newest
      // reference frame, so B-pictures are passed over, slices and all.
      if (picture_coding_type == kBPicture) {
        PassOverPicture();
      } else {
        DecodePicture();
      }
      ++loop_count;
      if (in_second_field == 0) ++frames_done;
    }
    // The frame is output at the size it was decoded at, whatever size the
    // sequence header that ended the run gave.
    horizontal_size = run_width;
    vertical_size = run_height;
    if (frames_done > 0) FlushLastFrame();
  }
  SequenceTeardown();
}

bool SequenceSetup() {
  if (ReaderRecord.video.is_mpeg2 == 0) ApplyMpeg1Defaults();
  ClearStores();
  // A size that the extension's high bits take beyond 12 bits is not decoded:
  // hosts are told the 12-bit size, and its stores could take gigabytes.
  bool too_large = horizontal_size > kMaxPictureSize || vertical_size > kMaxPictureSize;
  SequenceGeometry geometry =
      too_large ? SequenceGeometry{}
                : GeometryOf(horizontal_size, vertical_size, chroma_format, progressive_sequence);
  SetGeometry(geometry);
  if (geometry.mb_columns == 0) return false;
#ifdef TOVRIK_FUZZ_MAX_PIXELS
  // The fuzz build passes over large pictures, so that each input takes milliseconds.
  if (int64_t{coded_width} * coded_height > TOVRIK_FUZZ_MAX_PIXELS) {
    SetGeometry(SequenceGeometry{});
    return false;
  }
#endif
  run_width = horizontal_size;
  run_height = vertical_size;

  FrameStore* const stores[3] = {&latest_anchor, &previous_anchor, &bpicture_store};
  for (int component = 0; component < 3; ++component) {
    int32_t width = component == 0 ? coded_width : chroma_width;
    int32_t height = component == 0 ? coded_height : chroma_height;
    for (FrameStore* store : stores) {
      store->planes[component] = AllocatePlane(width, height);
      if (!store->planes[component]) {
        FreeStores();
        return false;
      }
    }
  }
  // A small plain block: the kept ones are for planes and frames.
  SIZE_T map_bytes = static_cast<SIZE_T>(mb_columns) * static_cast<SIZE_T>(mb_rows);
  macroblock_map = static_cast<MacroblockState*>(GlobalAlloc(GMEM_FIXED, map_bytes));
  if (!macroblock_map) {
    FreeStores();
    return false;
  }
  return true;
}

void SequenceTeardown() {
  ReaderRecord.video.is_mpeg2 = 0;
  FreeStores();
}

void DecodePicture() {
  // A frame picture ends any field still waiting for its partner.
  if (picture_structure == kFramePicture && in_second_field == 1) in_second_field = 0;
  // The newest reference frame is complete from here on, even when a field of
  // it never came: the pictures after it may read both.
  if (in_second_field == 0 && latest_anchor.fields_held != 0) {
    ConcealMissingFields(&latest_anchor, previous_anchor);
  }
  UpdateReferenceFrames();
  bool bpicture = picture_coding_type == kBPicture;
  FrameStore* store = bpicture ? &bpicture_store : &latest_anchor;
  int32_t written = DecodePictureData();
  if (written < 0) {
    // A picture the core refused still must not leave the store as it was.
    bool forward_whole = previous_anchor.fields_held == kWholeFrameHeld;
    ConcealMissingFields(store, bpicture && !forward_whole ? latest_anchor : previous_anchor);
  } else {
    store->fields_held |= FieldsOfPicture();
  }
  if (written > 0) store->decoded = 1;
  if (picture_structure != kFramePicture) in_second_field ^= 1;
}

void PassOverPicture() {
  if (picture_structure == kFramePicture && in_second_field == 1) in_second_field = 0;
  if (picture_structure != kFramePicture) in_second_field ^= 1;
}

void UpdateReferenceFrames() {
  if (picture_coding_type == kBPicture) {
    if (in_second_field == 0) bpicture_store.fields_held = bpicture_store.decoded = 0;
    decode_target = bpicture_store;
  } else {
    // The second field of a reference frame joins its first field's store.
    if (in_second_field == 0) {
      std::swap(previous_anchor, latest_anchor);
      latest_anchor.fields_held = latest_anchor.decoded = 0;
    }
    decode_target = latest_anchor;
  }
  if (picture_structure == kBottomField) {
    decode_target.planes[0] += coded_width;
    decode_target.planes[1] += chroma_width;
    decode_target.planes[2] += chroma_width;
  }
}

void FlushLastFrame() {
  // A run that stopped between the two fields of a frame has no whole frame,
  // and a frame that no slice of the data reached is no picture of it.
  if (in_second_field != 0 || !latest_anchor.decoded) return;
  ConcealMissingFields(&latest_anchor, previous_anchor);
  OutputFrame(&latest_anchor);
}
