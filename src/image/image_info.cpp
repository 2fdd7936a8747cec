// Recognising a stream, reading its picture size and counting its pages.
#include <cctype>
#include <new>

#include "host/settings.h"
#include "image/plugin_image.h"
#include "stream/bit_reader.h"
#include "stream/transport.h"
#include "video/syntax.h"

namespace {

bool ContainsIgnoringCase(const char* text, const char* mark) {
  for (; *text; ++text) {
    const char* t = text;
    const char* m = mark;
    while (*m && *t && std::toupper(static_cast<unsigned char>(*t)) == *m) ++t, ++m;
    if (!*m) return true;
  }
  return false;
}

constexpr const char* kNameMarks[] = {".MPG", ".MPEG", ".MPE"};

bool NameLooksLikeMpeg(const char* file_name) {
  for (const char* mark : kNameMarks)
    if (ContainsIgnoringCase(file_name, mark)) return true;
  return false;
}

// True when the four bytes 00 00 01 B7 end anywhere in the last two words.
// In a system stream the end codes after the video payload need not be
// aligned to the words of the search.
bool HoldsSequenceEnd(uint64_t last_two_words) {
  for (int shift = 0; shift <= 24; shift += 8)
    if (static_cast<uint32_t>(last_two_words >> shift) == kSequenceEndCode) return true;
  return false;
}

// The picture_structure of the picture whose header was just read, from the
// picture coding extension right after it; MPEG-1 pictures are frames. Reads
// no further than that extension's first bits.
int32_t ReadPictureStructure() {
  AlignToStartCode();
  if (PeekBits(32) != kExtensionStartCode) return kFramePicture;
  SkipBits32();
  if (PeekBits(4) != kPictureCodingExtensionId) return kFramePicture;
  SkipBits(4 + 16 + 2);  // extension id, f_codes, intra_dc_precision
  return static_cast<int32_t>(ReadBits(2));
}

// A sequence header's eight bytes and the two matrices its flags may load.
constexpr int32_t kSequenceHeaderBytes = 8;
constexpr int32_t kMatrixBytes = 64;

// Reads the sequence header whose start code was just read, and answers
// whether the data holds all of it. Past the end of the data the reader
// delivers zeros to a whole word and then sequence end codes, so a header
// that the data ends inside either holds the first bytes of a start code, or
// ends in those zeros with the end code right after it. A whole header holds
// no start code (its sizes, aspect ratio, frame rate, bit rate and matrix
// entries are never zero); one that ends in a zero byte right before the end
// of the stream is no loss, as no picture follows it.
bool ReadWholeSequenceHeader(int32_t* width, int32_t* height) {
  uint8_t bytes[kSequenceHeaderBytes + 2 * kMatrixBytes + 4];
  int32_t length = 0;
  auto read_bytes = [&](int32_t count) {
    for (int32_t n = 0; n < count; ++n) bytes[length++] = static_cast<uint8_t>(ReadBits(8));
  };
  read_bytes(kSequenceHeaderBytes);
  bool load_intra = (bytes[7] & 0x02) != 0;
  if (load_intra) read_bytes(kMatrixBytes);
  // load_non_intra_quantiser_matrix is the last bit read so far.
  bool load_non_intra = (bytes[length - 1] & 0x01) != 0;
  if (load_non_intra) read_bytes(kMatrixBytes);
  *width = (bytes[0] << 4) | (bytes[1] >> 4);
  *height = ((bytes[1] & 0x0F) << 8) | bytes[2];

  uint32_t next = PeekBits(32);
  if (bytes[length - 1] == 0 && next == kSequenceEndCode) return false;
  for (int32_t shift = 24; shift >= 0; shift -= 8)
    bytes[length + 3 - shift / 8] = static_cast<uint8_t>(next >> shift);
  for (int32_t q = 0; q < length; ++q)
    if (bytes[q] == 0 && bytes[q + 1] == 0 && bytes[q + 2] == 1) return false;
  return true;
}

void BeginPass(const MemStreamSource& source) { ReaderBegin(MemStreamOpen(&source)); }

void EndPass() { MemStreamClose(CurrentReader->handle); }

}  // namespace

