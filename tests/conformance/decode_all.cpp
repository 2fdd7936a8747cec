// Decodes every picture of an MPEG video stream through the decoding core and
// writes the frames in display order as raw planar YUV (the displayed area,
// the stream's own chroma format), for comparison with another decoder and
// for timing a full decode.
//
//   tovrik_decode_all STREAM [OUT.yuv]
//
// Without OUT nothing is written. On success one line goes to stdout:
//   frames=N width=W height=H chroma_format=C
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <vector>

#include "decode/decode_run.h"
#include "stream/bit_reader.h"
#include "stream/mem_stream.h"
#include "video/frame_store.h"
#include "video/header_state.h"
#include "video/syntax.h"

namespace {

// The sequence the stores were made for; a new sequence header that changes
// any of these gets stores of its own.
struct SequenceShape {
  int32_t width = 0;
  int32_t height = 0;
  int32_t chroma_format = 0;
  int32_t is_mpeg2 = 0;
  int32_t progressive_sequence = 0;

  bool operator==(const SequenceShape& other) const {
    return width == other.width && height == other.height && chroma_format == other.chroma_format &&
           is_mpeg2 == other.is_mpeg2 && progressive_sequence == other.progressive_sequence;
  }
};

class FullDecoder {
 public:
  explicit FullDecoder(std::FILE* out) : out_(out) {}

  // Answers false when the stream cannot be decoded at all.
  bool Run() {
    // Unlike a decode run this goes on past a sequence end, which the header
    // reader leaves unread, to the sequences after it. Past the data the
    // reader gives sequence end codes for ever, so two ends with no picture
    // between them mark the end of the data.
    int32_t ends_in_a_row = 0;
    while (ends_in_a_row < 2) {
      if (!NextPictureHeader()) {
        ++ends_in_a_row;
        SkipBits32();
        FlushAnchor();
        in_second_field = 0;
        continue;
      }
      ends_in_a_row = 0;
      if (ReaderRecord.video.is_mpeg2 == 0) ApplyMpeg1Defaults();
      SequenceShape shape = CurrentShape();
      if (!(shape == shape_)) {
        FlushAnchor();
        if (!SetUpStores(shape)) return false;
      }
      DecodeOnePicture();
    }
    return true;
  }

  int32_t frames_written() const { return frames_written_; }
  const SequenceShape& shape() const { return shape_; }

 private:
  static SequenceShape CurrentShape() {
    SequenceShape shape;
    shape.width = horizontal_size;
    shape.height = vertical_size;
    shape.chroma_format = chroma_format;
    shape.is_mpeg2 = ReaderRecord.video.is_mpeg2;
    shape.progressive_sequence = progressive_sequence;
    return shape;
  }

  // The geometry a decode run sets up, with stores of its own.
  bool SetUpStores(const SequenceShape& shape) {
    shape_ = shape;
    have_anchor_ = false;
    in_second_field = 0;
    SequenceGeometry geometry =
        GeometryOf(shape.width, shape.height, shape.chroma_format, shape.progressive_sequence);
    if (geometry.mb_columns == 0) return false;
    SetGeometry(geometry);

    FrameStore* const stores[3] = {&latest_anchor, &previous_anchor, &bpicture_store};
    for (int s = 0; s < 3; ++s) {
      for (int c = 0; c < 3; ++c) {
        size_t bytes =
            c == 0 ? size_t(coded_width) * coded_height : size_t(chroma_width) * chroma_height;
        planes_[s][c].assign(bytes, 0);
        stores[s]->planes[c] = planes_[s][c].data();
      }
    }
    return true;
  }

  // Decodes the picture as a decode run does, stores and fields alike.
  void DecodeOnePicture() {
    bool is_b = picture_coding_type == kBPicture;
    bool starts_frame = picture_structure == kFramePicture || in_second_field == 0;
    // A new reference frame: the one before it is next in display order.
    if (!is_b && starts_frame) FlushAnchor();
    DecodePicture();
    if (in_second_field) return;
    if (is_b)
      WriteFrame(bpicture_store);
    else
      have_anchor_ = true;
  }

