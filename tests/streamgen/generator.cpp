/*
 * Builds MPEG-2 video streams for tests from a short case description, choosing pictures, motion,
 * patterns and coefficients pseudo-randomly within what the syntax allows. Control runs from a
 * frame plan in coding order down through picture, slice, macroblock and block, and every layer
 * appends to one shared bit buffer. All choices come from one generator seeded by the case, so
 * adding, dropping or moving a single draw changes everything after it. The writer also keeps the
 * state a decoder would keep (DC and motion predictors, quantiser, matrix weights) and codes
 * differences against it, so that state must change at exactly the points where a decoder changes
 * its own.
 */
#include "generator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "bit_writer.h"
#include "video/quant.h"
#include "video/syntax.h"
#include "video/vlc_codes.h"
#include "vlc_writer.h"

namespace streamgen {

namespace {

// The values index kFrameCodes and kFieldCodes in PutMacroblock, so the order here and in those
// tables must stay the same.
enum MotionKind : int32_t { kFrameMotion, kFieldMotion, k16x8Motion, kDualPrimeMotion };

// splitmix64: small, and the same numbers on every machine.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // The state steps by an odd constant, so it passes through all 2^64 values before it repeats;
    // a seed of 0 works like any other.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in low..high, both included.
  int32_t Range(int32_t low, int32_t high) {
    // high must not be below low: high = low - 1 would divide by zero. When both are equal the
    // answer is fixed, but a draw is still used up.
    return low + static_cast<int32_t>(Next() % static_cast<uint64_t>(high - low + 1));
  }
  // Percent(30) is true for the draws 0 to 29. Behind a && whose left side is false no draw is
  // made, so the order of such conditions is part of what a seed means.
  bool Percent(int32_t percent) { return Range(0, 99) < percent; }
  // The top 53 bits divided by 2^53, which a double holds exactly: 0 is possible, 1 is not.
  double Unit() { return static_cast<double>(Next() >> 11) / 9007199254740992.0; }

 private:
  uint64_t state_;
};

// One frame in coding order.
struct CodedFrame {
  int32_t type;
  int32_t temporal_reference;
  bool starts_gop;
  // Display position in the whole stream, from which the GOP time code is made.
  int32_t display_index;
};

struct PictureParams {
  int32_t type;
  int32_t structure;
  int32_t temporal_reference;
  bool second_field;
  // The second field of an I frame: it may predict only from its first field,
  // since a run may start at the I frame with nothing decoded before it.
  bool first_field_only;
  // [s][t]: s is 0 for forward and 1 for backward, t is 0 for horizontal and 1 for vertical. 15
  // marks a direction this picture does not use.
  int32_t f_code[2][2];
  int32_t intra_dc_precision;
  int32_t q_scale_type;
  int32_t intra_vlc_format;
  int32_t alternate_scan;
  int32_t frame_pred_frame_dct;
  bool concealment;
};

// The choice for one coded macroblock, made whole before any of it is written.
struct Macroblock {
  int32_t flags = 0;  // kMb* of vlc_codes.h
  MotionKind kind = kFrameMotion;
  int32_t field_select[2][2] = {};  // [r][s]
  int32_t vector[2][2][2] = {};     // [r][s][t]
  // Small corrections of -1 to 1 per component, used with dual prime motion alone.
  int32_t dmvector[2] = {};
  int32_t dct_type = 0;
  // Meaningful only when flags has kMbQuant; otherwise the quantiser already in force goes on.
  int32_t quantiser_scale_code = 0;
  int32_t pattern = 0;  // bit (blocks - 1 - b) for block b
};

// Serves for one stream: bits_ is never emptied, so a second Write would append to the first. The
// case is held by reference and must outlive the writer.
class StreamWriter {
 public:
  explicit StreamWriter(const StreamCase& stream_case)
      : case_(stream_case), random_(stream_case.seed) {
    // Chroma shifts: 4:2:0 halves both directions, 4:2:2 only the width, 4:4:4 neither.
    shift_x_ = case_.chroma_format == kChroma444 ? 0 : 1;
    shift_y_ = case_.chroma_format == kChroma420 ? 1 : 0;
    blocks_ = kBlocksPerMacroblock[case_.chroma_format];
    // Width must be a multiple of 16, since a remainder would get no macroblocks: 176 gives 11
    // columns.
    mb_columns_ = case_.width / 16;
  }

  std::vector<uint8_t> Write(StreamSummary* summary) {
    std::vector<CodedFrame> frames = PlanFrames();
    PutSequenceHeader();
    bool first = true;
    for (const CodedFrame& frame : frames) {
      if (frame.starts_gop) {
        // Repeating the header before each later GOP gives a decoder a place to start, and puts
        // the default matrices back in force unless new ones are loaded.
        if (!first) PutSequenceHeader();
        PutGroupOfPictures(frame.display_index);
      }
      first = false;
      // Only a mixed case draws here, so each of its frames is a frame picture or a field pair by
      // chance.
      bool as_fields = case_.structure == Structure::kFieldPictures ||
                       (case_.structure == Structure::kMixed && random_.Percent(50));
      if (!summary->coded_order.empty()) summary->coded_order += ' ';
      const char* letters = "?IPB";
      summary->coded_order += letters[frame.type];
      ++summary->frames;
      if (!as_fields) {
        PutPicture(frame, kFramePicture, false);
        ++summary->pictures;
        continue;
      }
      int32_t first_parity = case_.top_field_first ? kTopField : kBottomField;
      PutPicture(frame, first_parity, false);
      // Subtracting the first parity from the sum of both leaves the opposite one.
      PutPicture(frame, kTopField + kBottomField - first_parity, true);
      summary->pictures += 2;
      int32_t second_type =
          frame.type == kIPicture && !case_.intra_field_pairs ? kPPicture : frame.type;
      summary->coded_order += "?ipb"[second_type];
    }
    bits_.StartCode(kSequenceEndCode);
    return bits_.Bytes();
  }

 private:
  // ---- Stream layer ------------------------------------------------------------------------