int32_t MpegImage::GetImageInfo(ImageInfo* info) {
  DemuxActive = 0;
  if (!source.file_name) return VSK_ERR_FORMAT;

  if (!analysed) {
    uint32_t capped = source.data_size < kMaxStreamBytes ? source.data_size : kMaxStreamBytes;
    uint32_t wanted = static_cast<uint32_t>(window_start - source.data) + capped;
    if (bytes_available < wanted && source.ensure_callback)
      source.ensure_callback(source.ensure_context, wanted, &bytes_available);

    BeginPass(stream_source);
    ReaderStart();
    uint32_t first = ReadBits32();
    TransportLayout layout;
    const uint8_t* data = stream_source.data;
    uint32_t size = stream_source.size;
    // A transport stream is told by its run of sync bytes, whatever its name,
    // also where a cut put the run's start inside its first packet.
    bool transport =
        !IsOpeningStartCode(first) && data && FindTransportLayout(data, size, true, &layout);
    if (!IsOpeningStartCode(first) && !transport) {
      if (!NameLooksLikeMpeg(source.file_name)) {
        EndPass();
        return VSK_ERR_FORMAT;
      }
      bool found = false;
      // Words beyond the stream's 4 MiB read as sequence end codes and never
      // match, so the search ends there: a host's size near 4 GiB would
      // otherwise wrap the offset and never end it.
      for (uint32_t offset = 4; offset < stream_source.size && !found; offset += 4)
        found = ReadBits32() == kSequenceHeaderCode;
      if (!found) {
        EndPass();
        return VSK_ERR_FORMAT;
      }
    }
    EndPass();
    if (ReadStreamInfo() != 0) return VSK_ERR_FORMAT;
    analysed = 1;
  }

  PresentationMode mode = CurrentMode();
  if (mode == PresentationMode::kAnimation) info->image_flags = 3;
  if (mode == PresentationMode::kStillFrame) info->image_flags = 0;
  info->format_tag = kMpgFormatTag;
  info->width = width;
  info->height = height;
  info->bits_per_sample = 8;
  info->samples_per_pixel = 3;
  if (mode == PresentationMode::kAnimation)
    info->page_count = picture_count < Settings.animate_pos ? picture_count : Settings.animate_pos;
  if (mode == PresentationMode::kStillFrame) info->page_count = 1;
  return VSK_OK;
}

int32_t MpegImage::ReadStreamInfo() {
  BeginPass(stream_source);
  // The same search as the page passes make, so that a system stream with
  // junk in front is read the same way by all of them.
  ProbeStreamKind(true);

  uint64_t last_two_words = 0;
  for (;;) {
    uint32_t word = ReadBits32();
    // A header that the data ends inside (or a start code cuts short) is no
    // header; the search goes on past it, to the end of the data.
    if (word == kSequenceHeaderCode && ReadWholeSequenceHeader(&width, &height)) break;
    last_two_words = (last_two_words << 32) | word;
    bool ended = DemuxActive ? HoldsSequenceEnd(last_two_words) : word == kSequenceEndCode;
    if (ended) {
      EndPass();
      return 1;
    }
  }

  picture_count = 0;
  insert_pos = 0;
  counting_second_field = 0;
  if (CurrentMode() == PresentationMode::kAnimation) {
    while (IndexNextPicture() != 0 && picture_count <= Settings.animate_pos) {
    }
    if (picture_count == 0) {
      EndPass();
      return 1;
    }
  }
  EndPass();
  return 0;
}

int32_t MpegImage::IndexNextPicture() {
  for (;;) {
    AlignToStartCode();
    uint32_t code = ReadBits32();
    if (code == kPictureStartCode) break;
    if (code == kSequenceEndCode) return 0;
  }
  ++picture_count;
  ReadBits(10);  // temporal_reference
  int32_t picture_coding_type = static_cast<int32_t>(ReadBits(3));
  // A run must start on the first field of a frame; the second field of a
  // frame coded as two I-fields is no place to start from.
  bool second_field = false;
  if (ReadPictureStructure() == kFramePicture) {
    counting_second_field = 0;
  } else {
    second_field = counting_second_field != 0;
    counting_second_field = !second_field;
  }
  if (picture_coding_type != kIPicture || second_field) return 1;

  IPictureEntry* entry = new (std::nothrow) IPictureEntry{picture_count};
  if (!entry) return 1;
  if (!iframes.Add(entry)) {
    delete entry;
    return 1;
  }
  ++insert_pos;
  return 1;
}

int32_t MpegImage::GetPageInfo(int32_t page, PageInfo* info) {
  PresentationMode mode = CurrentMode();
  if (mode == PresentationMode::kAnimation) {
    // A negative page is the first I-picture's, as PageDecode shows it.
    int32_t pages = picture_count < Settings.animate_pos ? picture_count : Settings.animate_pos;
    if (page >= pages) return VSK_ERR_PAGE;
  }
  if (mode == PresentationMode::kStillFrame && page != 0) return VSK_ERR_PAGE;

  if (!analysed) {
    ImageInfo scratch = {};
    int32_t status = GetImageInfo(&scratch);
    if (status != VSK_OK) return status;
  }
  info->page_flags = 1;
  info->width = width;
  info->height = height;
  info->bits_per_sample = 8;
  info->samples_per_pixel = 3;
  if (mode == PresentationMode::kAnimation) info->frame_delay = 1000 / Settings.animate_speed_pos;
  return VSK_OK;
}
