// The picture-data decoder: slices, macroblocks, motion vectors and blocks
// of one picture, reconstructed into decode_target.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "stream/bit_reader.h"
#include "video/clip_tables.h"
#include "video/concealment.h"
#include "video/core.h"
#include "video/frame_store.h"
#include "video/header_state.h"
#include "video/idct.h"
#include "video/motion.h"
#include "video/quant.h"
#include "video/stream_state.h"
#include "video/syntax.h"
#include "video/vlc_codes.h"
#include "video/vlc_tables.h"

namespace {

// How a macroblock is predicted. frame_motion_type and field_motion_type
// share their codes but not their meanings, so both map to these; MPEG-1 and
// frame_pred_frame_dct pictures use frame prediction throughout.
enum MotionType : int32_t { kFrameMotion, kFieldMotion, k16x8Motion, kDualPrimeMotion };

// By the two-bit code; code 0 is reserved and refused before it is looked up.
constexpr MotionType kFrameMotionTypes[4] = {kFrameMotion, kFieldMotion, kFrameMotion,
                                             kDualPrimeMotion};
constexpr MotionType kFieldMotionTypes[4] = {kFieldMotion, kFieldMotion, k16x8Motion,
                                             kDualPrimeMotion};

constexpr int32_t kMotionFlags = kMbMotionForward | kMbMotionBackward;

// A corrupt stream can drive a DC predictor without bound; valid ones stay
// inside 0..2047, far from this.
constexpr int32_t kDcPredictorLimit = 1 << 16;
// How many macroblocks before the one where a slice breaks are concealed too.
constexpr int32_t kMacroblocksLostBeforeDamage = 2;

struct PictureContext {
  bool mpeg1;
  int32_t coding_type;
  int32_t stream_mb_width;  // macroblocks per row as the stream counts them
  int32_t mb_rows;          // of this picture: a field has half the frame's
  bool field_picture;
  int32_t parity;  // of a field picture: 0 top, 1 bottom
  // The second field of a reference frame, whose first field is already in
  // latest_anchor and serves as one of its two forward reference fields.
  bool second_reference_field;
  int32_t blocks;
  int32_t chroma_shift_x;
  int32_t chroma_shift_y;
  uint8_t* planes[3];
  int32_t strides[3];   // between the lines of this picture: two frame lines in a field
  FrameStore forward;   // previous_anchor
  FrameStore backward;  // latest_anchor
  // Where the predictions of direction s read and write: a frame picture's
  // frames, and fields [s][reference field][target field]; a field
  // picture's target is its own field, [s][field_select][0].
  PredictionPlanes frame_prediction[2];
  PredictionPlanes field_prediction[2][2][2];

  // For concealment: the fields the target frame held before this picture;
  // whether every reference field a prediction may read holds a picture of
  // this run; macroblock_map and its row length; whether some macroblock came
  // from the data.
  int32_t target_fields_held;
  bool references_held;
  MacroblockState* map;
  MacroblockMotion* motion;  // of the P-picture's predicted macroblocks
  int32_t map_columns;
  bool any_written;