  // Closed GOPs of reference frames b_frames + 1 apart, each GOP ending on a
  // reference frame, in coding order.
  std::vector<CodedFrame> PlanFrames() const {
    // With 7 frames per GOP and 2 B frames the order is I0 P3 B1 B2 P6 B4 B5. A last GOP of 6
    // frames gives I0 P3 B1 B2 P5 B4. gop_frames must be positive, or the outer loop would not
    // advance.
    std::vector<CodedFrame> frames;
    int32_t step = case_.b_frames + 1;
    for (int32_t gop_start = 0; gop_start < case_.frames; gop_start += case_.gop_frames) {
      int32_t count = std::min(case_.gop_frames, case_.frames - gop_start);
      frames.push_back({kIPicture, 0, true, gop_start});
      for (int32_t previous = 0; previous < count - 1;) {
        // Clamping to the last frame makes the GOP end on a P frame, so no B frame needs a
        // reference from the next GOP.
        int32_t next = std::min(previous + step, count - 1);
        frames.push_back({kPPicture, next, false, gop_start + next});
        // The B frames follow the later of their two references, because a decoder needs both
        // before it can predict them.
        for (int32_t b = previous + 1; b < next; ++b)
          frames.push_back({kBPicture, b, false, gop_start + b});
        previous = next;
      }
    }
    return frames;
  }

  // Writes a matrix and answers its largest weight. Matrices travel in
  // zig-zag order; an intra matrix starts with 8.
  int32_t PutMatrix(bool intra) {
    int32_t largest = 0;
    for (int32_t n = 0; n < 64; ++n) {
      // The upper bound grows along the scan: 24 for n = 1, and 8 + 31 + 16 = 55 for n = 63. No
      // weight is 0, so LevelLimit can divide by it.
      int32_t weight = intra && n == 0 ? 8 : random_.Range(8, 8 + n / 2 + 16);
      bits_.Put(static_cast<uint32_t>(weight), 8);
      largest = std::max(largest, weight);
    }
    return largest;
  }

  void PutSequenceHeader() {
    bits_.StartCode(kSequenceHeaderCode);
    bits_.Put(static_cast<uint32_t>(case_.width), 12);
    bits_.Put(static_cast<uint32_t>(case_.height), 12);
    bits_.Put(1, 4);         // aspect_ratio_information: square samples
    bits_.Put(3, 4);         // frame_rate_code: 25
    bits_.Put(0x3FFFF, 18);  // bit_rate_value
    bits_.Put(1, 1);         // marker_bit
    bits_.Put(112, 10);      // vbv_buffer_size_value
    bits_.Put(0, 1);         // constrained_parameters_flag
    // Every sequence header brings back the default matrices it does not load.
    for (int32_t m = 0; m < 2; ++m) {
      bool load = case_.quant_matrices && random_.Percent(70);
      bits_.Put(load ? 1 : 0, 1);
      // LevelLimit needs the largest weight in force even when nothing is loaded; for the default
      // intra matrix that is 83.
      largest_weight_[m] = load ? PutMatrix(m == 0) : m == 0 ? 83 : kDefaultNonIntraWeight;
      // Chroma shares the luma matrices until a quant matrix extension gives it its own.
      largest_weight_[m + 2] = largest_weight_[m];
    }

    bits_.StartCode(kExtensionStartCode);
    bits_.Put(kSequenceExtensionId, 4);
    // Indexed by chroma_format, which starts at 1 for 4:2:0, so entry 0 only fills the place.
    static const uint32_t kProfileAndLevel[4] = {0, 0x48, 0x85, 0x14};
    bits_.Put(kProfileAndLevel[case_.chroma_format], 8);
    bits_.Put(0, 1);  // progressive_sequence
    bits_.Put(static_cast<uint32_t>(case_.chroma_format), 2);
    bits_.Put(0, 2 + 2);                        // size extensions
    bits_.Put(0, 12);                           // bit_rate_extension
    bits_.Put(1, 1);                            // marker_bit
    bits_.Put(0, 8);                            // vbv_buffer_size_extension
    // Without B frames the coding order is the display order, so no reordering delay is needed.
    bits_.Put(case_.b_frames == 0 ? 1 : 0, 1);  // low_delay
    bits_.Put(0, 2 + 5);                        // frame_rate_extension_n, _d

    // Written only when the case asks for a colour matrix; one value then serves all three colour
    // fields.
    if (case_.matrix_coefficients > 0) {
      bits_.StartCode(kExtensionStartCode);
      bits_.Put(kSequenceDisplayExtensionId, 4);
      bits_.Put(5, 3);  // video_format: unspecified
      bits_.Put(1, 1);  // colour_description
      uint32_t value = static_cast<uint32_t>(case_.matrix_coefficients);
      bits_.Put(value, 8);  // colour_primaries
      bits_.Put(value, 8);  // transfer_characteristics
      bits_.Put(value, 8);  // matrix_coefficients
      bits_.Put(static_cast<uint32_t>(case_.width), 14);
      bits_.Put(1, 1);
      bits_.Put(static_cast<uint32_t>(case_.height), 14);
    }
  }

  void PutGroupOfPictures(int32_t display_index) {
    bits_.StartCode(kGroupStartCode);
    // 25 pictures a second, matching frame_rate_code in the sequence header: display index 30
    // becomes second 1, picture 5.
    int32_t seconds = display_index / 25;
    bits_.Put(0, 1);  // drop_frame_flag
    bits_.Put(static_cast<uint32_t>(seconds / 3600), 5);
    bits_.Put(static_cast<uint32_t>(seconds / 60 % 60), 6);
    bits_.Put(1, 1);  // marker_bit
    bits_.Put(static_cast<uint32_t>(seconds % 60), 6);
    bits_.Put(static_cast<uint32_t>(display_index % 25), 6);
    // True to PlanFrames, whose B frames lie between two references of their own GOP.
    bits_.Put(1, 1);  // closed_gop
    bits_.Put(0, 1);  // broken_link
  }

