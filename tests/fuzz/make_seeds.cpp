// Makes the fuzz targets' seed corpora from the generated streams:
//   fuzz_seeds STREAM_DIR OUT_DIR
// reads every stream in STREAM_DIR and STREAM_DIR/generated and writes
// OUT_DIR/<target>/ for each target: the streams' first few KB for the
// export, header and stream targets, and for the slice target the
// parameters and slice data of pictures small enough for its geometry.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decode/decode_run.h"
#include "fuzz_support.h"
#include "slice_input.h"
#include "video/header_state.h"
#include "video/quant.h"
#include "video/stream_state.h"
#include "video/syntax.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Makes two sorts of seed from each stream. The head of the file is saved nearly as it is, while a
// slice seed joins two walks over the same bytes: a plain scan for start codes cuts out each
// picture's slice data, and the bit reader parses the picture headers into the decoder's globals,
// from which the parameters are copied. The walks are matched by index alone, so the k-th cut has
// to belong to the k-th header read. Old output is removed before the first seed is saved, and a
// failed save ends the run with status 1.
constexpr size_t kExportSeedBytes = 8192;
constexpr size_t kReaderSeedBytes = 4096;
constexpr size_t kSliceSeedBytes = 4096;
constexpr int kSlicePicturesPerKind = 2;

Bytes Load(const fs::path& path) {
  // A file that cannot be opened gives an empty vector, not an error.
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool Save(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

Bytes Head(const Bytes& bytes, size_t count) {
  return Bytes(bytes.begin(),
               bytes.begin() + static_cast<std::ptrdiff_t>(std::min(count, bytes.size())));
}

// The offset is that of the prefix's first zero byte, so a cut from one offset to another keeps
// whole start codes.
struct StartCode {
  size_t offset;
  uint32_t code;
};

std::vector<StartCode> StartCodes(const Bytes& bytes) {
  std::vector<StartCode> codes;
  // Bytes 00 00 01 B3 at offset 10 give {10, 0x1B3}, and the scan goes on at 14. Adding to i, not
  // subtracting from the size, keeps the bound right for inputs under three bytes.
  for (size_t i = 0; i + 3 < bytes.size(); ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      codes.push_back({i, 0x100u | bytes[i + 3]});
      i += 3;
    }
  }
  return codes;
}

bool IsSlice(uint32_t code) { return code >= kFirstSliceStartCode && code <= kLastSliceStartCode; }

// The slice data of every picture in stream order: from its first slice start
// code to the first start code after it that begins no slice.
std::vector<Bytes> PictureSlices(const Bytes& stream) {
  std::vector<StartCode> codes = StartCodes(stream);
  std::vector<Bytes> pictures;
  // Every picture start code adds one entry, even an empty one; dropping the empty ones would
  // shift the indexes that SliceSeeds relies on.
  for (size_t k = 0; k < codes.size(); ++k) {
    if (codes[k].code != kPictureStartCode) continue;
    size_t first = k + 1;
    while (first < codes.size() &&
           (codes[first].code == kExtensionStartCode || codes[first].code == kUserDataStartCode))
      ++first;
    size_t end = first;
    while (end < codes.size() && IsSlice(codes[end].code)) ++end;
    // Without a slice, first equals end and the range is empty; past the last code both fall back
    // to the stream's size.
    size_t from = first < codes.size() ? codes[first].offset : stream.size();
    size_t to = end < codes.size() ? codes[end].offset : stream.size();
    pictures.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(from),
                          stream.begin() + static_cast<std::ptrdiff_t>(to));
  }
  return pictures;
}

void ToZigzag(const uint8_t* raster, uint8_t* zigzag) {
  for (int n = 0; n < 64; ++n) zigzag[n] = raster[kZigzagScan[n]];
}