  const uint8_t* scan;
  const DctFirstEntry* intra_first;
  const DctFirstEntry* non_intra_first;
  const DctEntry* intra_full;
  int32_t dc_multiplier;  // 8 >> intra_dc_precision
  int32_t dc_reset;       // 128 << intra_dc_precision
  bool frame_pred_frame_dct;
  bool concealment_motion_vectors;
  bool top_field_first;
  int32_t q_scale_type;
  int32_t r_size[2][2];
  bool full_pel[2];
};

// The motion of one macroblock.
struct Motion {
  int32_t directions;  // kMbMotionForward, kMbMotionBackward
  MotionType type;
  int32_t vector[2][2][2];     // [r][s][t] in half samples; field vectors in field lines
  int32_t field_select[2][2];  // [r][s]
  // [field predicted][t], from the field of the opposite parity; a field
  // picture has only [0].
  int32_t dual_prime_vector[2][2];
};

struct SliceContext {
  int32_t quantiser_scale_code;
  int32_t dc_predictor[3];
  // Motion vector predictors, [r][s][t], in the stream's own units (full
  // samples under full_pel); the vertical component of a field vector is kept
  // in frame units.
  int32_t pmv[2][2][2];
  // The prediction directions of the last macroblock, which a skipped
  // macroblock of a B-picture keeps.
  int32_t previous_directions;
};

PictureContext picture;
SliceContext slice;

// The prediction of a macroblock without motion vectors of its own in a
// P-picture: a zero vector, from the same place in the frame or, in a field
// picture, in the field of the same parity. SetUpPicture makes it.
Motion zero_motion;

Motion ZeroMotion() {
  Motion zero{};
  zero.directions = kMbMotionForward;
  zero.type = picture.field_picture ? kFieldMotion : kFrameMotion;
  zero.field_select[0][0] = picture.parity;
  return zero;
}

VideoStreamState& Stream() { return CurrentReader->video; }

// The inverse scan and quantisation of each scan position: where the
// coefficient goes, and the product of its quantiser matrix weight and
// quantiser_scale, so that the inverse quantisation is one multiply and a
// shift. There is a table for each scan, q_scale_type, matrix and
// quantiser_scale_code, built when first used and kept until a picture brings
// another matrix (streams may change the scan and q_scale_type with every
// picture).
struct alignas(4) ScanStep {
  uint16_t weight_scale;
  uint8_t position;  // 8 * v + u
};

enum ScanTable : int32_t { kIntraLuma, kIntraChroma, kNonIntraLuma, kNonIntraChroma };

struct ScanTables {
  ScanStep steps[2][2][4][32][64];  // [alternate_scan][q_scale_type][table][code]
  bool built[2][2][4][32];
  // Whether a code of the first look can reconstruct a value beyond the
  // coefficient range, or a value of zero (which MPEG-1 leaves at zero and
  // does not make odd); with no such code the loop leaves out those tests.
  bool careful[2][2][4][32];
  uint8_t matrices[4][64];  // that they were built from
};

ScanTables scan_tables;

// The tables of the picture's scan and q_scale_type.
ScanStep (*picture_steps)[32][64];
bool (*picture_built)[32];
bool (*picture_careful)[32];

void RefreshScanTables(bool alternate_scan) {
  const VideoStreamState& stream = Stream();
  const uint8_t* const matrices[4] = {
      stream.intra_quantiser_matrix, stream.chroma_intra_quantiser_matrix,
      stream.non_intra_quantiser_matrix, stream.chroma_non_intra_quantiser_matrix};
  bool same = true;
  for (int32_t m = 0; m < 4; ++m) {
    same = same && std::memcmp(scan_tables.matrices[m], matrices[m], 64) == 0;
  }
  if (!same) {
    for (int32_t m = 0; m < 4; ++m) std::memcpy(scan_tables.matrices[m], matrices[m], 64);
    std::memset(scan_tables.built, 0, sizeof scan_tables.built);
  }
  picture_steps = scan_tables.steps[alternate_scan][picture.q_scale_type];
  picture_built = scan_tables.built[alternate_scan][picture.q_scale_type];
  picture_careful = scan_tables.careful[alternate_scan][picture.q_scale_type];
}

struct BlockSteps {
  const ScanStep* steps;
  bool careful;
};

// Builds the steps of the table for the slice's quantiser_scale_code.
__attribute__((noinline)) void BuildScanSteps(ScanTable table, int32_t code) {
  ScanStep* steps = picture_steps[table][code];
  int32_t scale = kQuantiserScale[picture.q_scale_type][code];
  const uint8_t* matrix = scan_tables.matrices[table];
  const bool intra = table == kIntraLuma || table == kIntraChroma;
  bool careful = false;
  for (int32_t i = 0; i < 64; ++i) {
    uint8_t position = picture.scan[i];
    int32_t weight_scale = matrix[position] * scale;
    steps[i] = ScanStep{static_cast<uint16_t>(weight_scale), position};
    // Beyond the range: with the intra blocks' shift, the larger; MPEG-1's
    // odd values are never larger either. Zero: the smallest multiplier, 1
    // or 3, times the weight is below the shift's divisor.
    careful = careful || (kDctFirstMaxMultiplier * weight_scale) >> 4 > kCoefficientMax ||
              (intra ? weight_scale < 16 : 3 * weight_scale < 32);
  }
  picture_careful[table][code] = careful;
  picture_built[table][code] = true;
}

inline BlockSteps ScanStepsFor(ScanTable table) {
  int32_t code = slice.quantiser_scale_code;
  if (!picture_built[table][code]) BuildScanSteps(table, code);
  return BlockSteps{picture_steps[table][code], picture_careful[table][code]};
}

void ClearBlocks() { std::memset(Stream().blocks, 0, sizeof Stream().blocks); }

void SetQuantiserScale(uint32_t code) {
  slice.quantiser_scale_code = static_cast<int32_t>(code & 31);
}

void ResetDcPredictors() {
  slice.dc_predictor[0] = slice.dc_predictor[1] = slice.dc_predictor[2] = picture.dc_reset;
}

void ResetMotionPredictors() { std::memset(slice.pmv, 0, sizeof slice.pmv); }

// The frame whose field `field_select` a field picture's prediction in
// direction s reads. The second field of a reference frame finds the field
// of the other parity, its own first field, in the frame being decoded.
const FrameStore& FieldReference(int32_t s, int32_t field_select) {
  if (s == 1) return picture.backward;
  if (picture.second_reference_field && field_select != picture.parity) return picture.backward;
  return picture.forward;
}

// The planes every prediction of the picture may read and write.
void SetUpPredictions() {
  MotionPlanes planes;
  for (int32_t c = 0; c < 3; ++c) {
    planes.target[c] = picture.planes[c];
    planes.width[c] = c == 0 ? coded_width : chroma_width;
    planes.height[c] = c == 0 ? coded_height : chroma_height;
  }
  planes.chroma_shift_x = picture.chroma_shift_x;
  planes.chroma_shift_y = picture.chroma_shift_y;
  const int32_t target_fields = picture.field_picture ? 1 : 2;
  for (int32_t s = 0; s < 2; ++s) {
    const FrameStore& store = s == 0 ? picture.forward : picture.backward;
    picture.frame_prediction[s] =
        PlanesForPrediction(planes, store.planes, kWholeFrame, kWholeFrame);
    for (int32_t field = 0; field < 2; ++field) {
      for (int32_t target_field = 0; target_field < target_fields; ++target_field) {
        const FrameStore& reference = picture.field_picture ? FieldReference(s, field) : store;
        picture.field_prediction[s][field][target_field] =
            PlanesForPrediction(planes, reference.planes, field, target_field);
      }
    }
  }
}

bool SetUpPicture() {
  VideoStreamState& stream = Stream();
  // The inverse DCT clips through it: without it nothing can be reconstructed.
  if (!SampleClipTable) return false;
  picture.mpeg1 = stream.is_mpeg2 == 0;
  int32_t format = picture.mpeg1 ? kChroma420 : chroma_format;
  if (format < kChroma420 || format > kChroma444) return false;
  // The stores were made for another chroma format: the macroblocks would not fit.
  if (kBlocksPerMacroblock[format] != blocks_per_macroblock) return false;
  if (mb_columns <= 0 || mb_rows <= 0) return false;
  picture.coding_type = picture_coding_type;
  if (picture.coding_type < kIPicture || picture.coding_type > kDPicture) return false;
  picture.stream_mb_width = (horizontal_size + 15) >> 4;
  if (picture.stream_mb_width <= 0) return false;
  // The run moved decode_target by this value, so the picture is laid out by
  // it too. MPEG-1 has only frames: a picture coding extension among its
  // headers that says otherwise is corrupt data.
  int32_t structure = picture_structure;
  if (structure < kTopField || structure > kFramePicture) return false;
  if (picture.mpeg1 && structure != kFramePicture) return false;
  picture.field_picture = structure != kFramePicture;
  picture.parity = structure == kBottomField ? 1 : 0;
  // Only the stores of an interlaced sequence split into two fields of whole
  // macroblock rows; a field in a progressive one would leave lines unwritten.
  if (picture.field_picture && mb_rows % 2 != 0) return false;
  picture.mb_rows = picture.field_picture ? mb_rows / 2 : mb_rows;
  if (picture.mb_rows <= 0) return false;
  picture.second_reference_field =
      picture.field_picture && in_second_field != 0 && picture.coding_type != kBPicture;

  picture.blocks = blocks_per_macroblock;
  picture.chroma_shift_x = format == kChroma444 ? 0 : 1;
  picture.chroma_shift_y = format == kChroma420 ? 1 : 0;
  for (int32_t c = 0; c < 3; ++c) {
    picture.planes[c] = decode_target.planes[c];
    if (!picture.planes[c]) return false;
    int32_t width = c == 0 ? coded_width : chroma_width;
    picture.strides[c] = picture.field_picture ? 2 * width : width;
  }
  picture.forward = previous_anchor;
  picture.backward = latest_anchor;
  picture.target_fields_held = decode_target.fields_held;
  picture.any_written = false;
  picture.map = macroblock_map;
  picture.motion = picture.coding_type == kPPicture ? macroblock_motion : nullptr;
  picture.map_columns = mb_columns;
  // Every field a prediction of this picture may read holds a picture of this
  // run, as in any run over valid data; otherwise each prediction is checked.
  bool forward_held = picture.forward.fields_held == kWholeFrameHeld;
  bool backward_held = true;
  if (picture.coding_type == kBPicture) {
    backward_held = picture.backward.fields_held == kWholeFrameHeld;
  } else if (picture.second_reference_field) {
    backward_held = (picture.backward.fields_held & FieldHeld(1 - picture.parity)) != 0;
  }
  picture.references_held = forward_held && backward_held;
  SetUpPredictions();

  picture.scan = stream.alternate_scan ? kAlternateScan : kZigzagScan;
  picture.intra_first = picture.mpeg1             ? kDctFirstZeroIntraMpeg1.data()
                        : stream.intra_vlc_format ? kDctFirstOneIntra.data()
                                                  : kDctFirstZeroIntra.data();
  picture.non_intra_first =
      picture.mpeg1 ? kDctFirstZeroNonIntraMpeg1.data() : kDctFirstZeroNonIntra.data();
  picture.intra_full = stream.intra_vlc_format ? kDctTableOne.data() : kDctTableZero.data();
  int32_t precision = stream.intra_dc_precision & 3;
  picture.dc_multiplier = 8 >> precision;
  picture.dc_reset = 128 << precision;
  picture.frame_pred_frame_dct = picture.mpeg1 || frame_pred_frame_dct != 0;
  picture.concealment_motion_vectors = stream.concealment_motion_vectors != 0;
  picture.top_field_first = stream.top_field_first != 0;
  picture.q_scale_type = stream.q_scale_type & 1;
  for (int32_t s = 0; s < 2; ++s) {
    for (int32_t t = 0; t < 2; ++t) {
      int32_t f_code = stream.f_code[s][t];
      // f_code 0 is forbidden; 15 marks an unused direction. Either way the
      // residual must stay within what ReadBits can take.
      if (f_code < 1) f_code = 1;
      if (f_code > 15) f_code = 15;
      picture.r_size[s][t] = f_code - 1;
    }
    picture.full_pel[s] = picture.mpeg1 && stream.full_pel_vector[s] != 0;
  }
  RefreshScanTables(stream.alternate_scan != 0);
  zero_motion = ZeroMotion();
  return true;
}

// ---- Variable-length codes ---------------------------------------------------------------------
//
// A slice's macroblocks are read from a BitCache: the window in locals, which
// the reader has back when the slice ends.

// The entry of the next code in a flat table, with the code skipped; an entry
// of length 0 is no code, and nothing is skipped.
const VlcEntry& ReadFlatCode(BitCache* bits, const VlcEntry* table, int32_t peek_bits) {
  CacheRefill(bits);
  const VlcEntry& entry = table[CachePeekBits(*bits, peek_bits)];
  CacheSkipBits(bits, entry.length);
  return entry;
}

// n from 1 to kCacheRefillBits.
uint32_t ReadField(BitCache* bits, int32_t n) {
  CacheRefill(bits);
  return CacheReadBits(bits, n);
}

// ---- Motion vectors --------------------------------------------------------------------------

// The differential of one vector component, from its motion code and the
// residual bits after it, which one refill covers: 11 and 14 bits at most.
// Answers false for no motion code.
__attribute__((always_inline)) inline bool ReadVectorDelta(BitCache* bits, int32_t r_size,
                                                           int32_t* delta) {
  CacheRefill(bits);
  const VlcEntry& entry = kMotionCodeTable[CachePeekBits(*bits, kMotionCodePeekBits)];
  CacheSkipBits(bits, entry.length);
  int32_t code = entry.value;  // 0 for no code
  if (code != 0 && r_size != 0) {
    int32_t residual = static_cast<int32_t>(CacheReadBits(bits, r_size));
    int32_t magnitude = (((code < 0 ? -code : code) - 1) << r_size) + residual + 1;
    code = code < 0 ? -magnitude : magnitude;
  }
  *delta = code;
  return entry.length != 0;
}

// Every two-bit pattern starts a dmvector code.
int32_t ReadDmvector(BitCache* bits) {
  return ReadFlatCode(bits, kDmvectorTable.data(), kDmvectorPeekBits).value;
}

// Reconstructs vector r of direction s from its motion codes and the
// predictors. field_of_frame: a field vector of a frame picture, whose
// vertical component counts field lines while its predictor counts frame
// lines; a field picture's vectors and predictors both count field lines.
// Both components are read before anything is stored, which keeps the window
// in registers.
__attribute__((always_inline)) inline bool ReadVector(
    BitCache* bits, int32_t r, int32_t s, bool field_of_frame, int32_t* dmvector, Motion* motion) {
  int32_t delta[2];
  for (int32_t t = 0; t < 2; ++t) {
    if (!ReadVectorDelta(bits, picture.r_size[s][t], &delta[t])) return false;
    if (dmvector) dmvector[t] = ReadDmvector(bits);
  }
  for (int32_t t = 0; t < 2; ++t) {
    // Vectors wrap around into -16 << r_size .. (16 << r_size) - 1. The
    // predictor and the delta each lie within twice the range, so the one
    // step of the standards' wrap is the remainder by the power of two 2 *
    // range.
    int32_t range = 16 << picture.r_size[s][t];
    bool halve = field_of_frame && t == 1;
    int32_t& predictor = slice.pmv[r][s][t];
    int32_t vector = (halve ? predictor >> 1 : predictor) + delta[t];
    vector = ((vector + range) & (2 * range - 1)) - range;
    predictor = halve ? vector * 2 : vector;
    motion->vector[r][s][t] = picture.full_pel[s] ? vector * 2 : vector;
  }
  return true;
}

// Halves a vector component for a field one field period nearer than the
// same-parity one, rounded to the nearest with halves away from zero, after
// scaling it by `distance` field periods.
int32_t ScaleDualPrime(int32_t v, int32_t distance) { return (v * distance + (v > 0)) >> 1; }

// The vectors of a dual-prime macroblock for the fields of the opposite
// parity, from the decoded same-parity vector and the differential.
// Bottom-field lines sit half a field line below top-field lines, hence the
// vertical correction of one half line toward the predicted field.
void DeriveDualPrimeVectors(Motion* motion, const int32_t* dmvector) {
  if (picture.field_picture) {
    // The opposite-parity reference field is the one just before this field.
    int32_t parity_shift = picture.parity == 0 ? -1 : 1;
    for (int32_t t = 0; t < 2; ++t) {
      motion->dual_prime_vector[0][t] =
          ScaleDualPrime(motion->vector[0][0][t], 1) + dmvector[t] + (t == 1 ? parity_shift : 0);
    }
    return;
  }
  // In a frame, the distance from each field to the reference field of the
  // other parity: 1 for the field displayed first, 3 for the other.
  int32_t top_distance = picture.top_field_first ? 1 : 3;
  int32_t bottom_distance = picture.top_field_first ? 3 : 1;
  for (int32_t field = 0; field < 2; ++field) {
    int32_t distance = field == 0 ? top_distance : bottom_distance;
    int32_t parity_shift = field == 0 ? -1 : 1;
    for (int32_t t = 0; t < 2; ++t) {
      motion->dual_prime_vector[field][t] = ScaleDualPrime(motion->vector[0][0][t], distance) +
                                            dmvector[t] + (t == 1 ? parity_shift : 0);
    }
  }
}

// Field vectors of a frame picture go with two fields, those of a field
// picture with one: only the frame picture's need their predictors rescaled.
bool ReadMotionVectorsWith(BitCache* bits, int32_t s, MotionType type, Motion* motion) {
  bool field_of_frame = !picture.field_picture;
  switch (type) {
    case kFrameMotion:
      if (!ReadVector(bits, 0, s, false, nullptr, motion)) return false;
      break;
    case kFieldMotion:
      if (picture.field_picture) {
        motion->field_select[0][s] = static_cast<int32_t>(ReadField(bits, 1));
        if (!ReadVector(bits, 0, s, false, nullptr, motion)) return false;
        break;
      }
      [[fallthrough]];
    case k16x8Motion:
      // Two vectors with a field select each: the two fields of a frame
      // macroblock, or the upper and lower halves of a field macroblock.
      for (int32_t r = 0; r < 2; ++r) {
        motion->field_select[r][s] = static_cast<int32_t>(ReadField(bits, 1));
        if (!ReadVector(bits, r, s, field_of_frame, nullptr, motion)) return false;
      }
      return true;
    case kDualPrimeMotion: {
      int32_t dmvector[2];
      if (!ReadVector(bits, 0, s, field_of_frame, dmvector, motion)) return false;
      DeriveDualPrimeVectors(motion, dmvector);
      break;
    }
    default:
      return false;
  }
  // One vector stands for both.
  for (int32_t t = 0; t < 2; ++t) {
    slice.pmv[1][s][t] = slice.pmv[0][s][t];
    motion->vector[1][s][t] = motion->vector[0][s][t];
  }
  return true;
}

// With the window in its own locals, as the blocks read theirs.
__attribute__((noinline)) bool ReadMotionVectors(BitCache* bits, int32_t s, MotionType type,
                                                 Motion* motion) {
  BitCache local = *bits;
  bool read = ReadMotionVectorsWith(&local, s, type, motion);
  *bits = local;
  return read;
}

// The prediction of one direction, for the chroma format whose planes are
// sampled every 1 << kShiftX luma columns and 1 << kShiftY luma lines.
template <int32_t kShiftX, int32_t kShiftY>
void FormFieldPicturePrediction(const Motion& motion, int32_t s, bool average, int32_t x,
                                int32_t y) {
  const PredictionPlanes(*fields)[2] = picture.field_prediction[s];
  const auto predict = PredictRegion<kShiftX, kShiftY>;
  switch (motion.type) {
    case kFieldMotion:
      predict(fields[motion.field_select[0][s]][0], average, x, y, 16, motion.vector[0][s]);
      break;
    case k16x8Motion:
      for (int32_t r = 0; r < 2; ++r) {
        predict(fields[motion.field_select[r][s]][0], average, x, y + 8 * r, 8,
                motion.vector[r][s]);
      }
      break;
    case kDualPrimeMotion:
      predict(fields[picture.parity][0], average, x, y, 16, motion.vector[0][s]);
      predict(fields[1 - picture.parity][0], true, x, y, 16, motion.dual_prime_vector[0]);
      break;
    default:
      break;
  }
}

// Inlined into the directions' loop: frame pictures make most predictions,
// and a call for each direction cost about 2 % of their decode.
template <int32_t kShiftX, int32_t kShiftY>
__attribute__((always_inline)) inline void FormFramePicturePrediction(
    const Motion& motion, int32_t s, bool average, int32_t x, int32_t row) {
  const PredictionPlanes(*fields)[2] = picture.field_prediction[s];
  const auto predict = PredictRegion<kShiftX, kShiftY>;
  switch (motion.type) {
    case kFrameMotion:
      predict(picture.frame_prediction[s], average, x, 16 * row, 16, motion.vector[0][s]);
      break;
    case kFieldMotion:
      for (int32_t r = 0; r < 2; ++r) {
        predict(fields[motion.field_select[r][s]][r], average, x, 8 * row, 8, motion.vector[r][s]);
      }
      break;
    case kDualPrimeMotion:
      // Each field: the same-parity prediction averaged with the one from
      // the field of the other parity.
      for (int32_t r = 0; r < 2; ++r) {
        predict(fields[r][r], average, x, 8 * row, 8, motion.vector[0][s]);
        predict(fields[1 - r][r], true, x, 8 * row, 8, motion.dual_prime_vector[r]);
      }
      break;
    default:
      break;
  }
}

// Whether every field the prediction read holds a picture of this run: a
// reference that holds nothing yet (a run that starts at an I-picture whose
// neighbours refer to pictures before it) makes the macroblock one to conceal.
bool PredictionReadHeldFields(const Motion& motion) {
  for (int32_t s = 0; s < 2; ++s) {
    if (!(motion.directions & (s == 0 ? kMbMotionForward : kMbMotionBackward))) continue;
    if (!picture.field_picture) {
      // Frame, field and dual-prime prediction of a frame may read either field.
      const FrameStore& reference = s == 0 ? picture.forward : picture.backward;
      if (reference.fields_held != kWholeFrameHeld) return false;
      continue;
    }
    // Dual prime reads both fields. The selects are read only where the
    // motion type's vectors set them.
    int32_t selects[2] = {0, 1};
    int32_t regions = 2;
    if (motion.type == kFieldMotion) {
      selects[0] = motion.field_select[0][s];
      regions = 1;
    } else if (motion.type == k16x8Motion) {
      selects[0] = motion.field_select[0][s];
      selects[1] = motion.field_select[1][s];
    }
    for (int32_t r = 0; r < regions; ++r) {
      if (!(FieldReference(s, selects[r]).fields_held & FieldHeld(selects[r]))) return false;
    }
  }
  return true;
}

// The prediction of the macroblock in each of its directions; answers
// whether there was one.
// The prediction of the macroblock in each of its directions, the backward
// one averaged with the forward one where there are both.
template <int32_t kShiftX, int32_t kShiftY>
void FormDirections(const Motion& motion, int32_t column, int32_t row) {
  const int32_t directions = motion.directions;
  const int32_t x = 16 * column;
  if (picture.field_picture) {
    if (directions & kMbMotionForward) {
      FormFieldPicturePrediction<kShiftX, kShiftY>(motion, 0, false, x, 16 * row);
    }
    if (directions & kMbMotionBackward) {
      FormFieldPicturePrediction<kShiftX, kShiftY>(motion, 1, directions & kMbMotionForward, x,
                                                   16 * row);
    }
  } else {
    if (directions & kMbMotionForward) {
      FormFramePicturePrediction<kShiftX, kShiftY>(motion, 0, false, x, row);
    }
    if (directions & kMbMotionBackward) {
      FormFramePicturePrediction<kShiftX, kShiftY>(motion, 1, directions & kMbMotionForward, x,
                                                   row);
    }
  }
}

// Forms the prediction of the macroblock; answers whether it wrote the
// macroblock from references that hold pictures of this run. A macroblock
// predicted in no direction (a skipped one after an intra one in a
// B-picture, which valid data never has) is left unwritten.
bool FormPrediction(const Motion& motion, int32_t column, int32_t row) {
  if (!(motion.directions & kMotionFlags)) return false;
  if (picture.chroma_shift_y) {
    FormDirections<1, 1>(motion, column, row);
  } else if (picture.chroma_shift_x) {
    FormDirections<1, 0>(motion, column, row);
  } else {
    FormDirections<0, 0>(motion, column, row);
  }
  return picture.references_held || PredictionReadHeldFields(motion);
}

// ---- Blocks ----------------------------------------------------------------------------------

// Where block b of a macroblock goes: its component, its top-left sample's
// distance from the component's top-left sample of the macroblock, and the
// distance between its lines; [field_dct][b], laid out by SetUpPicture for
// the picture's strides and chroma format.
struct BlockSpot {
  int32_t component;
  int32_t offset;
  int32_t stride;
};

BlockSpot block_spots[2][12];

void LayOutBlocks() {
  for (int32_t field_dct = 0; field_dct < 2; ++field_dct) {
    for (int32_t b = 0; b < picture.blocks; ++b) {
      // In 4:2:2 and 4:4:4 a chroma component's blocks run down the first
      // column, then the second.
      int32_t c = b < 4 ? 0 : 1 + (b & 1);
      int32_t k = b < 4 ? b : (b - 4) >> 1;
      int32_t lower = b < 4 ? k >> 1 : k & 1;
      int32_t right = b < 4 ? k & 1 : k >> 1;
      int32_t stride = picture.strides[c];
      // 4:2:0 chroma blocks are always frame blocks.
      bool field = field_dct && (c == 0 || picture.chroma_shift_y == 0);
      int32_t lower_offset = field ? stride : 8 * stride;
      block_spots[field_dct][b] =
          BlockSpot{c, lower * lower_offset + 8 * right, field ? 2 * stride : stride};
    }
  }
}

// Each component's top-left sample of the macroblock.
struct MacroblockOrigins {
  uint8_t* origin[3];
};

MacroblockOrigins OriginsOf(int32_t column, int32_t row) {
  MacroblockOrigins origins;
  for (int32_t c = 0; c < 3; ++c) {
    int32_t width = c == 0 ? 16 : 16 >> picture.chroma_shift_x;
    int32_t height = c == 0 ? 16 : 16 >> picture.chroma_shift_y;
    origins.origin[c] = picture.planes[c] + height * row * picture.strides[c] + width * column;
  }
  return origins;
}

// The step at an address of the coefficient loop's.
inline const ScanStep& StepAt(uintptr_t address) {
  return *reinterpret_cast<const ScanStep*>(address);
}

// The two looks at a block's coefficient codes: the first 11 bits, then,
// for the codes that begin with seven zeros, 16.
struct DctTables {
  const DctFirstEntry* first;
  const DctEntry* full;
};

// What DecodeCode found.
enum CodeStatus : int32_t { kCodeCoefficient, kCodeEndOfBlock, kCodeBad };

// One code after the scan step at address *at: a coefficient, inverse
// quantised into block (and its value into *sum, for MPEG-2's mismatch
// control), or the end of the block. The steps go by address, tested
// against last (step 63's), so that a step needs no index: a 32-bit build
// then keeps no base of the steps to reload. Takes 28 bits at most from the
// window, which must hold at least 25: an MPEG-1 escape with a 16-bit level
// tops it up itself. kCareful: a code of the first look may reconstruct a
// value beyond the coefficient range or, in MPEG-1, a value of zero (the
// longer codes and escapes are always saturated).
//
// A 32-bit window reads two codes to a top-up: it holds 25 bits or more,
// and a code of the first look takes 11 at most, which leaves the second
// code's look its 11. There a longer code tops the window up after itself
// when it is the first (kSecond false), before itself when it is the second.
template <bool kIntra, bool kMpeg1, bool kCareful, bool kSecond = false>
__attribute__((always_inline)) inline CodeStatus DecodeCode(BitCache* bits, int16_t* block,
                                                            DctTables tables, uintptr_t last,
                                                            uintptr_t* at, uint32_t* sum) {
  constexpr int32_t kShift = kIntra ? 4 : 5;
  const DctFirstEntry& entry = tables.first[CachePeekBits(*bits, kDctFirstPeekBits)];
  const uintptr_t next = *at + entry.advance * sizeof(ScanStep);
  if (__builtin_expect(next > last, 0)) {
    if (entry.advance == kDctAdvanceEndOfBlock) {
      CacheSkipBits(bits, entry.length);
      return kCodeEndOfBlock;
    }
    if constexpr (kCacheWordBits < 64 && kSecond) CacheRefill(bits);
    int32_t value;
    if (entry.advance == kDctAdvanceLongCode) {
      const DctEntry& long_entry = LookupLongDct(tables.full, CachePeekBits(*bits, 16));
      *at += long_entry.advance * sizeof(ScanStep);
      if (*at > last) return kCodeBad;  // no code, or past the block
      CacheSkipBits(bits, long_entry.length);
      int32_t sign = CacheSignMask(*bits);
      CacheSkipBits(bits, 1);
      value = SignedSaturated(
          DequantiseMagnitude<kIntra, kMpeg1>(long_entry.level, StepAt(*at).weight_scale), sign);
    } else {
      if (entry.advance != kDctAdvanceEscape) return kCodeBad;
      CacheSkipBits(bits, entry.length);
      int32_t run = static_cast<int32_t>(CacheReadBits(bits, 6));
      int32_t level;
      if (kMpeg1) {
        // 8 bits of level; 0 and -128 announce 8 more.
        int32_t first_byte = static_cast<int32_t>(CacheReadBits(bits, 8));
        if (first_byte == 0 || first_byte == 128) {
          CacheRefill(bits);
          level = static_cast<int32_t>(CacheReadBits(bits, 8)) - (first_byte == 0 ? 0 : 256);
        } else {
          level = first_byte > 128 ? first_byte - 256 : first_byte;
        }
      } else {
        level = static_cast<int32_t>(CacheReadBits(bits, 12));
        if (level >= 2048) level -= 4096;
      }
      *at += (run + 1) * sizeof(ScanStep);
      if (*at > last) return kCodeBad;
      value = Dequantise<kIntra, kMpeg1>(level, StepAt(*at).weight_scale);
    }
    block[StepAt(*at).position] = static_cast<int16_t>(value);
    if (!kMpeg1) *sum ^= static_cast<uint32_t>(value);
    if constexpr (kCacheWordBits < 64 && !kSecond) CacheRefill(bits);
    return kCodeCoefficient;
  }
  *at = next;
  const ScanStep& step = StepAt(next);
  CacheSkipBits(bits, entry.length);
  // The signed multiplier and its rounding give Dequantise's value: the
  // magnitude truncated, then the sign (in MPEG-1, one less where positive).
  int32_t value = (entry.multiplier * step.weight_scale + entry.rounding) >> kShift;
  if (kMpeg1) {
    // MPEG-1's odd values toward zero; only a value of zero stays as it is.
    if (kCareful && value + (entry.multiplier > 0) == 0) {
      value = 0;
    } else {
      value |= 1;
    }
  }
  if (kCareful) value = SaturateCoefficient(value);
  block[step.position] = static_cast<int16_t>(value);
  if (!kMpeg1) *sum ^= static_cast<uint32_t>(value);
  return kCodeCoefficient;
}

// Decodes (run, level) pairs up to the end of block into block, inverse
// quantised, from the window in bits. Answers the scan position of the last
// coefficient, or -2 on a code that is none of the table's (or runs past the
// block). parity collects the XOR of the coefficients for MPEG-2's mismatch
// control.
template <bool kIntra, bool kMpeg1, bool kCareful>
int32_t DecodeCoefficients(BitCache* bits, int16_t* block, DctTables tables, const ScanStep* steps,
                           uint32_t* parity) {
  const uintptr_t first = reinterpret_cast<uintptr_t>(steps);
  const uintptr_t last = first + 63 * sizeof(ScanStep);
  // Before step 0 for a non-intra block: in addresses, which may lie outside
  // the steps without harm.
  uintptr_t at = kIntra ? first : first - sizeof(ScanStep);
  uint32_t sum = *parity;
  CacheRefill(bits);
  if (!kIntra && CachePeekBits(*bits, 1)) {
    // A non-intra block's first coefficient: "1s" is (0, 1), there is no
    // end of block to tell apart.
    CacheSkipBits(bits, 1);
    int32_t sign = CacheSignMask(*bits);
    CacheSkipBits(bits, 1);
    at = first;
    int32_t value =
        SignedSaturated(DequantiseMagnitude<false, kMpeg1>(1, steps[0].weight_scale), sign);
    block[steps[0].position] = static_cast<int16_t>(value);
    if (!kMpeg1) sum ^= static_cast<uint32_t>(value);
  }
  // The window in locals here, whatever the caller keeps it in.
  BitCache local = *bits;
  CodeStatus status;
  for (;;) {
    // Two codes of at most 28 bits to each wide top-up, and a third where
    // the window still holds enough, as it nearly always does: the window's
    // bit count, which the codes make hard to foresee, then decides almost
    // no branch.
    if (CacheRefillWide(&local)) {
      status = DecodeCode<kIntra, kMpeg1, kCareful>(&local, block, tables, last, &at, &sum);
      if (status != kCodeCoefficient) break;
      status = DecodeCode<kIntra, kMpeg1, kCareful>(&local, block, tables, last, &at, &sum);
      if (status != kCodeCoefficient) break;
      if (local.valid < kCacheRefillBits) continue;
    } else {
      CacheRefill(&local);
    }
    status = DecodeCode<kIntra, kMpeg1, kCareful>(&local, block, tables, last, &at, &sum);
    if (status != kCodeCoefficient) break;
    // A 32-bit window holds two codes of the first look after its top-up.
    if constexpr (kCacheWordBits < 64) {
      status = DecodeCode<kIntra, kMpeg1, kCareful, true>(&local, block, tables, last, &at, &sum);
      if (status != kCodeCoefficient) break;
    }
  }
  *bits = local;
  *parity = sum;
  // A shift, not a division: the distance is a whole number of steps, and
  // -1 step for a non-intra block's end at once.
  static_assert(sizeof(ScanStep) == 4);
  return status == kCodeBad ? -2 : static_cast<int32_t>(static_cast<intptr_t>(at - first) >> 2);
}

// The coefficient loop for the block's standard, kind and steps.
template <bool kIntra>
int32_t DecodeBlockCoefficients(BitCache* bits, int16_t* block, DctTables tables,
                                const BlockSteps& steps, uint32_t* parity) {
  // A 32-bit build, short of registers, reloads a non-intra block's table at
  // every code unless it is a constant, which it addresses directly. (A
  // 64-bit build holds it in a register, and allocates the rest better as it
  // is; intra blocks, with three tables to tell apart, came out slower.)
  constexpr bool kConstantTables = !kIntra && kCacheWordBits < 64;
  if (picture.mpeg1) {
    if (kConstantTables) tables = {kDctFirstZeroNonIntraMpeg1.data(), kDctTableZero.data()};
    return steps.careful
               ? DecodeCoefficients<kIntra, true, true>(bits, block, tables, steps.steps, parity)
               : DecodeCoefficients<kIntra, true, false>(bits, block, tables, steps.steps, parity);
  }
  if (kConstantTables) tables = {kDctFirstZeroNonIntra.data(), kDctTableZero.data()};
  return steps.careful
             ? DecodeCoefficients<kIntra, false, true>(bits, block, tables, steps.steps, parity)
             : DecodeCoefficients<kIntra, false, false>(bits, block, tables, steps.steps, parity);
}

// Finishes a decoded block: MPEG-2 mismatch control, then the inverse DCT,
// through a shorter path when nothing but block[0] can be set, and block[63]
// by mismatch control.
void ReconstructBlock(int16_t* block, int32_t last, uint32_t parity, bool intra, uint8_t* dest,
                      int32_t stride) {
  bool mismatch = !picture.mpeg1 && ApplyMismatchControl(block, parity);
  IdctBlockFn transform;
  if (last > 0) {
    transform = intra ? Idct.put : Idct.add;
  } else if (mismatch) {
    transform = intra ? Idct.put_dc_mismatch : Idct.add_dc_mismatch;
  } else {
    transform = intra ? Idct.put_dc : Idct.add_dc;
  }
  transform(block, dest, stride);
}

__attribute__((always_inline)) inline bool DecodeIntraBlocksWith(BitCache* bits, int32_t column,
                                                                 int32_t row, bool field_dct) {
  VideoStreamState& stream = Stream();
  const MacroblockOrigins origins = OriginsOf(column, row);
  const BlockSpot* spots = block_spots[field_dct];
  // A D-picture's blocks have their DC coefficient alone.
  const bool dc_only = picture.coding_type == kDPicture;
  // By component, so that a block finds its own by an index, not a branch.
  const BlockSteps luma_steps = ScanStepsFor(kIntraLuma);
  const BlockSteps chroma_steps = ScanStepsFor(kIntraChroma);
  const BlockSteps steps[3] = {luma_steps, chroma_steps, chroma_steps};
  const VlcEntry* const size_tables[3] = {kDctDcSizeLuminanceTable.data(),
                                          kDctDcSizeChrominanceTable.data(),
                                          kDctDcSizeChrominanceTable.data()};
  for (int32_t b = 0; b < picture.blocks; ++b) {
    int16_t* block = stream.blocks[b];
    const BlockSpot& spot = spots[b];
    const int32_t c = spot.component;
    CacheRefill(bits);
    const VlcEntry& size_entry = size_tables[c][CachePeekBits(*bits, kDctDcSizePeekBits)];
    if (size_entry.length == 0) return false;
    CacheSkipBits(bits, size_entry.length);
    const int32_t size = size_entry.value;
    // The size code and these bits, 21 at most, come from one refill. The
    // lower half of the values of a size, those whose first bit is 0, are
    // the negative ones; no branch, as the sizes and signs are the data's.
    const int32_t negative = ~CacheSignMask(*bits);
    const int32_t differential =
        static_cast<int32_t>(CacheReadBitsOrNone(bits, size)) - (((1 << size) - 1) & negative);
    int32_t predictor = slice.dc_predictor[c] + differential;
    if (predictor > kDcPredictorLimit) predictor = kDcPredictorLimit;
    if (predictor < -kDcPredictorLimit) predictor = -kDcPredictorLimit;
    slice.dc_predictor[c] = predictor;
    int32_t dc = SaturateCoefficient(predictor * picture.dc_multiplier);
    block[0] = static_cast<int16_t>(dc);
    uint32_t parity = static_cast<uint32_t>(dc);

    int32_t last = 0;
    if (!dc_only) {
      last = DecodeBlockCoefficients<true>(bits, block, {picture.intra_first, picture.intra_full},
                                           steps[c], &parity);
      if (last < -1) return false;
    }
    ReconstructBlock(block, last, parity, true, origins.origin[spot.component] + spot.offset,
                     spot.stride);
  }
  return true;
}

__attribute__((always_inline)) inline bool DecodeNonIntraBlocksWith(
    BitCache* bits, int32_t column, int32_t row, bool field_dct, int32_t pattern) {
  VideoStreamState& stream = Stream();
  const MacroblockOrigins origins = OriginsOf(column, row);
  const BlockSpot* spots = block_spots[field_dct];
  const BlockSteps luma_steps = ScanStepsFor(kNonIntraLuma);
  const BlockSteps chroma_steps = ScanStepsFor(kNonIntraChroma);
  // Block 0 in the top bit: the coded blocks one after another by their
  // leading zeros.
  for (uint32_t coded = static_cast<uint32_t>(pattern) << (32 - picture.blocks); coded != 0;) {
    int32_t b = __builtin_clz(coded);
    coded &= ~(0x80000000u >> b);
    int16_t* block = stream.blocks[b];
    uint32_t parity = 0;
    int32_t last =
        DecodeBlockCoefficients<false>(bits, block, {picture.non_intra_first, kDctTableZero.data()},
                                       b < 4 ? luma_steps : chroma_steps, &parity);
    if (last < -1) return false;
    const BlockSpot& spot = spots[b];
    ReconstructBlock(block, last, parity, false, origins.origin[spot.component] + spot.offset,
                     spot.stride);
  }
  return true;
}

// The blocks are read with the window in these functions' own locals, and
// apart from the macroblock layer, whose values would crowd the coefficient
// loop's registers.
__attribute__((noinline)) bool DecodeIntraBlocks(BitCache* bits, int32_t column, int32_t row,
                                                 bool field_dct) {
  BitCache local = *bits;
  bool decoded = DecodeIntraBlocksWith(&local, column, row, field_dct);
  *bits = local;
  return decoded;
}

__attribute__((noinline)) bool DecodeNonIntraBlocks(BitCache* bits, int32_t column, int32_t row,
                                                    bool field_dct, int32_t pattern) {
  BitCache local = *bits;
  bool decoded = DecodeNonIntraBlocksWith(&local, column, row, field_dct, pattern);
  *bits = local;
  return decoded;
}

bool ReadCodedBlockPattern(BitCache* bits, int32_t* pattern) {
  const VlcEntry& entry =
      ReadFlatCode(bits, kCodedBlockPatternTable.data(), kCodedBlockPatternPeekBits);
  if (entry.length == 0) return false;
  int32_t value = entry.value;
  // 4:2:2 and 4:4:4 add the bits of their further chroma blocks.
  if (picture.blocks == 8) value = (value << 2) | static_cast<int32_t>(ReadField(bits, 2));
  if (picture.blocks == 12) value = (value << 6) | static_cast<int32_t>(ReadField(bits, 6));
  *pattern = value;
  return true;
}

// ---- Macroblocks -----------------------------------------------------------------------------

bool MacroblockPosition(int32_t address, int32_t* column, int32_t* row) {
  *column = address % picture.stream_mb_width;
  *row = address / picture.stream_mb_width;
  return *column < mb_columns && *row < picture.mb_rows;
}

// Whether the macroblock's last decode wrote it completely: concealment
// leaves such a one as it is. Damaged data may decode a macroblock twice; the
// second decode decides. The forward motion of a P-picture's predicted one
// is what its lost neighbours' motion is guessed from: its first vector, in
// the picture's own lines.
void MarkMacroblock(int32_t column, int32_t row, bool written, const Motion* motion = nullptr) {
  if (picture.map) {
    int32_t at = row * picture.map_columns + column;
    MacroblockState state = written ? MacroblockState::kWritten : MacroblockState::kMissing;
    if (written && motion && picture.motion && (motion->directions & kMbMotionForward)) {
      state = MacroblockState::kMoved;
      int32_t y = motion->vector[0][0][1];
      if (!picture.field_picture && motion->type != kFrameMotion) y *= 2;
      picture.motion[at] = {static_cast<int16_t>(motion->vector[0][0][0]), static_cast<int16_t>(y)};
    }
    picture.map[at] = state;
  }
  picture.any_written |= written;
}

bool SkipMacroblock(int32_t address) {
  int32_t column, row;
  if (!MacroblockPosition(address, &column, &row)) return false;
  ResetDcPredictors();
  if (picture.coding_type == kPPicture) {
    ResetMotionPredictors();
    MarkMacroblock(column, row, FormPrediction(zero_motion, column, row), &zero_motion);
  } else if (picture.coding_type == kBPicture) {
    // A skipped B macroblock predicts in the directions of the one before it
    // with the vectors its predictors hold, by frame, or in a field picture
    // from the fields of the same parity.
    Motion motion{};
    motion.directions = slice.previous_directions;
    motion.type = picture.field_picture ? kFieldMotion : kFrameMotion;
    for (int32_t s = 0; s < 2; ++s) {
      motion.field_select[0][s] = picture.parity;
      for (int32_t t = 0; t < 2; ++t) {
        int32_t vector = slice.pmv[0][s][t];
        motion.vector[0][s][t] = picture.full_pel[s] ? vector * 2 : vector;
      }
    }
    MarkMacroblock(column, row, FormPrediction(motion, column, row));
  } else {
    // Valid data never skips a macroblock of an I- or D-picture: the slice
    // is damaged.
    return false;
  }
  return true;
}

bool DecodeMacroblock(BitCache* bits, int32_t address) {
  int32_t column, row;
  if (!MacroblockPosition(address, &column, &row)) return false;
  const VlcEntry& type_entry = ReadFlatCode(bits, kMacroblockTypeTables[picture.coding_type].data(),
                                            kMacroblockTypePeekBits);
  if (type_entry.length == 0) return false;
  int32_t type = type_entry.value;

  MotionType motion_type = picture.field_picture ? kFieldMotion : kFrameMotion;
  bool field_dct = false;
  if (picture.field_picture) {
    if (type & kMotionFlags) {
      uint32_t code = ReadField(bits, 2);
      if (code == 0) return false;
      motion_type = kFieldMotionTypes[code];
    }
  } else if (!picture.frame_pred_frame_dct) {
    if (type & kMotionFlags) {
      uint32_t code = ReadField(bits, 2);
      if (code == 0) return false;
      motion_type = kFrameMotionTypes[code];
    }
    if (type & (kMbIntra | kMbPattern)) field_dct = ReadField(bits, 1) != 0;
  }
  if (type & kMbQuant) SetQuantiserScale(ReadField(bits, 5));

  if (type & kMbIntra) {
    if (picture.concealment_motion_vectors) {
      // Concealment vectors serve a decoder that hides lost data; here they
      // only move the predictors on. They are frame vectors in a frame
      // picture, field vectors with a field select in a field picture.
      Motion concealment{};
      MotionType concealment_type = picture.field_picture ? kFieldMotion : kFrameMotion;
      if (!ReadMotionVectors(bits, 0, concealment_type, &concealment)) return false;
      ReadField(bits, 1);  // marker_bit
    } else {
      ResetMotionPredictors();
    }
    if (!DecodeIntraBlocks(bits, column, row, field_dct)) return false;
    if (picture.coding_type == kDPicture) ReadField(bits, 1);  // end_of_macroblock
    MarkMacroblock(column, row, true);
    return true;
  }

  ResetDcPredictors();
  // Zero-filled although the vectors read set what a valid stream's
  // prediction reads: a damaged one can ask for what was not read (dual
  // prime in a B-picture derives from forward vectors it never had).
  Motion motion{};
  motion.directions = type & kMotionFlags;
  motion.type = motion_type;
  if ((type & kMbMotionForward) && !ReadMotionVectors(bits, 0, motion_type, &motion)) return false;
  if ((type & kMbMotionBackward) && !ReadMotionVectors(bits, 1, motion_type, &motion)) {
    return false;
  }
  const Motion* prediction = &motion;
  if (picture.coding_type == kPPicture && !(type & kMbMotionForward)) {
    // The predictors start over.
    ResetMotionPredictors();
    prediction = &zero_motion;
  }
  bool predicted = FormPrediction(*prediction, column, row);
  slice.previous_directions = prediction->directions;

  if (type & kMbPattern) {
    int32_t pattern;
    if (!ReadCodedBlockPattern(bits, &pattern)) return false;
    if (!DecodeNonIntraBlocks(bits, column, row, field_dct, pattern)) return false;
  }
  MarkMacroblock(column, row, predicted, prediction);
  return true;
}

// Damage is found only some way past where it starts: the macroblocks of
// the slice just before the one that broke are as likely made up, and
// concealment guesses better (flipped bytes are found within two macroblocks
// on the streams here: losing more loses good ones). The last one may be half
// written, over what an earlier slice wrote there. Answers false, for the
// slice that broke.
bool LoseDamagedMacroblocks(int32_t slice_start, int32_t through) {
  for (int32_t lost = std::max(slice_start, through - kMacroblocksLostBeforeDamage);
       lost <= through; ++lost) {
    int32_t column, row;
    if (MacroblockPosition(lost, &column, &row)) MarkMacroblock(column, row, false);
  }
  return false;
}

// The macroblocks of a slice whose first row is row.
bool DecodeMacroblocks(BitCache* bits, int32_t row) {
  ResetDcPredictors();
  ResetMotionPredictors();
  slice.previous_directions = 0;
  const int32_t address_limit = picture.stream_mb_width * picture.mb_rows;
  int32_t address = row * picture.stream_mb_width - 1;
  int32_t slice_start = address + 1;
  bool first = true;
  for (;;) {
    int32_t increment = 0;
    for (;;) {
      const VlcEntry& entry =
          ReadFlatCode(bits, kMacroblockAddressIncrementTable.data(), kMbaPeekBits);
      if (entry.length == 0) return LoseDamagedMacroblocks(slice_start, address);
      if (entry.value == kMbaStuffing) continue;
      if (entry.value == kMbaEscape) {
        increment += 33;
        if (increment > address_limit) return LoseDamagedMacroblocks(slice_start, address);
        continue;
      }
      increment += entry.value;
      break;
    }
    if (address + increment >= address_limit) return LoseDamagedMacroblocks(slice_start, address);
    // The first increment of a slice only places its first macroblock.
    if (first) {
      slice_start = address + increment;
    } else {
      for (int32_t k = 1; k < increment; ++k) {
        if (!SkipMacroblock(address + k)) return LoseDamagedMacroblocks(slice_start, address + k);
      }
    }
    first = false;
    address += increment;
    if (!DecodeMacroblock(bits, address)) return LoseDamagedMacroblocks(slice_start, address);
    // 23 zero bits: the slice ends at the next start code.
    CacheRefill(bits);
    if (CachePeekBits(*bits, 23) == 0) return true;
  }
}

// The slice header and its macroblocks. Answers false where the data stops
// making sense; the caller then resumes at the next start code.
bool DecodeSlice(uint32_t slice_vertical_position) {
  int32_t row = static_cast<int32_t>(slice_vertical_position) - 1;
  if (!picture.mpeg1 && vertical_size > 2800) row += static_cast<int32_t>(ReadBits(3)) << 7;
  VideoStreamState& stream = Stream();
  if (!picture.mpeg1 && stream.has_scalable_extension && stream.scalable_mode == 0) {
    SkipBits(7);  // priority_breakpoint
  }
  SetQuantiserScale(ReadBits(5));
  // MPEG-2's intra_slice_flag, intra_slice and reserved bits, then the extra
  // information bytes of both standards, each announced by a 1 bit.
  if (!picture.mpeg1 && PeekBits(1)) SkipBits(9);
  while (ReadBit()) SkipBits(8);
  if (row >= picture.mb_rows) return true;

  BitCache bits = LoadBitCache();
  bool decoded = DecodeMacroblocks(&bits, row);
  StoreBitCache(bits);
  return decoded;
}

void DecodeSlices() {
  for (;;) {
    AlignToStartCode();
    uint32_t code = PeekBits(32);
    if (code < kFirstSliceStartCode || code > kLastSliceStartCode) return;
    SkipBits32();
    // A damaged slice ends where the damage is found; its blocks may hold
    // coefficients the inverse DCT never cleared.
    if (!DecodeSlice(code & 0xFF)) ClearBlocks();
  }
}

// Fills the macroblocks the slices did not write: from the same place in the
// forward reference (in a B-picture either one; in an I- or D-picture the
// anchor before it) when it holds this picture's field or frame; else, in
// the second field of a frame, from the frame's other field; else from above.
void ConcealUnwrittenMacroblocks() {
  PictureLayout layout = {};
  layout.mb_columns = mb_columns;
  layout.mb_rows = picture.mb_rows;
  layout.chroma_shift_x = picture.chroma_shift_x;
  layout.chroma_shift_y = picture.chroma_shift_y;
  for (int32_t c = 0; c < 3; ++c) {
    layout.planes[c] = picture.planes[c];
    layout.strides[c] = picture.strides[c];
  }
  int32_t field = picture.field_picture ? picture.parity : kWholeFrame;
  int32_t needed = picture.field_picture ? FieldHeld(picture.parity) : kWholeFrameHeld;
  const uint8_t* source[3] = {};
  bool has_source = false;
  for (const FrameStore* reference : {&picture.forward, &picture.backward}) {
    if (reference == &picture.backward && picture.coding_type != kBPicture) break;
    if ((reference->fields_held & needed) != needed) continue;
    PictureLayout co_located = StoreLayout(*reference, field);
    for (int32_t c = 0; c < 3; ++c) source[c] = co_located.planes[c];
    has_source = true;
    break;
  }
  if (!has_source && picture.field_picture &&
      (picture.target_fields_held & FieldHeld(1 - picture.parity))) {
    for (int32_t c = 0; c < 3; ++c) {
      int32_t width = c == 0 ? coded_width : chroma_width;
      source[c] = picture.planes[c] + (picture.parity == 1 ? -width : width);
    }
    has_source = true;
  }
  // A P-picture's own motion says where in its forward reference a lost
  // macroblock is best taken from.
  bool forward_source = has_source && source[0] == StoreLayout(picture.forward, field).planes[0];
  ConcealMacroblocks(layout, has_source ? source : nullptr, macroblock_map,
                     forward_source ? picture.motion : nullptr);
}

}  // namespace

int32_t DecodePictureData() {
  if (!SetUpPicture()) return -1;
  LayOutBlocks();
  size_t macroblocks = static_cast<size_t>(mb_columns) * picture.mb_rows;
  if (macroblock_map) std::memset(macroblock_map, 0, macroblocks);
  DecodeSlices();
  if (macroblock_map && std::memchr(macroblock_map, 0, macroblocks)) ConcealUnwrittenMacroblocks();
  return picture.any_written ? 1 : 0;
}