  // Changes only the matrices it loads. The others, and their entries in largest_weight_, stay in
  // force until the next sequence header.
  void PutQuantMatrixExtension() {
    bits_.StartCode(kExtensionStartCode);
    bits_.Put(kQuantMatrixExtensionId, 4);
    // 4:2:0 has no chroma matrices of its own.
    int32_t matrices = case_.chroma_format == kChroma420 ? 2 : 4;
    // All four load flags are part of the syntax, so 4:2:0 still writes the two chroma ones as 0,
    // without a draw.
    for (int32_t m = 0; m < 4; ++m) {
      bool load = m < matrices && random_.Percent(60);
      bits_.Put(load ? 1 : 0, 1);
      if (!load) continue;
      // Even positions are the intra matrices (luma 0, chroma 2), which must start with 8. Luma
      // comes before chroma, so a chroma matrix loaded in the same extension replaces the copied
      // weight.
      largest_weight_[m] = PutMatrix(m % 2 == 0);
      // A luma matrix stands for chroma too until chroma gets its own.
      if (m < 2) largest_weight_[m + 2] = largest_weight_[m];
    }
  }

  // ---- Picture layer -----------------------------------------------------------------------

  void PutPicture(const CodedFrame& frame, int32_t structure, bool second_field) {
    // Picks the parameters, stores them in the members the lower layers read, then writes the
    // headers and all slices. The members must be set before the first slice, since motion, DC and
    // level choices depend on them.
    PictureParams p{};
    p.type = frame.type;
    if (second_field && frame.type == kIPicture && !case_.intra_field_pairs) p.type = kPPicture;
    p.structure = structure;
    p.temporal_reference = frame.temporal_reference;
    p.second_field = second_field;
    p.first_field_only = second_field && frame.type == kIPicture;
    p.concealment = case_.concealment;
    for (int32_t s = 0; s < 2; ++s) {
      bool used = s == 0 ? p.type != kIPicture || p.concealment : p.type == kBPicture;
      for (int32_t t = 0; t < 2; ++t) p.f_code[s][t] = used ? random_.Range(1, 4) : 15;
    }
    p.intra_dc_precision = random_.Range(0, 3);
    p.q_scale_type = random_.Range(0, 1);
    p.intra_vlc_format = random_.Range(0, 1);
    p.alternate_scan = random_.Range(0, 1);
    // Kept at 0 in field pictures. When it is 1, macroblocks carry neither a motion type nor a
    // dct_type bit.
    p.frame_pred_frame_dct = structure == kFramePicture && random_.Percent(15) ? 1 : 0;
    picture_ = p;
    field_picture_ = structure != kFramePicture;
    parity_ = structure == kBottomField ? 1 : 0;
    // A field picture has half the lines, so one row of macroblocks spans 32 frame lines: a height
    // of 128 gives 4 rows per field and 8 per frame. A height that is no multiple of this would
    // lose its last lines.
    picture_rows_ = case_.height / (field_picture_ ? 32 : 16);
    // New phases for each picture, close to a full turn of 2 pi, so the DC content differs from
    // picture to picture.
    content_phase_[0] = random_.Unit() * 6.283;
    content_phase_[1] = random_.Unit() * 6.283;

    bits_.StartCode(kPictureStartCode);
    bits_.Put(static_cast<uint32_t>(p.temporal_reference), 10);
    bits_.Put(static_cast<uint32_t>(p.type), 3);
    bits_.Put(0xFFFF, 16);                                              // vbv_delay
    // The f_codes in force are the ones in the picture coding extension below; this old place
    // holds the fixed value 7.
    if (p.type == kPPicture || p.type == kBPicture) bits_.Put(0x7, 4);  // full_pel, f_code 7
    if (p.type == kBPicture) bits_.Put(0x7, 4);
    bits_.Put(0, 1);  // extra_bit_picture

    bits_.StartCode(kExtensionStartCode);
    bits_.Put(kPictureCodingExtensionId, 4);
    for (int32_t s = 0; s < 2; ++s) {
      for (int32_t t = 0; t < 2; ++t) bits_.Put(static_cast<uint32_t>(p.f_code[s][t]), 4);
    }
    bits_.Put(static_cast<uint32_t>(p.intra_dc_precision), 2);
    bits_.Put(static_cast<uint32_t>(structure), 2);
    // top_field_first is 0 in field pictures: their order says it.
    bits_.Put(structure == kFramePicture && case_.top_field_first ? 1 : 0, 1);
    bits_.Put(static_cast<uint32_t>(p.frame_pred_frame_dct), 1);
    bits_.Put(p.concealment ? 1 : 0, 1);
    bits_.Put(static_cast<uint32_t>(p.q_scale_type), 1);
    bits_.Put(static_cast<uint32_t>(p.intra_vlc_format), 1);
    bits_.Put(static_cast<uint32_t>(p.alternate_scan), 1);
    bits_.Put(0, 1);  // repeat_first_field
    bits_.Put(0, 1);  // chroma_420_type
    bits_.Put(0, 1);  // progressive_frame
    bits_.Put(0, 1);  // composite_display_flag

    if (case_.quant_matrices && (p.type == kIPicture || random_.Percent(20))) {
      PutQuantMatrixExtension();
    }

    for (int32_t row = 0; row < picture_rows_; ++row) {
      // Sometimes splits the row into two slices. A cut from 1 to mb_columns_ - 1 leaves each of
      // them at least one macroblock.
      int32_t cut =
          mb_columns_ > 2 && random_.Percent(30) ? random_.Range(1, mb_columns_ - 1) : mb_columns_;
      PutSlice(row, 0, cut);
      if (cut < mb_columns_) PutSlice(row, cut, mb_columns_);
    }
  }

  // ---- Slice layer -------------------------------------------------------------------------

  void ResetDcPredictors() {
    // Mid grey at the precision of the picture: 128 at precision 0, 512 at precision 2.
    for (int32_t& dc : dc_predictor_) dc = 128 << picture_.intra_dc_precision;
  }
  void ResetMotionPredictors() {
    for (auto& r : pmv_) {
      for (auto& s : r) s[0] = s[1] = 0;
    }
  }