// The slice target's parameters for the picture whose headers were just read;
// false when the picture is too large for its geometry.
bool DescribePicture(bool second_field, int32_t pattern, SliceInput* in) {
  const VideoStreamState& stream = ReaderRecord.video;
  const bool mpeg2 = stream.is_mpeg2 != 0;
  // Rounds up to whole macroblocks and keeps the excess: a width of 170 gives 11 columns with 6
  // cropped. The excess is at most 15, which fits its four bits in the seed.
  in->columns = (horizontal_size + 15) / 16;
  in->rows = (vertical_size + 15) / 16;
  if (in->columns < 1 || in->columns > kSliceMaxColumns) return false;
  if (in->rows < 1 || in->rows > kSliceMaxRows) return false;
  in->columns_cropped = 16 * in->columns - horizontal_size;
  in->lines_cropped = 16 * in->rows - vertical_size;
  in->chroma_format = mpeg2 ? chroma_format : 0;
  in->progressive_sequence = progressive_sequence != 0;
  in->scalable_extension = stream.has_scalable_extension != 0;
  in->scalable_mode = stream.scalable_mode & 3;
  in->picture_coding_type = picture_coding_type & 7;
  in->picture_structure = mpeg2 ? picture_structure & 3 : 3;
  in->second_field = second_field;
  in->top_field_first = stream.top_field_first != 0;
  in->frame_pred_frame_dct = frame_pred_frame_dct != 0;
  for (int s = 0; s < 2; ++s) {
    // MPEG-2 codes 3 and 2 pack to 0x23. In MPEG-1 a code of 3 with the full-pel flag packs to
    // 0x0B, which PutSliceInputHeaders writes as four bits, flag first.
    in->f_code_byte[s] = mpeg2 ? (stream.f_code[s][0] & 15) | (stream.f_code[s][1] & 15) << 4
                               : (stream.f_code[s][0] & 7) | (stream.full_pel_vector[s] & 1) << 3;
  }
  // Each field is masked to its width so that it cannot spill into its neighbour. A precision of 2
  // with alternate_scan and progressive_frame set gives 2 + 32 + 64 = 98.
  in->coding_flags = (stream.intra_dc_precision & 3) |
                     (stream.concealment_motion_vectors & 1) << 2 | (stream.q_scale_type & 1) << 3 |
                     (stream.intra_vlc_format & 1) << 4 | (stream.alternate_scan & 1) << 5 |
                     (progressive_frame & 1) << 6;
  const uint8_t* matrices[4] = {stream.intra_quantiser_matrix, stream.non_intra_quantiser_matrix,
                                stream.chroma_intra_quantiser_matrix,
                                stream.chroma_non_intra_quantiser_matrix};
  uint8_t flat[64];
  std::fill(flat, flat + 64, kDefaultNonIntraWeight);
  // A matrix is stored only where it differs from what the decoder would have without it: the
  // default for the first two, the matching luma matrix for the chroma ones. The comparisons are
  // in raster order, before the conversion below.
  in->loads[0] = !std::equal(matrices[0], matrices[0] + 64, kDefaultIntraQuantiserMatrix);
  in->loads[1] = !std::equal(matrices[1], matrices[1] + 64, flat);
  in->loads[2] = mpeg2 && !std::equal(matrices[2], matrices[2] + 64, matrices[0]);
  in->loads[3] = mpeg2 && !std::equal(matrices[3], matrices[3] + 64, matrices[1]);
  for (int m = 0; m < 4; ++m) ToZigzag(matrices[m], in->matrices[m]);
  in->store_pattern = pattern & 15;
  return true;
}

