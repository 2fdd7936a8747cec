// libFuzzer target over the slice layer: one picture (and whatever further
// pictures its data holds, up to three) decoded into a small geometry chosen
// by the input, as the decode run decodes it, with both reference stores
// holding a pattern to predict from. slice_input.h gives the input's layout.
//
// Each input is decoded twice, with the portable kernels and with those this
// CPU selects; the stores must come out byte for byte the same.
#include <cstdint>
#include <cstring>
#include <vector>

#include "../streamgen/bit_writer.h"
#include "decode/decode_run.h"
#include "decode/dsp_init.h"
#include "fuzz_support.h"
#include "platform/cpu.h"
#include "slice_input.h"
#include "video/frame_store.h"
#include "video/header_state.h"

namespace {

constexpr int32_t kMaxPictures = 3;
// The largest plane: an interlaced frame has whole macroblock rows in each field.
constexpr size_t kPlaneBytes =
    size_t{16 * kSliceMaxColumns} * size_t{32 * ((kSliceMaxRows + 1) / 2)};

FrameStore* const kStores[3] = {&latest_anchor, &previous_anchor, &bpicture_store};

size_t PlaneBytes(int32_t component) {
  return component == 0 ? size_t(coded_width) * size_t(coded_height)
                        : size_t(chroma_width) * size_t(chroma_height);
}

// Reference samples that vary from sample to sample, so that a prediction
// from the wrong place shows; made once for each of the 16 patterns.
const std::vector<uint8_t>& PatternSamples(int32_t pattern) {
  static std::vector<uint8_t> patterns[16];
  std::vector<uint8_t>& samples = patterns[pattern & 15];
  if (samples.empty()) {
    SeededChoices choose(static_cast<uint32_t>(pattern));
    samples.resize(kPlaneBytes + 256);
    for (uint8_t& sample : samples) sample = static_cast<uint8_t>(choose.Next() >> 24);
  }
  return samples;
}

void FillStores(int32_t pattern) {
  const std::vector<uint8_t>& samples = PatternSamples(pattern);
  for (int32_t s = 0; s < 3; ++s) {
    for (int32_t c = 0; c < 3; ++c) {
      std::memcpy(kStores[s]->planes[c], samples.data() + 85 * s + 40 * c, PlaneBytes(c));
    }
    // Decoded pictures to predict from, not stores the run must conceal.
    kStores[s]->fields_held = kWholeFrameHeld;
  }
}

// The three stores after the pictures, in a fixed order, into `stores`
// (kept from input to input: a fresh block this large would cost more than
// the decode).
void DecodePictures(const std::vector<uint8_t>& stream, const SliceInput& in, uint32_t cpu_flags,
                    std::vector<uint8_t>* stores) {
  // The header state outlives a pass, and a picture may read what the one
  // before left (an MPEG-1 picture made MPEG-2 by a sequence extension among
  // its extensions keeps frame_pred_frame_dct and progressive_frame): each
  // input starts from the same state, so that its decode depends on it alone.
  progressive_sequence = chroma_format = matrix_coefficients = 0;
  picture_coding_type = picture_structure = progressive_frame = frame_pred_frame_dct = 0;
  ReaderPass pass(stream.data(), stream.size(), false);
  DspInit(cpu_flags);
  Require(NextPictureHeader() == 1, "the headers made for the input were not read");
  stores->clear();
  // An extension at the head of the slice data may announce another size:
  // large pictures are the export target's.
  bool chosen_size = horizontal_size == 16 * in.columns - in.columns_cropped &&
                     vertical_size == 16 * in.rows - in.lines_cropped;
  if (chosen_size && SequenceSetup()) {
    FillStores(in.store_pattern);
    in_second_field = in.second_field;
    DecodePicture();
    for (int32_t n = 1; n < kMaxPictures && NextPictureHeader(); ++n) {
      // As the run stops: a picture of another chroma format would not fit.
      if (chroma_format != StoredChromaFormat()) break;
      DecodePicture();
    }
    for (const FrameStore* store : kStores) {
      for (int32_t c = 0; c < 3; ++c) {
        stores->insert(stores->end(), store->planes[c], store->planes[c] + PlaneBytes(c));
      }
    }
  }
  SequenceTeardown();
  in_second_field = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool initialised = [] {
    DecoderInit();  // the clip tables, kept for the whole process
    return true;
  }();
  (void)initialised;

  InputBytes input(data, size);
  SliceInput in = ReadSliceInput(input);
  BitWriter bits;
  PutSliceInputHeaders(in, bits);
  size_t slice_bytes;
  const uint8_t* slices = input.Rest(&slice_bytes);
  bits.Append(std::vector<uint8_t>(slices, slices + slice_bytes));
  const std::vector<uint8_t>& stream = bits.Bytes();

  static std::vector<uint8_t> portable, selected;
  DecodePictures(stream, in, 0, &portable);
  const uint32_t cpu_flags = CpuFlags();
  if (cpu_flags != 0) {
    DecodePictures(stream, in, cpu_flags, &selected);
    Require(selected == portable, "the CPU's kernels decode otherwise than the portable ones");
  }
  return 0;
}