  // Writes the macroblocks from first_column up to, but not including, end_column. A slice depends
  // on nothing before it, so all predictors start afresh here.
  void PutSlice(int32_t row, int32_t first_column, int32_t end_column) {
    // The start code carries the row, and both slices of a split row use the same one. No
    // extension for tall pictures is written, so rows must stay within the range of slice start
    // codes.
    bits_.StartCode(kFirstSliceStartCode + static_cast<uint32_t>(row));
    quantiser_scale_code_ = random_.Range(2, 14);
    bits_.Put(static_cast<uint32_t>(quantiser_scale_code_), 5);
    if (random_.Percent(20)) {
      bits_.Put(1, 1);  // intra_slice_flag
      bits_.Put(picture_.type == kIPicture ? 1 : 0, 1);
      bits_.Put(0, 7);  // reserved_bits
    }
    bits_.Put(0, 1);  // extra_bit_slice
    ResetDcPredictors();
    ResetMotionPredictors();
    // No macroblock of this slice has been coded yet, so Skip finds nothing to repeat in a B
    // picture.
    previous_directions_ = 0;
    previous_intra_ = true;

    int32_t skipped = 0;
    for (int32_t column = first_column; column < end_column; ++column) {
      // The syntax requires the first and last macroblock of a slice to be coded.
      bool edge = column == first_column || column == end_column - 1;
      // Skip must come last: when it answers true it has already changed the predictors for a
      // skipped macroblock.
      if (!edge && random_.Percent(case_.skip_percent) && Skip(column, row)) {
        ++skipped;
        continue;
      }
      // The first address counts from the start of the row, so a slice beginning at column 5
      // writes 6. Later ones count from the last coded macroblock: two skipped ones make 3.
      PutMacroblockAddressIncrement(bits_, column == first_column ? column + 1 : skipped + 1);
      skipped = 0;
      PutMacroblock(column, row);
    }
  }

  // ---- Motion ------------------------------------------------------------------------------

  // Whether a prediction of the luma region 16 x height at (x, y), counted in
  // the lines of a field or frame of `lines` lines, reads only samples inside
  // the reference, for every component, as the decoder forms it.
  bool ReadsInside(int32_t lines, int32_t x, int32_t y, int32_t height, int32_t vector_x,
                   int32_t vector_y) const {
    for (int32_t c = 0; c < 3; ++c) {
      int32_t sx = c == 0 ? 0 : shift_x_;
      int32_t sy = c == 0 ? 0 : shift_y_;
      // Vectors are in half samples. The chroma vector is divided with truncation towards zero,
      // but its whole part is then taken with a shift, which rounds down: luma -3 gives chroma -1,
      // that is whole part -1 and a half step.
      int32_t vx = sx ? vector_x / 2 : vector_x;
      int32_t vy = sy ? vector_y / 2 : vector_y;
      int32_t left = (x >> sx) + (vx >> 1);
      int32_t top = (y >> sy) + (vy >> 1);
      if (left < 0 || top < 0) return false;
      // A half-sample position reads one more column. In a picture 176 wide, x = 160 with vector 1
      // would read up to 160 + 16 + 1 = 177 and is refused.
      if (left + (16 >> sx) + (vx & 1) > case_.width >> sx) return false;
      if (top + (height >> sy) + (vy & 1) > lines >> sy) return false;
    }
    return true;
  }

  // Vectors run from -limit to limit - 1 in half samples: f_code 1 gives -16 to 15, f_code 4 gives
  // -128 to 127.
  int32_t VectorLimit(int32_t s, int32_t t) const { return 16 << (picture_.f_code[s][t] - 1); }

  // A vector of direction s for a region, within the f_code range and the
  // reference; mostly short ones, now and then anything the range allows.
  void PickVector(int32_t s, int32_t lines, int32_t x, int32_t y, int32_t height, int32_t* vector) {
    for (int32_t attempt = 0; attempt < 40; ++attempt) {
      int32_t candidate[2];
      for (int32_t t = 0; t < 2; ++t) {
        int32_t limit = VectorLimit(s, t);
        candidate[t] =
            random_.Percent(65) ? random_.Range(-12, 12) : random_.Range(-limit, limit - 1);
        candidate[t] = std::max(-limit, std::min(limit - 1, candidate[t]));
      }
      if (ReadsInside(lines, x, y, height, candidate[0], candidate[1])) {
        vector[0] = candidate[0];
        vector[1] = candidate[1];
        return;
      }
    }
    // After 40 misses the zero vector is taken, which reads inside for any region that lies in the
    // picture itself.
    vector[0] = vector[1] = 0;
  }

  // Half of v * distance, with halves rounded away from zero: 3 gives 2 and -3 gives -2 at
  // distance 1, while 5 gives 8 at distance 3. The right shift of a negative number must round
  // down for this to hold.
  static int32_t ScaleDualPrime(int32_t v, int32_t distance) {
    return (v * distance + (v > 0 ? 1 : 0)) >> 1;
  }

  // The vectors a decoder derives for the opposite-parity fields: [0] and
  // [1] for the top and bottom field of a frame picture, [0] alone in a field.
  void DualPrimeVectors(const int32_t* v, const int32_t* dm, int32_t derived[2][2]) const {
    // Example for a frame picture with the top field first, v = (6, 4) and dm = (0, 1): the top
    // field gets (3, 2 + 1 - 1) = (3, 2), the bottom field (9, 6 + 1 + 1) = (9, 8).
    for (int32_t field = 0; field < 2; ++field) {
      int32_t distance = 1;
      // The lines of the two parities lie half a field line apart; the vertical shift makes up for
      // it, with opposite signs for top and bottom.
      int32_t shift = field == 0 ? -1 : 1;
      if (field_picture_) {
        shift = parity_ == 0 ? -1 : 1;
      } else {
        bool first_displayed = (field == 0) == case_.top_field_first;
        // The opposite-parity reference field is one field time away from the field shown first
        // and three from the one shown second, against two for the transmitted vector.
        distance = first_displayed ? 1 : 3;
      }
      for (int32_t t = 0; t < 2; ++t)
        derived[field][t] = ScaleDualPrime(v[t], distance) + dm[t] + (t == 1 ? shift : 0);
    }
  }