// A few pictures of each kind (type, and first or second field), each as its
// parameters and the head of its slice data.
std::vector<Bytes> SliceSeeds(const Bytes& stream) {
  std::vector<Bytes> slices = PictureSlices(stream);
  std::vector<Bytes> seeds;
  int taken[8][2] = {};
  // Has to outlive the loop, since NextPictureHeader reads from the memory stream it owns.
  ReaderPass pass(stream.data(), stream.size(), true);
  // PictureSlices cuts raw file bytes, and these line up with the reader's pictures only when
  // nothing is demultiplexed.
  if (DemuxActive) return seeds;
  bool in_second = false;
  // One header is read per step, also for pictures skipped below, which keeps k in step with the
  // cuts.
  for (size_t k = 0; k < slices.size() && NextPictureHeader(); ++k) {
    bool field = picture_structure != 3 && ReaderRecord.video.is_mpeg2;
    // Two field pictures and then a frame give false, true, false. The state is updated before the
    // limit check, so a skipped first field still makes the next one second.
    bool second = field && in_second;
    in_second = field ? !in_second : false;
    int& count = taken[picture_coding_type & 7][second];
    if (count >= kSlicePicturesPerKind) continue;
    SliceInput in;
    // A picture that does not fit ends the walk, but the seeds made so far are kept.
    if (!DescribePicture(second, static_cast<int32_t>(k), &in)) break;
    ++count;
    Bytes seed = WriteSliceInput(in);
    // The cut may fall inside a slice. A seed is at most 8 + 4 * 64 + 4096 = 4360 bytes.
    Bytes data = Head(slices[k], kSliceSeedBytes);
    seed.insert(seed.end(), data.begin(), data.end());
    seeds.push_back(seed);
  }
  return seeds;
}

bool IsStream(const fs::path& path) {
  // Only the last extension counts, dot included, and case matters: .MPG is not matched.
  std::string ext = path.extension().string();
  for (const char* kind : {".m1v", ".m2v", ".mpg", ".vob", ".ts", ".m2ts", ".m2t"}) {
    if (ext == kind) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s STREAM_DIR OUT_DIR\n", argv[0]);
    return 2;
  }
  const fs::path streams = argv[1];
  const fs::path out = argv[2];
  std::vector<fs::path> paths;
  for (const fs::path& dir : {streams, streams / "generated"}) {
    if (!fs::is_directory(dir)) continue;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file() && IsStream(entry.path())) paths.push_back(entry.path());
    }
  }
  // Directory order is unspecified; sorting keeps each stream's index, and so its seed bytes, the
  // same between runs over the same files.
  std::sort(paths.begin(), paths.end());
  if (paths.empty()) {
    std::fprintf(stderr, "fuzz_seeds: no streams in %s\n", streams.c_str());
    return 1;
  }

  // The packer's inputs are made by the fuzzer alone.
  for (const char* target : {"exports", "headers", "stream", "slice", "conversion", "png_packer"}) {
    fs::remove_all(out / target);
    fs::create_directories(out / target);
  }
  size_t written = 0;
  // Goes into the stream seeds high byte first, as InputBytes::Word reads: 258 becomes 00 00 01
  // 02.
  uint32_t index = 0;
  for (const fs::path& path : paths) {
    const Bytes bytes = Load(path);
    const std::string name = path.filename().string();
    bool ok = Save(out / "exports" / name, Head(bytes, kExportSeedBytes)) &&
              Save(out / "headers" / name, Head(bytes, kReaderSeedBytes));
    // The stream target's flags byte (search for the first start code) and
    // the seed of its reads.
    Bytes reads = {0x01, uint8_t(index >> 24), uint8_t(index >> 16), uint8_t(index >> 8),
                   uint8_t(index)};
    Bytes head = Head(bytes, kReaderSeedBytes);
    reads.insert(reads.end(), head.begin(), head.end());
    ok = ok && Save(out / "stream" / name, reads);
    written += 3;
    ++index;
    // The same limit as in ReaderPass, which would cut a longer stream short while PictureSlices
    // scanned all of it. Longer streams still give their three head seeds.
    if (bytes.size() <= (size_t{4} << 20)) {
      std::vector<Bytes> seeds = SliceSeeds(bytes);
      for (size_t n = 0; n < seeds.size() && ok; ++n) {
        ok = Save(out / "slice" / (name + "-" + std::to_string(n)), seeds[n]);
        ++written;
      }
    }
    if (!ok) {
      std::fprintf(stderr, "fuzz_seeds: cannot write the seeds of %s into %s\n", name.c_str(),
                   out.c_str());
      return 1;
    }
  }
  std::printf("fuzz_seeds: %zu seeds from %zu streams in %s\n", written, paths.size(), out.c_str());
  return 0;
}
