#include "decode/decode_run.h"

#include <cstddef>
#include <cstring>
#include <utility>

#include "decode/dsp_init.h"
#include "decode/frame_output.h"
#include "platform/cpu.h"
#include "platform/win32.h"
#include "platform/work_memory.h"
#include "stream/bit_reader.h"
#include "stream/mem_stream.h"
#include "video/clip_tables.h"
#include "video/concealment.h"
#include "video/core.h"
#include "video/frame_store.h"
#include "video/header_state.h"
#include "video/motion.h"
#include "video/syntax.h"

namespace {

// The run in progress. Picture numbers count the picture headers from the
// start of the stream, 1-based, as the walk to a run's I-picture counts them.
struct RunProgress {
  int32_t start_picture;
  int32_t picture_number;  // of the header read last
  int32_t frames_done;
  // The newest picture taken because the run's length reached it rather than
  // to complete a frame: a run of another length from the same start takes
  // the same pictures as far as this one when its length reaches it too.
  int32_t last_bounded_picture;
  // The picture size the stores were set up for.
  int32_t width;
  int32_t height;
  // The run ended at its length, on the header read last, which fits the
  // stores: a longer run goes on from there.
  bool stopped_by_length;
  // SequenceSetup put in the MPEG-1 defaults.
  bool mpeg1_defaults;
  // Every picture the run decoded left the reader as passing over its slices
  // does, so the headers read are the ones a walk from the start reads.
  bool read_as_walked;
  // The I-pictures that a run starting there would decode to the same
  // stores, each a frame decoded whole from the data, in the stores'
  // geometry, met while read_as_walked held: bit k of the mask stands for
  // picture restart_newest - k.
  int32_t restart_newest;
  uint64_t restart_mask;
};

constexpr int32_t kRestartMaskBits = 64;

void NoteRestart(RunProgress* progress, int32_t picture) {
  int32_t shift = picture - progress->restart_newest;
  progress->restart_mask = shift < kRestartMaskBits ? progress->restart_mask << shift : 0;
  progress->restart_mask |= 1;
  progress->restart_newest = picture;
}

bool IsRestart(const RunProgress& progress, int32_t picture) {
  int32_t back = progress.restart_newest - picture;
  return back >= 0 && back < kRestartMaskBits && ((progress.restart_mask >> back) & 1) != 0;
}

RunProgress run = {};

// The page pass is the last that reads this run's stores (DecodePageRun's
// `last_page`).
bool last_pass = false;

// The smallest luma plane whose stores a last pass gives up before the run
// ends. A smaller frame's pages go back to a heap that hands them to the
// process's next allocations: faulting them in again there cost more time
// (4 % of an SD still) than the memory saved.
constexpr size_t kGivenUpLumaBytes = size_t{1} << 20;

// The newest frame of the run that is shown, when neither anchor is: a run
// whose pictures stop coming from the data freezes on it, as a player does.
// Its planes are made the first time a run needs them.
FrameStore held_frame = {};

void ClearStores() {
  latest_anchor = previous_anchor = bpicture_store = decode_target = held_frame = FrameStore{};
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

// Gives back the pages of every store but `kept`, whose frame is shown.
void DiscardStoresBut(const FrameStore* kept) {
  for (const FrameStore* store : {&latest_anchor, &previous_anchor, &bpicture_store, &held_frame}) {
    if (store == kept) continue;
    for (int32_t c = 0; c < 3; ++c) {
      if (!store->planes[c]) continue;
      int32_t width = c == 0 ? coded_width : chroma_width;
      int32_t height = c == 0 ? coded_height : chroma_height;
      DiscardWorkPages(store->planes[c], static_cast<SIZE_T>(width) * static_cast<SIZE_T>(height));
    }
  }
}

void FreeStores() {
  FreeStore(&latest_anchor);
  FreeStore(&previous_anchor);
  FreeStore(&bpicture_store);
  FreeStore(&held_frame);
  held_frame = FrameStore{};
  decode_target = FrameStore{};
  if (macroblock_map) GlobalFree(macroblock_map);
  macroblock_map = nullptr;
  macroblock_motion = nullptr;
}

size_t FrameMacroblocks() { return static_cast<size_t>(mb_columns) * static_cast<size_t>(mb_rows); }

// A frame is shown only when at least half of its macroblocks came from the
// data. On files damaged at random, a frame either loses a slice or two
// (well over 80 % real, and its concealment is hard to see) or the data
// stops inside it for good (the top part real, the rest guessed): half
// parts the two. A lone field, half a frame, still shows.
bool Shown(const FrameStore& store) {
  return store.fields_held == kWholeFrameHeld && store.real_macroblocks > 0 &&
         2 * static_cast<size_t>(store.real_macroblocks) >= FrameMacroblocks();
}

// Keeps a copy of `frame`, the newest shown one, in held_frame; nothing when
// its planes cannot be had.
void HoldFrame(const FrameStore& frame) {
  for (int32_t c = 0; c < 3; ++c) {
    int32_t width = c == 0 ? coded_width : chroma_width;
    int32_t height = c == 0 ? coded_height : chroma_height;
    SIZE_T bytes = static_cast<SIZE_T>(width) * static_cast<SIZE_T>(height);
    if (!held_frame.planes[c]) {
      held_frame.planes[c] = static_cast<uint8_t*>(AllocateWorkBlock(bytes));
      if (!held_frame.planes[c]) {
        held_frame.fields_held = held_frame.decoded = held_frame.real_macroblocks = 0;
        return;
      }
    }
    std::memcpy(held_frame.planes[c], frame.planes[c], bytes);
  }
  held_frame.fields_held = frame.fields_held;
  held_frame.decoded = frame.decoded;
  held_frame.real_macroblocks = frame.real_macroblocks;
}

// The macroblocks of the picture just decoded that came from the data.
int32_t MacroblocksFromData(int32_t written) {
  size_t macroblocks =
      static_cast<size_t>(mb_columns) *
      static_cast<size_t>(picture_structure == kFramePicture ? mb_rows : mb_rows / 2);
  // Stores set up by hand have no map and conceal nothing.
  if (!macroblock_map) return written > 0 ? static_cast<int32_t>(macroblocks) : 0;
  if (!std::memchr(macroblock_map, 0, macroblocks)) return static_cast<int32_t>(macroblocks);
  int32_t count = 0;
  for (size_t i = 0; i < macroblocks; ++i) count += macroblock_map[i] != MacroblockState::kMissing;
  return count;
}

// What the picture just decoded into `store` adds to its real macroblocks.
// A P-picture's are as real as the reference they were predicted from: the
// frame before, or for the second field of a frame, its first field.
int32_t RealMacroblocks(const FrameStore& store, int32_t written) {
  int64_t count = MacroblocksFromData(written);
  if (picture_coding_type != kPPicture) return static_cast<int32_t>(count);
  int64_t frame = static_cast<int64_t>(FrameMacroblocks());
  bool second_field = picture_structure != kFramePicture && in_second_field != 0;
  const FrameStore& reference = second_field ? store : previous_anchor;
  int64_t reference_macroblocks = second_field ? frame / 2 : frame;
  if (reference_macroblocks <= 0) return 0;
  return static_cast<int32_t>(count * reference.real_macroblocks / reference_macroblocks);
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
  return chroma_format == StoredChromaFormat() && horizontal_size == run.width &&
         vertical_size == run.height;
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

namespace {

// The picture just read is the second field of the frame being decoded.
bool CompletesPendingFrame() { return in_second_field == 1 && picture_structure != kFramePicture; }

// ---- Reading as the walk to a run's start reads ----------------------------------------------

// The reader's record and its stream's position: where a pass has read to.
struct ReadingPoint {
  BitReader reader;
  int32_t stream_position;
};

ReadingPoint reading_before_picture;
ReadingPoint reading_walked;

void SaveReading(ReadingPoint* point) {
  std::memcpy(static_cast<void*>(&point->reader), &ReaderRecord, sizeof ReaderRecord);
  point->stream_position = MemStreamSeek(ReaderRecord.handle, 0, MEMSTREAM_SEEK_CUR);
}

// Puts the reading back, on the stream open as `handle`.
void RestoreReading(const ReadingPoint& point, int32_t handle) {
  std::memcpy(static_cast<void*>(&ReaderRecord), &point.reader, sizeof ReaderRecord);
  ReaderRecord.handle = handle;
  MemStreamSeek(handle, point.stream_position, MEMSTREAM_SEEK_SET);
}

// Notes where passing over the slices of the picture just read leaves the
// reader, as the walk over the headers passes over them, and reads back to
// where it was.
void WalkPastSlices() {
  SaveReading(&reading_before_picture);
  for (;;) {
    AlignToStartCode();
    uint32_t code = PeekBits(32);
    if (code < kFirstSliceStartCode || code > kLastSliceStartCode) break;
    SkipBits32();
  }
  SaveReading(&reading_walked);
  RestoreReading(reading_before_picture, ReaderRecord.handle);
}

// The reader is where `point` was. The core's coefficient blocks are no part
// of where the reader is.
bool ReadsAt(const ReadingPoint& point) {
  const BitReader& there = point.reader;
  return MemStreamSeek(ReaderRecord.handle, 0, MEMSTREAM_SEEK_CUR) == point.stream_position &&
         std::memcmp(&ReaderRecord, &there, offsetof(BitReader, video)) == 0 &&
         std::memcmp(&ReaderRecord.video, &there.video, offsetof(VideoStreamState, blocks)) == 0;
}

// The decoded picture left the reader where WalkPastSlices did: damaged
// slices can read on past a start code that the walk stops at.
bool ReadsAsWalked() { return ReadsAt(reading_walked); }

struct HeaderValues {
  int32_t horizontal_size;
  int32_t vertical_size;
  int32_t progressive_sequence;
  int32_t chroma_format;
  int32_t matrix_coefficients;
  int32_t picture_coding_type;
  int32_t picture_structure;
  int32_t progressive_frame;
  int32_t frame_pred_frame_dct;
  int32_t temporal_reference;
};

HeaderValues CurrentHeaderValues() {
  return {horizontal_size,      vertical_size,       progressive_sequence, chroma_format,
          matrix_coefficients,  picture_coding_type, picture_structure,    progressive_frame,
          frame_pred_frame_dct, temporal_reference};
}

void RestoreHeaderValues(const HeaderValues& values) {
  horizontal_size = values.horizontal_size;
  vertical_size = values.vertical_size;
  progressive_sequence = values.progressive_sequence;
  chroma_format = values.chroma_format;
  matrix_coefficients = values.matrix_coefficients;
  picture_coding_type = values.picture_coding_type;
  picture_structure = values.picture_structure;
  progressive_frame = values.progressive_frame;
  frame_pred_frame_dct = values.frame_pred_frame_dct;
  temporal_reference = values.temporal_reference;
}

// ---- Taking pictures -------------------------------------------------------------------------

bool SameGeometry(const SequenceGeometry& a, const SequenceGeometry& b) {
  return a.mb_columns == b.mb_columns && a.mb_rows == b.mb_rows && a.coded_width == b.coded_width &&
         a.coded_height == b.coded_height && a.chroma_width == b.chroma_width &&
         a.chroma_height == b.chroma_height && a.blocks_per_macroblock == b.blocks_per_macroblock;
}

SequenceGeometry CurrentGeometry() {
  return {mb_columns,   mb_rows,       coded_width,          coded_height,
          chroma_width, chroma_height, blocks_per_macroblock};
}

// The header values are those SequenceSetup gives an MPEG-1 stream.
bool HoldsMpeg1Defaults() {
  return progressive_sequence == 1 && progressive_frame == 1 &&
         picture_structure == kFramePicture && frame_pred_frame_dct == 1 &&
         chroma_format == kChroma420 && matrix_coefficients == 5;
}

// A run that started at the picture just read would set up the stores this
// run has and decode the picture by the same header values.
bool StartsAsThisRun() {
  bool mpeg1 = ReaderRecord.video.is_mpeg2 == 0;
  if (mpeg1 != run.mpeg1_defaults || (mpeg1 && !HoldsMpeg1Defaults())) return false;
  SequenceGeometry geometry =
      GeometryOf(horizontal_size, vertical_size, chroma_format, progressive_sequence);
  return SameGeometry(geometry, CurrentGeometry());
}

bool AnyMacroblockMissing() {
  size_t macroblocks = static_cast<size_t>(mb_columns) * static_cast<size_t>(mb_rows);
  return !macroblock_map || std::memchr(macroblock_map, 0, macroblocks) != nullptr;
}

// DecodePicture, noting what a later pass needs to know: whether the reader
// read on as the walk does, and whether the run from here on is the one
// that a run starting at this picture would decode. An I-frame decoded whole
// from the data is the same in both; the only store that differs is the
// anchor before it, which the run reads again only after the next reference
// picture has replaced it.
void DecodeRunPicture() {
  bool walked_so_far = run.read_as_walked;
  bool restart = walked_so_far && picture_coding_type == kIPicture &&
                 picture_structure == kFramePicture && StartsAsThisRun();
  if (walked_so_far) WalkPastSlices();
  DecodePicture();
  if (walked_so_far && !ReadsAsWalked()) run.read_as_walked = false;
  if (restart && latest_anchor.decoded && latest_anchor.fields_held == kWholeFrameHeld &&
      !AnyMacroblockMissing()) {
    NoteRestart(&run, run.picture_number);
  }
}

// Takes the pictures of the run from start_picture, from the one whose header
// was read last, until the run's length or the data ends. The header that
// ends it stays read but its picture is not decoded. A length reached
// between the two fields of a frame still takes the second field: otherwise
// a field-coded stream would often give no page.
void TakePictures(int32_t run_length) {
  run.stopped_by_length = false;
  for (;;) {
    bool within_length = run.picture_number - run.start_picture - 1 <= run_length;
    bool completes_frame = CompletesPendingFrame();
    if (!within_length && !completes_frame) {
      run.stopped_by_length = PictureFitsStores();
      return;
    }
    if (!PictureFitsStores()) return;
    if (!completes_frame) run.last_bounded_picture = run.picture_number;
    // Nothing predicts from a B-picture and a run outputs its newest
    // reference frame, so B-pictures are passed over, slices and all.
    if (picture_coding_type == kBPicture) {
      PassOverPicture();
    } else {
      DecodeRunPicture();
    }
    if (in_second_field == 0) ++run.frames_done;
    if (!NextPictureHeader()) return;
    ++run.picture_number;
  }
}

// The run's frame, at the size it was decoded at, whatever size the sequence
// header that ended the run gave.
void OutputRunFrame() {
  horizontal_size = run.width;
  vertical_size = run.height;
  if (run.frames_done > 0) FlushLastFrame();
}

// ---- A reference for a damaged first picture ------------------------------------------------

// Where the walk stood right after a picture header.
struct HeaderPoint {
  ReadingPoint reading;
  HeaderValues header;
  int32_t demux_active;
};

void SaveHeaderPoint(HeaderPoint* point) {
  SaveReading(&point->reading);
  point->header = CurrentHeaderValues();
  point->demux_active = DemuxActive;
}

// Back at `point`, with the header values as SequenceSetup leaves them.
void RestoreHeaderPoint(const HeaderPoint& point) {
  RestoreReading(point.reading, ReaderRecord.handle);
  RestoreHeaderValues(point.header);
  DemuxActive = point.demux_active;
  if (run.mpeg1_defaults) ApplyMpeg1Defaults();
}

void ForgetStores() {
  for (FrameStore* store : {&latest_anchor, &previous_anchor, &bpicture_store, &held_frame}) {
    store->fields_held = store->decoded = store->real_macroblocks = 0;
  }
  in_second_field = 0;
}

// The run's first picture is an I-frame that lost macroblocks but kept some.
bool FirstFrameLostSome() {
  return picture_structure == kFramePicture && latest_anchor.decoded && AnyMacroblockMissing();
}

// A decoder of the whole stream conceals what an I-frame lost from the
// reference frame before it, which a run that starts at the I-frame lacks.
// Decodes that frame into the anchors from the I-frame before the run's,
// reading as the walk from the start of the data reads, so that every pass
// that makes this run gets the same frame. True with the reading back at
// `start`, the header of the run's first picture; the frames decoded are no
// frames of the run and are never shown. False, with the reading at `start`
// and the stores holding nothing, when there is no such frame in the
// run's sequence or the pictures before the run do not lead there as the
// walk does.
bool DecodeFrameBefore(const HeaderPoint& start, int32_t start_picture) {
  const int32_t handle = ReaderRecord.handle;
  MemStreamSeek(handle, 0, MEMSTREAM_SEEK_SET);
  ReaderBegin(handle);
  ProbeStreamKind(true);
  HeaderPoint intra = {};
  int32_t intra_number = 0, number = 0;
  while (number + 1 < start_picture && NextPictureHeader()) {
    ++number;
    if (picture_coding_type == kIPicture && picture_structure == kFramePicture) {
      SaveHeaderPoint(&intra);
      intra_number = number;
    }
  }
  bool found = intra_number > 0;
  if (found) {
    RestoreHeaderPoint(intra);
    number = intra_number;
    found = StartsAsThisRun();
  }
  ForgetStores();
  while (found) {
    if (!PictureFitsStores()) {
      found = false;
      break;
    }
    if (picture_coding_type == kBPicture) {
      PassOverPicture();
    } else {
      WalkPastSlices();
      DecodePicture();
      RestoreReading(reading_walked, handle);
    }
    if (!NextPictureHeader()) {
      found = false;
    } else if (++number == start_picture) {
      break;
    }
  }
  found = found && ReadsAt(start.reading);
  RestoreHeaderPoint(start);
  if (!found) {
    ForgetStores();
    return false;
  }
  // The newest frame complete, both anchors no frames of the run.
  in_second_field = 0;
  if (latest_anchor.fields_held != 0) ConcealMissingFields(&latest_anchor, previous_anchor);
  for (FrameStore* store : {&latest_anchor, &previous_anchor}) {
    store->decoded = store->real_macroblocks = 0;
  }
  held_frame.fields_held = held_frame.decoded = held_frame.real_macroblocks = 0;
  return true;
}

// The run from the I-picture whose header was just read, picture start_picture;
// false, with nothing allocated, when its stores cannot be set up.
bool RunFrom(int32_t start_picture, int32_t run_length) {
  in_second_field = 0;
  run = RunProgress{};
  run.start_picture = run.picture_number = start_picture;
  run.read_as_walked = true;
  if (!SequenceSetup()) return false;
  HeaderPoint start;
  SaveHeaderPoint(&start);
  DecodeRunPicture();
  if (FirstFrameLostSome()) {
    // Again, from the frame before it where there is one, else as before.
    DecodeFrameBefore(start, start_picture);
    run.read_as_walked = true;
    DecodeRunPicture();
  }
  if (in_second_field == 0) ++run.frames_done;
  if (NextPictureHeader()) {
    ++run.picture_number;
    TakePictures(run_length);
  }
  OutputRunFrame();
  return true;
}

// Reads picture headers on from picture `number` up to picture start_picture:
// true there when it is an I-picture, false at the end of the data.
bool WalkToIPicture(int32_t number, int32_t start_picture) {
  while (NextPictureHeader()) {
    ++number;
    if (picture_coding_type == kIPicture && number == start_picture) return true;
  }
  return false;
}

// ---- The run kept between passes -------------------------------------------------------------

// Everything a run that stopped at its length needs to go on in a later pass:
// its three stores and map, the reader and the header values, held for one
// image at a time.
struct KeptRun {
  const void* image;  // null when nothing is kept
  RunProgress run;
  FrameStore latest_anchor;
  FrameStore previous_anchor;
  FrameStore bpicture_store;
  FrameStore held_frame;
  MacroblockState* macroblock_map;
  SequenceGeometry geometry;
  int32_t in_second_field;
  ReadingPoint reading;
  int32_t demux_active;
  HeaderValues header;
};

KeptRun kept = {};

void KeepRun(const void* image) {
  kept.image = image;
  kept.run = run;
  kept.latest_anchor = latest_anchor;
  kept.previous_anchor = previous_anchor;
  kept.bpicture_store = bpicture_store;
  kept.held_frame = held_frame;
  kept.macroblock_map = macroblock_map;
  kept.geometry = CurrentGeometry();
  kept.in_second_field = in_second_field;
  SaveReading(&kept.reading);
  kept.demux_active = DemuxActive;
  kept.header = CurrentHeaderValues();
  // The stores are the kept run's now; nothing else reaches them.
  ClearStores();
  macroblock_map = nullptr;
  macroblock_motion = nullptr;
}

// Makes the kept run the current one again, reading on the stream open as
// `handle`.
void TakeKeptRun(int32_t handle) {
  ReaderBegin(handle);
  RestoreReading(kept.reading, handle);
  DemuxActive = kept.demux_active;
  RestoreHeaderValues(kept.header);
  SetGeometry(kept.geometry);
  latest_anchor = kept.latest_anchor;
  previous_anchor = kept.previous_anchor;
  bpicture_store = kept.bpicture_store;
  held_frame = kept.held_frame;
  decode_target = FrameStore{};
  macroblock_map = kept.macroblock_map;
  macroblock_motion = MotionOfMap(macroblock_map, FrameMacroblocks());
  in_second_field = kept.in_second_field;
  run = kept.run;
  kept.image = nullptr;
  kept.macroblock_map = nullptr;
  kept.latest_anchor = kept.previous_anchor = kept.bpicture_store = kept.held_frame = FrameStore{};
}

// The kept run, from where it stopped, gives the frame of the run of
// run_length from start_picture: it is that run, or from start_picture on
// it decoded what that run decodes, and it took no picture that run does not.
bool KeptRunReaches(int32_t start_picture, int32_t run_length) {
  const RunProgress& progress = kept.run;
  if (start_picture != progress.start_picture && !IsRestart(progress, start_picture)) return false;
  int32_t last = progress.last_bounded_picture;
  return last <= start_picture || last - start_picture - 1 <= run_length;
}

}  // namespace

void DecodeFromIPicture(int32_t start_picture, int32_t run_length) {
  // Without the clip table the core cannot reconstruct a single sample.
  if (!SampleClipTable) return;
  if (!WalkToIPicture(0, start_picture)) return;
  RunFrom(start_picture, run_length);
  SequenceTeardown();
}

void DecodePageRun(const void* image, int32_t handle, int32_t start_picture, int32_t run_length,
                   bool last_page) {
  if (kept.image != image) DropKeptRun(kept.image);
  if (!SampleClipTable) return;
  last_pass = last_page;
  bool decoded = false;
  if (kept.image && KeptRunReaches(start_picture, run_length)) {
    TakeKeptRun(handle);
    run.start_picture = start_picture;
    TakePictures(run_length);
    OutputRunFrame();
    decoded = true;
  } else if (kept.image && kept.run.read_as_walked && start_picture >= kept.run.picture_number) {
    // The reader is where the walk from the start of the data would be: the
    // walk goes on from there.
    TakeKeptRun(handle);
    FreeStores();
    bool found = (run.picture_number == start_picture && picture_coding_type == kIPicture) ||
                 WalkToIPicture(run.picture_number, start_picture);
    // A run set up for MPEG-1 put its defaults into values that a sequence
    // extension since has not all replaced: the walk's own values are needed,
    // from the values the last pass left, as DecoderInit left them.
    if (found && run.mpeg1_defaults && ReaderRecord.video.is_mpeg2 != 0) {
      ReaderBegin(handle);
      MemStreamSeek(handle, 0, MEMSTREAM_SEEK_SET);
      RestoreHeaderValues(kept.header);
      matrix_coefficients = 0;
      ProbeStreamKind(true);
      found = WalkToIPicture(0, start_picture);
    }
    decoded = found && RunFrom(start_picture, run_length);
  } else {
    DropKeptRun(image);
    ProbeStreamKind(true);
    decoded = WalkToIPicture(0, start_picture) && RunFrom(start_picture, run_length);
  }
  if (decoded && run.stopped_by_length && !last_page) {
    KeepRun(image);
  } else {
    SequenceTeardown();
  }
  last_pass = false;
}

void DropKeptRun(const void* image) {
  if (!image || kept.image != image) return;
  FreeStore(&kept.latest_anchor);
  FreeStore(&kept.previous_anchor);
  FreeStore(&kept.bpicture_store);
  FreeStore(&kept.held_frame);
  kept.held_frame = FrameStore{};
  if (kept.macroblock_map) GlobalFree(kept.macroblock_map);
  kept.macroblock_map = nullptr;
  kept.image = nullptr;
}

void DecodeRun(int32_t run_length) {
  RunFrom(0, run_length);
  SequenceTeardown();
}

bool SequenceSetup() {
  run.mpeg1_defaults = ReaderRecord.video.is_mpeg2 == 0;
  if (run.mpeg1_defaults) ApplyMpeg1Defaults();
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
  run.width = horizontal_size;
  run.height = vertical_size;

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
  SIZE_T map_bytes = MacroblockMapBytes(FrameMacroblocks());
  macroblock_map = static_cast<MacroblockState*>(GlobalAlloc(GMEM_FIXED, map_bytes));
  if (!macroblock_map) {
    FreeStores();
    return false;
  }
  macroblock_motion = MotionOfMap(macroblock_map, FrameMacroblocks());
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
    store->real_macroblocks += RealMacroblocks(*store, written);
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
    if (in_second_field == 0) {
      bpicture_store.fields_held = bpicture_store.decoded = bpicture_store.real_macroblocks = 0;
    }
    decode_target = bpicture_store;
  } else {
    // The second field of a reference frame joins its first field's store.
    if (in_second_field == 0) {
      // The store about to be written over may hold the newest frame shown.
      if (!Shown(latest_anchor) && Shown(previous_anchor)) HoldFrame(previous_anchor);
      std::swap(previous_anchor, latest_anchor);
      latest_anchor.fields_held = latest_anchor.decoded = latest_anchor.real_macroblocks = 0;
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
  if (in_second_field != 0) return;
  if (latest_anchor.fields_held != 0) ConcealMissingFields(&latest_anchor, previous_anchor);
  // The newest frame that is shown: a frame mostly made up is no picture of
  // the stream, while one before it is.
  for (FrameStore* frame : {&latest_anchor, &previous_anchor, &held_frame}) {
    if (Shown(*frame)) {
      const bool give_up =
          last_pass && static_cast<size_t>(coded_width) * coded_height >= kGivenUpLumaBytes;
      if (give_up) DiscardStoresBut(frame);
      OutputFrame(frame, give_up);
      return;
    }
  }
}