  // Tries up to 30 vectors and fills mb only on success; on false mb is untouched and the caller
  // picks another kind.
  bool PickDualPrime(int32_t column, int32_t row, Macroblock* mb) {
    int32_t x = 16 * column;
    int32_t field_lines = case_.height / 2;
    for (int32_t attempt = 0; attempt < 30; ++attempt) {
      int32_t v[2];
      // Elements in braces are evaluated from left to right, so the two draws have a fixed order.
      int32_t dm[2] = {random_.Range(-1, 1), random_.Range(-1, 1)};
      if (field_picture_) {
        PickVector(0, field_lines, x, 16 * row, 16, v);
      } else {
        // In a frame picture the vector counts field lines, and the macroblock covers 8 lines of
        // each field.
        PickVector(0, field_lines, x, 8 * row, 8, v);
      }
      int32_t derived[2][2];
      DualPrimeVectors(v, dm, derived);
      // PickVector has checked only the transmitted vector. The derived ones can reach further, up
      // to one and a half times its length, and need their own check.
      bool inside = field_picture_
                        ? ReadsInside(field_lines, x, 16 * row, 16, derived[0][0], derived[0][1])
                        : ReadsInside(field_lines, x, 8 * row, 8, derived[0][0], derived[0][1]) &&
                              ReadsInside(field_lines, x, 8 * row, 8, derived[1][0], derived[1][1]);
      if (!inside) continue;
      for (int32_t t = 0; t < 2; ++t) {
        mb->vector[0][0][t] = v[t];
        mb->dmvector[t] = dm[t];
      }
      return true;
    }
    return false;
  }

  // Field selects a forward prediction of this field picture may use.
  int32_t ForwardFieldSelect() {
    // The first field has the opposite parity, so a bottom field (parity 1) selects 0, the top
    // one.
    if (picture_.first_field_only) return 1 - parity_;
    return random_.Range(0, 1);
  }

  void PickMotion(int32_t column, int32_t row, Macroblock* mb) {
    int32_t x = 16 * column;
    int32_t field_lines = case_.height / 2;
    bool p_picture = picture_.type == kPPicture;
    // Dual prime predicts from fields of both parities, which a second field bound to its first
    // field does not have.
    bool may_dual_prime = p_picture && case_.dual_prime && !picture_.first_field_only;
    int32_t roll = random_.Range(0, 99);
    if (field_picture_) {
      // Out of 100: 50 field, 35 16x8 and 15 dual prime; the last 15 go to 16x8 where dual prime
      // is not allowed.
      mb->kind = roll < 50                      ? kFieldMotion
                 : roll < 85 || !may_dual_prime ? k16x8Motion
                                                : kDualPrimeMotion;
    } else if (picture_.frame_pred_frame_dct) {
      // No motion type is written in such a picture, and the decoder takes frame motion for
      // granted.
      mb->kind = kFrameMotion;
    } else {
      mb->kind = roll < 45                      ? kFrameMotion
                 : roll < 85 || !may_dual_prime ? kFieldMotion
                                                : kDualPrimeMotion;
    }
    // Field motion is legal in both frame and field pictures here, so it can replace dual prime in
    // either.
    if (mb->kind == kDualPrimeMotion && !PickDualPrime(column, row, mb)) mb->kind = kFieldMotion;
    if (mb->kind == kDualPrimeMotion) return;

    for (int32_t s = 0; s < 2; ++s) {
      if (!(mb->flags & (s == 0 ? kMbMotionForward : kMbMotionBackward))) continue;
      switch (mb->kind) {
        case kFrameMotion:
          PickVector(s, case_.height, x, 16 * row, 16, mb->vector[0][s]);
          break;
        case kFieldMotion:
          if (field_picture_) {
            mb->field_select[0][s] = s == 0 ? ForwardFieldSelect() : random_.Range(0, 1);
            PickVector(s, field_lines, x, 16 * row, 16, mb->vector[0][s]);
          } else {
            // One vector each for the macroblock's top and bottom field lines, and either may read
            // from either parity of the reference.
            for (int32_t r = 0; r < 2; ++r) {
              mb->field_select[r][s] = random_.Range(0, 1);
              PickVector(s, field_lines, x, 8 * row, 8, mb->vector[r][s]);
            }
          }
          break;
        case k16x8Motion:
          for (int32_t r = 0; r < 2; ++r) {
            mb->field_select[r][s] = s == 0 ? ForwardFieldSelect() : random_.Range(0, 1);
            // r is the upper or lower half of the macroblock, 8 lines each, hence the offset 8 *
            // r.
            PickVector(s, field_lines, x, 16 * row + 8 * r, 8, mb->vector[r][s]);
          }
          break;
        default:
          break;
      }
    }
  }

  // Writes vector r of direction s as motion codes against the predictors,
  // and moves the predictors on as the decoder does.
  void PutVector(int32_t r, int32_t s, bool field_of_frame, const int32_t* vector,
                 const int32_t* dmvector) {
    for (int32_t t = 0; t < 2; ++t) {
      int32_t r_size = picture_.f_code[s][t] - 1;
      int32_t f = 1 << r_size;
      // In a frame picture the predictors are kept in frame lines while field vectors count field
      // lines, so the vertical part is halved for use and doubled when stored.
      bool halve = field_of_frame && t == 1;
      int32_t prediction = halve ? pmv_[r][s][t] >> 1 : pmv_[r][s][t];
      int32_t delta = vector[t] - prediction;
      // Differences wrap modulo 32 * f into the codable range. With f = 1, vector 15 against -16
      // gives 31, sent as -1. One step is enough even against a doubled predictor: 15 - (-32) = 47
      // becomes 15.
      if (delta < -16 * f) delta += 32 * f;
      if (delta > 16 * f - 1) delta -= 32 * f;
      int32_t code = 0;
      int32_t residual = 0;
      if (delta != 0) {
        int32_t magnitude = std::abs(delta);
        // With f = 4 a difference of -10 gives code 9 / 4 + 1 = 3, made negative, and residual 9 %
        // 4 = 1; the decoder gets back (3 - 1) * 4 + 1 + 1 = 10. The code never exceeds 16.
        code = (magnitude - 1) / f + 1;
        residual = (magnitude - 1) % f;
        if (delta < 0) code = -code;
      }
      PutMotionCode(bits_, code);
      if (r_size != 0 && code != 0) bits_.Put(static_cast<uint32_t>(residual), r_size);
      if (dmvector) PutDmvector(bits_, dmvector[t]);
      pmv_[r][s][t] = halve ? vector[t] * 2 : vector[t];
    }
  }