  void FlushAnchor() {
    if (have_anchor_) WriteFrame(latest_anchor);
    have_anchor_ = false;
  }

  void WriteFrame(const FrameStore& store) {
    ++frames_written_;
    if (!out_) return;
    int32_t chroma_w = shape_.chroma_format == kChroma444 ? shape_.width : (shape_.width + 1) / 2;
    int32_t chroma_h = shape_.chroma_format == kChroma420 ? (shape_.height + 1) / 2 : shape_.height;
    WritePlane(store.planes[0], coded_width, shape_.width, shape_.height);
    WritePlane(store.planes[1], chroma_width, chroma_w, chroma_h);
    WritePlane(store.planes[2], chroma_width, chroma_w, chroma_h);
  }

  void WritePlane(const uint8_t* plane, int32_t stride, int32_t width, int32_t height) {
    for (int32_t y = 0; y < height; ++y)
      std::fwrite(plane + size_t(y) * stride, 1, size_t(width), out_);
  }

  std::FILE* out_;
  SequenceShape shape_;
  bool have_anchor_ = false;
  int32_t frames_written_ = 0;
  std::vector<uint8_t> planes_[3][3];
};

// The whole file, mapped read-only with its pages entered up front: the
// decode is timed through this driver, so reading must cost next to
// nothing. A copy into fresh memory cost the kernel a zeroed page for every
// 4 KiB of the file, about 6 % of a 1080i decode. A Windows build, which
// serves the tests alone, reads it into one buffer. Files the memory stream
// cannot address (4 GiB and more) are refused.
class StreamFile {
 public:
#if !defined(_WIN32)
  ~StreamFile() {
    if (mapped_size_ != 0) munmap(const_cast<uint8_t*>(data_), mapped_size_);
  }

  bool Open(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status;
    bool ok = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
              static_cast<unsigned long long>(status.st_size) <= UINT32_MAX;
    if (ok && status.st_size > 0) {
      size_t size = static_cast<size_t>(status.st_size);
      void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
      ok = mapped != MAP_FAILED;
      if (ok) {
        data_ = static_cast<const uint8_t*>(mapped);
        size_ = mapped_size_ = size;
      }
    }
    close(fd);
    return ok;
  }
#else
  bool Open(const char* path) {
    std::FILE* in = std::fopen(path, "rb");
    if (!in) return false;
    bool ok = std::fseek(in, 0, SEEK_END) == 0;
    long size = ok ? std::ftell(in) : -1;
    ok = ok && size >= 0 && static_cast<unsigned long>(size) <= UINT32_MAX &&
         std::fseek(in, 0, SEEK_SET) == 0;
    if (ok) {
      buffer_.resize(static_cast<size_t>(size));
      ok = std::fread(buffer_.data(), 1, buffer_.size(), in) == buffer_.size();
      data_ = buffer_.data();
      size_ = buffer_.size();
    }
    std::fclose(in);
    return ok;
  }
#endif

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
#if !defined(_WIN32)
  size_t mapped_size_ = 0;
#else
  std::vector<uint8_t> buffer_;
#endif
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s STREAM [OUT.yuv]\n", argv[0]);
    return 2;
  }
  StreamFile data;
  if (!data.Open(argv[1])) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 2;
  }
  std::FILE* out = nullptr;
  if (argc == 3 && !(out = std::fopen(argv[2], "wb"))) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 2;
  }

  MemStreamSource source;
  MemStreamReset(data.data(), static_cast<uint32_t>(data.size()), &source);
  int32_t handle = MemStreamOpen(&source);
  ReaderBegin(handle);
  ProbeStreamKind(true);
  DecoderInit();

  FullDecoder decoder(out);
  bool decodable = decoder.Run();

  DecoderRelease();
  MemStreamClose(handle);
  if (out && std::fclose(out) != 0) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 2;
  }
  if (!decodable) {
    std::fprintf(stderr, "%s: no decodable sequence\n", argv[1]);
    return 1;
  }
  const SequenceShape& shape = decoder.shape();
  std::printf("frames=%d width=%d height=%d chroma_format=%d\n", decoder.frames_written(),
              shape.width, shape.height, shape.chroma_format);
  return 0;
}