  // motion_vectors(s) of the macroblock.
  void PutMotionVectors(int32_t s, const Macroblock& mb) {
    // Matters only for field and dual prime motion; 16x8 motion is chosen in field pictures alone,
    // where this is false.
    bool field_of_frame = !field_picture_;
    bool one_vector = true;
    switch (mb.kind) {
      case kFrameMotion:
        PutVector(0, s, false, mb.vector[0][s], nullptr);
        break;
      case kFieldMotion:
        if (field_picture_) {
          bits_.Put(static_cast<uint32_t>(mb.field_select[0][s]), 1);
          PutVector(0, s, false, mb.vector[0][s], nullptr);
          break;
        }
        [[fallthrough]];
      case k16x8Motion:
        for (int32_t r = 0; r < 2; ++r) {
          bits_.Put(static_cast<uint32_t>(mb.field_select[r][s]), 1);
          PutVector(r, s, field_of_frame, mb.vector[r][s], nullptr);
        }
        one_vector = false;
        break;
      case kDualPrimeMotion:
        PutVector(0, s, field_of_frame, mb.vector[0][s], mb.dmvector);
        break;
    }
    if (one_vector) {
      // A single vector also becomes the second predictor, so a following macroblock with two
      // vectors predicts both from it.
      for (int32_t t = 0; t < 2; ++t) pmv_[1][s][t] = pmv_[0][s][t];
    }
  }

  // ---- Macroblock layer --------------------------------------------------------------------

  // Whether the macroblock at (column, row) may be skipped, and if so the
  // predictor changes the decoder makes for it.
  bool Skip(int32_t column, int32_t row) {
    if (picture_.type == kIPicture) return false;
    if (picture_.type == kPPicture) {
      // From the same place, in a field picture in the field of the same parity.
      if (picture_.first_field_only) return false;
      // A skipped P macroblock means a zero vector and no coefficients, so both kinds of predictor
      // go back to their start values.
      ResetMotionPredictors();
      ResetDcPredictors();
      previous_intra_ = false;
      return true;
    }
    // A skipped B macroblock repeats the directions and vectors of the one before it, which an
    // intra macroblock does not supply.
    if (previous_intra_ || previous_directions_ == 0) return false;
    int32_t lines = field_picture_ ? case_.height / 2 : case_.height;
    for (int32_t s = 0; s < 2; ++s) {
      if (!(previous_directions_ & (s == 0 ? kMbMotionForward : kMbMotionBackward))) continue;
      // The repeated vector was chosen for another column, so it is checked again at this one.
      // Nothing may change before this test passes, since on false the macroblock is coded
      // normally.
      if (!ReadsInside(lines, 16 * column, 16 * row, 16, pmv_[0][s][0], pmv_[0][s][1]))
        return false;
    }
    // The motion predictors stay as they are: they are the vectors being repeated.
    ResetDcPredictors();
    return true;
  }

  void PutMacroblock(int32_t column, int32_t row) {
    Macroblock mb;
    int32_t roll = random_.Range(0, 99);
    // A P macroblock without a vector copies from the field of the same parity, which a second
    // field bound to its first field must not use. The rolls 8 to 19 then fall through to coded
    // forward motion.
    bool same_parity_reference = !picture_.first_field_only;
    switch (picture_.type) {
      case kIPicture:
        mb.flags = kMbIntra | (random_.Percent(20) ? kMbQuant : 0);
        break;
      case kPPicture:
        if (roll < 8) {
          mb.flags = kMbIntra | (random_.Percent(30) ? kMbQuant : 0);
        } else if (roll < 20 && same_parity_reference) {
          mb.flags = kMbPattern | (random_.Percent(30) ? kMbQuant : 0);
        } else if (roll < 75) {
          mb.flags = kMbMotionForward | kMbPattern | (random_.Percent(20) ? kMbQuant : 0);
        } else {
          mb.flags = kMbMotionForward;
        }
        break;
      default: {
        if (roll < 5) {
          mb.flags = kMbIntra | (random_.Percent(30) ? kMbQuant : 0);
          break;
        }
        static const int32_t kDirections[3] = {kMbMotionForward, kMbMotionBackward,
                                               kMbMotionForward | kMbMotionBackward};
        mb.flags = kDirections[random_.Range(0, 2)];
        // A new quantiser is offered only together with a pattern, since without coefficients it
        // has no use.
        if (random_.Percent(60)) mb.flags |= kMbPattern | (random_.Percent(20) ? kMbQuant : 0);
        break;
      }
    }
    bool intra = (mb.flags & kMbIntra) != 0;
    if (mb.flags & (kMbMotionForward | kMbMotionBackward)) PickMotion(column, row, &mb);
    if (mb.flags & kMbQuant) mb.quantiser_scale_code = random_.Range(1, 20);
    // Drawn for each macroblock, even where the bit is not written below.
    mb.dct_type = random_.Range(0, 1);
    if (mb.flags & kMbPattern) {
      int32_t all = (1 << blocks_) - 1;
      do {
        mb.pattern = static_cast<int32_t>(random_.Next() & static_cast<uint64_t>(all));
        // 4:2:0 has no code for an empty pattern.
      } while (mb.pattern == 0 || (blocks_ == 6 && (mb.pattern & 63) == 0));
    }

    // The flags chosen above must be a combination that has a code in this picture type; stopping
    // here is better than going on with a broken stream.
    if (!PutMacroblockType(bits_, picture_.type, mb.flags)) std::abort();
    bool motion = (mb.flags & (kMbMotionForward | kMbMotionBackward)) != 0;
    if (motion) {
      // Indexed by MotionKind. The 0 entries stand for kinds that cannot occur: 16x8 in a frame
      // picture, frame motion in a field picture.
      static const int32_t kFrameCodes[4] = {2, 1, 0, 3};
      static const int32_t kFieldCodes[4] = {0, 1, 2, 3};
      if (field_picture_) {
        bits_.Put(static_cast<uint32_t>(kFieldCodes[mb.kind]), 2);
      } else if (!picture_.frame_pred_frame_dct) {
        bits_.Put(static_cast<uint32_t>(kFrameCodes[mb.kind]), 2);
      }
    }
    // The bit says how coefficients are arranged, so it is written only for macroblocks that have
    // some.
    if (!field_picture_ && !picture_.frame_pred_frame_dct && (mb.flags & (kMbIntra | kMbPattern)))
      bits_.Put(static_cast<uint32_t>(mb.dct_type), 1);
    if (mb.flags & kMbQuant) {
      // Stays in force for the rest of the slice, and must be set before any block is written,
      // because LevelLimit reads it.
      quantiser_scale_code_ = mb.quantiser_scale_code;
      bits_.Put(static_cast<uint32_t>(mb.quantiser_scale_code), 5);
    }

    if (intra) {
      if (picture_.concealment) {
        // Frame vectors in a frame picture, a field vector in a field picture.
        Macroblock concealment;
        concealment.kind = field_picture_ ? kFieldMotion : kFrameMotion;
        concealment.flags = kMbMotionForward;
        concealment.field_select[0][0] = random_.Range(0, 1);
        for (int32_t t = 0; t < 2; ++t) {
          int32_t limit = VectorLimit(0, t);
          // Held to the f_code range but not checked with ReadsInside, since normal decoding makes
          // no prediction from a concealment vector.
          concealment.vector[0][0][t] = random_.Range(-limit, limit - 1);
        }
        // This moves the motion predictors too, so only an intra macroblock without concealment
        // vectors resets them.
        PutMotionVectors(0, concealment);
        bits_.Put(1, 1);  // marker_bit
      } else {
        ResetMotionPredictors();
      }
      PutIntraBlocks(column, row);
      previous_intra_ = true;
      return;
    }

    // Any macroblock that is not intra breaks the DC prediction chain.
    ResetDcPredictors();
    if (mb.flags & kMbMotionForward) PutMotionVectors(0, mb);
    if (mb.flags & kMbMotionBackward) PutMotionVectors(1, mb);
    // Without a vector the motion counts as zero, and the predictors follow.
    if (picture_.type == kPPicture && !(mb.flags & kMbMotionForward)) ResetMotionPredictors();
    previous_directions_ = mb.flags & (kMbMotionForward | kMbMotionBackward);
    previous_intra_ = false;
    if (!(mb.flags & kMbPattern)) return;
    if (blocks_ == 6) {
      PutCodedBlockPattern(bits_, mb.pattern);
    } else {
      // coded_block_pattern_1 or _2: the further chroma blocks.
      PutCodedBlockPattern(bits_, mb.pattern >> (blocks_ - 6));
      // With 8 blocks, pattern 10000001 in binary sends 100000 through the code table and then 01
      // as plain bits. The first part may be empty in these formats.
      bits_.Put(static_cast<uint32_t>(mb.pattern & ((1 << (blocks_ - 6)) - 1)), blocks_ - 6);
    }
    for (int32_t b = 0; b < blocks_; ++b) {
      if (mb.pattern & (1 << (blocks_ - 1 - b))) PutNonIntraBlock(b < 4);
    }
  }

  // ---- Blocks ------------------------------------------------------------------------------

  // A smooth picture with a phase of its own, in 8-bit samples, for the DC
  // values of intra blocks: neighbouring blocks then differ as in real pictures.
  int32_t ContentAt(int32_t component, int32_t x, int32_t y) const {
    // Luma stays within 128 plus or minus 90, chroma within 128 plus or minus 45; adding or
    // subtracting the component shifts the planes against each other.
    double u = x * 0.045 + content_phase_[0] + component;
    double v = y * 0.06 + content_phase_[1] - component;
    double amplitude = component == 0 ? 90 : 45;
    return static_cast<int32_t>(128 + amplitude * std::sin(u) * std::cos(v));
  }

  // The largest level whose reconstruction stays within -2048 to 2047 for
  // any weight of the matrix in force: beyond it the standard saturates,
  // which ffmpeg does not do, so its decode would be no oracle there.
  int32_t LevelLimit(int32_t matrix, bool non_intra) const {
    // Uses the quantiser in force now, so it must be called after any change for this macroblock.
    int32_t scale = kQuantiserScale[picture_.q_scale_type][quantiser_scale_code_];
    int32_t product = largest_weight_[matrix] * scale;
    // Intra levels are rebuilt as level * product / 16: weight 83 and scale 8 give 32752 / 664 =
    // 49. Non-intra ones are (2 * level + 1) * product / 32: weight 16 and scale 8 give (511 - 1)
    // / 2 = 255.
    int32_t limit = non_intra ? ((2047 * 32) / product - 1) / 2 : (2047 * 16) / product;
    // Range(1, limit) needs a limit of at least 1.
    return std::max(1, limit);
  }

  // (run, level) pairs in the scan from `first`, with small levels and now
  // and then a long run or a large level, which may need an escape.
  void PutCoefficients(int32_t first, int32_t count, int32_t max_level, int32_t limit,
                       bool table_one, bool non_intra) {
    // Starting one before `first` lets a run of 0 land on `first` itself.
    int32_t position = first - 1;
    for (int32_t n = 0; n < count; ++n) {
      int32_t run = random_.Percent(85) ? random_.Range(0, 4) : random_.Range(0, 40);
      // Ends early rather than pass the last scan position, 63, so fewer than count pairs may come
      // out. The first run is at most 40 and fits, so a count of 1 or more writes at least one.
      if (position + run + 1 > 63) break;
      position += run + 1;
      int32_t magnitude = random_.Percent(4) ? random_.Range(1, limit)
                                             : random_.Range(1, std::min(max_level, limit));
      int32_t level = random_.Percent(50) ? -magnitude : magnitude;
      // The first coefficient of a non-intra block is flagged because the syntax gives it a
      // shorter code for run 0 and level 1.
      PutCoefficient(bits_, table_one, non_intra && n == 0, run, level);
    }
  }

  void PutIntraBlocks(int32_t column, int32_t row) {
    bool table_one = picture_.intra_vlc_format != 0;
    int32_t precision = picture_.intra_dc_precision;
    for (int32_t b = 0; b < blocks_; ++b) {
      // Blocks 0 to 3 are luma; after them the two chroma components alternate, so 4, 6, 8 and 10
      // are component 1 and the odd ones component 2.
      int32_t c = b < 4 ? 0 : 1 + (b & 1);
      int32_t x = 16 * column + (b < 4 ? 8 * (b & 1) : 0) + 4;
      int32_t y = (field_picture_ ? 32 : 16) * row + (b < 4 ? 8 * (b >> 1) : 0) + 4;
      int32_t sample = ContentAt(c, x, y) + random_.Range(-10, 10);
      // The clamp keeps the DC value inside its range at each precision: at most 251 * 8 + 7 =
      // 2015 at precision 3, below 2048.
      sample = std::max(4, std::min(251, sample));
      int32_t dc = (sample << precision) + random_.Range(0, (1 << precision) - 1);
      // Only the difference from the previous intra block of the same component is sent; the
      // predictor must then take the full value, as the decoder's does.
      PutDcDifferential(bits_, c == 0, dc - dc_predictor_[c]);
      dc_predictor_[c] = dc;
      int32_t count = random_.Percent(30) ? 0 : random_.Range(1, 6);
      // The first coefficient after the DC is at scan position 1.
      PutCoefficients(1, count, 5, LevelLimit(c == 0 ? 0 : 2, false), table_one, false);
      PutEndOfBlock(bits_, table_one);
    }
  }

  // intra_vlc_format has no say here: non-intra blocks always use the first coefficient table,
  // hence the fixed false.
  void PutNonIntraBlock(bool luma) {
    // A coded non-intra block has at least one coefficient.
    PutCoefficients(0, random_.Range(1, 4), 3, LevelLimit(luma ? 1 : 3, true), false, true);
    PutEndOfBlock(bits_, false);
  }

  const StreamCase& case_;
  Random random_;
  BitWriter bits_;
  int32_t shift_x_ = 1, shift_y_ = 1, blocks_ = 6, mb_columns_ = 0;

  PictureParams picture_{};
  bool field_picture_ = false;
  int32_t parity_ = 0;
  int32_t picture_rows_ = 0;
  double content_phase_[2] = {};

  // The code last written by a slice or macroblock header.
  int32_t quantiser_scale_code_ = 0;
  // Of the matrices in force: intra, non-intra, chroma intra, chroma non-intra.
  int32_t largest_weight_[4] = {};
  // One for each colour component, in units of the picture's DC precision.
  int32_t dc_predictor_[3] = {};
  // [r][s][t] as in Macroblock, but in frame pictures the vertical part is in frame lines, even
  // after field vectors.
  int32_t pmv_[2][2][2] = {};
  // Directions of the last non-intra macroblock coded, which a skipped B macroblock repeats.
  int32_t previous_directions_ = 0;
  bool previous_intra_ = true;
};

}  // namespace

// The summary is cleared first because Write only adds to it; it must not be null. The same case
// gives the same choices each time.
std::vector<uint8_t> GenerateStream(const StreamCase& stream_case, StreamSummary* summary) {
  *summary = StreamSummary{};
  StreamWriter writer(stream_case);
  return writer.Write(summary);
}

const std::vector<StreamCase>& StreamCases() {
  using S = Structure;
  // name, seed, size, chroma, structure, top first, frames, GOP, B frames,
  // dual prime, concealment, matrices, I+I fields, skip %, matrix
  static const std::vector<StreamCase> kCases = {
      {"gen-field-tff-176x128.m2v", 101, 176, 128, 1, S::kFieldPictures, true, 13, 7, 2, false,
       false, false, false, 20, 0},
      {"gen-field-bff-176x128.m2v", 102, 176, 128, 1, S::kFieldPictures, false, 13, 7, 2, false,
       false, false, false, 20, 0},
      {"gen-field-dualprime-tff-160x96.m2v", 103, 160, 96, 1, S::kFieldPictures, true, 10, 10, 0,
       true, false, false, false, 15, 0},
      {"gen-field-dualprime-bff-160x96.m2v", 104, 160, 96, 1, S::kFieldPictures, false, 10, 10, 0,
       true, false, false, false, 15, 0},
      {"gen-field-concealment-176x96.m2v", 105, 176, 96, 1, S::kFieldPictures, true, 10, 5, 1,
       false, true, true, false, 15, 6},
      {"gen-field-intra-pairs-144x96.m2v", 106, 144, 96, 1, S::kFieldPictures, false, 9, 9, 2,
       false, false, false, true, 20, 0},
      {"gen-field-wide-720x64.m2v", 107, 720, 64, 1, S::kFieldPictures, true, 7, 7, 2, false, false,
       false, false, 85, 0},
      {"gen-frame-tff-176x128.m2v", 111, 176, 128, 1, S::kFramePictures, true, 13, 7, 2, false,
       true, false, false, 20, 0},
      {"gen-frame-dualprime-bff-176x96.m2v", 112, 176, 96, 1, S::kFramePictures, false, 10, 10, 0,
       true, false, true, false, 15, 1},
      {"gen-mixed-tff-176x128.m2v", 113, 176, 128, 1, S::kMixed, true, 16, 8, 2, false, false, true,
       false, 20, 0},
      {"gen-422-field-bff-176x96.m2v", 121, 176, 96, 2, S::kFieldPictures, false, 10, 5, 1, false,
       true, true, false, 20, 0},
      {"gen-422-frame-dualprime-tff-176x96.m2v", 122, 176, 96, 2, S::kFramePictures, true, 10, 10,
       0, true, false, true, false, 15, 0},
      {"gen-444-frame-tff-96x64.m2v", 131, 96, 64, 3, S::kFramePictures, true, 10, 5, 1, false,
       true, true, false, 20, 0},
      {"gen-444-field-bff-96x64.m2v", 132, 96, 64, 3, S::kFieldPictures, false, 10, 5, 1, false,
       false, true, false, 20, 0},
      {"gen-444-field-dualprime-tff-96x64.m2v", 133, 96, 64, 3, S::kMixed, true, 10, 10, 0, true,
       false, true, false, 15, 0},
  };
  // The list is built on the first call and lives until the program ends, so references into it
  // stay valid. Cases with dual prime have no B frames, and all heights are multiples of 32, as
  // field pictures need.
  return kCases;
}

const std::vector<StreamCase>& BenchmarkCases() {
  using S = Structure;
  // 100 frames in GOPs of 13 make seven full GOPs and a last one of 9.
  static const std::vector<StreamCase> kCases = {
      {"gen-bench-field-tff-720x576.m2v", 201, 720, 576, 1, S::kFieldPictures, true, 100, 13, 2,
       false, false, false, false, 20, 0},
      {"gen-bench-field-dualprime-bff-720x576.m2v", 202, 720, 576, 1, S::kFieldPictures, false, 100,
       13, 0, true, false, false, false, 15, 0},
  };
  return kCases;
}

}  // namespace streamgen
