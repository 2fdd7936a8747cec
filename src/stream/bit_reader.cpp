#include "stream/bit_reader.h"

#include <cstring>

#include "format/mpeg_constants.h"
#include "stream/demux.h"
#include "stream/mem_stream.h"
#include "stream/start_code_search.h"

BitReader ReaderRecord;
BitReader* CurrentReader = &ReaderRecord;
int32_t DemuxActive = 0;

namespace {

// Past the end of a system stream the demultiplexer meets system end codes,
// which it turns into sequence end codes.
constexpr std::array<uint8_t, 4> kSystemEndBytes = StartCodeBytes(kSystemEndCode);

// A failed read (bad handle) counts as a read of nothing.
int32_t ReadBlockIntoBuffer(BitReader* reader) {
  int32_t got = MemStreamRead(reader->handle, reader->buffer, kReaderBlockSize);
  if (got < 0) return 0;
  return got < kReaderBlockSize ? got : kReaderBlockSize;
}

// Pads a short block after the `got` bytes that came: zero bytes up to the
// next multiple of 4, then the end code to the end of the block. The codes
// start at multiples of 4 from the start of the block (and of the data, in an
// elementary stream), so a reader that steps by whole words meets them
// aligned, and no block ends inside one that the next block's first bytes
// could complete into another start code.
void PadBlock(uint8_t* buffer, int32_t got, const std::array<uint8_t, 4>& end_code) {
  int32_t aligned = (got + 3) & ~3;
  std::memset(buffer + got, 0, aligned - got);
  for (int32_t pos = aligned; pos < kReaderBlockSize; pos += 4) {
    std::memcpy(buffer + pos, end_code.data(), 4);
  }
}

void LoadByte(BitReader* reader, uint32_t byte) {
  // A negative valid_bits pushes the skipped high bits of the byte off the
  // top; a shift of 32 or more (only after a skip of 32 or more, which no
  // caller makes) would leave nothing of it.
  int32_t shift = kWindowRefillBits - reader->valid_bits;
  if (shift < 32) reader->window |= byte << shift;
  reader->valid_bits += 8;
}

bool NearPacketEnd(const BitReader* reader) {
  return DemuxActive && int64_t{reader->read_pos} >= int64_t{reader->packet_end} - 4;
}

// After a block read in a system stream. A packet that the end of the data
// cuts short ends with the data: the padding after it never reaches the
// video, where a code that packet_end split would run on into the sequence
// end codes after the packet and make a start code that is not in the data.
void NoteDataEnd(BitReader* reader, int32_t got) {
  reader->data_end = got < kReaderBlockSize ? got : kNoDataEnd;
  if (reader->packet_end > reader->data_end) reader->packet_end = reader->data_end;
}

// Reads blocks until read_pos lies in the buffer: a skip may have pushed it
// several blocks ahead, and whole blocks are dropped on the way.
void ReadBlocksToReadPos(BitReader* reader) {
  while (reader->read_pos >= kReaderBlockSize) {
    int32_t got = ReadBlockIntoBuffer(reader);
    PadBlock(reader->buffer, got, kSystemEndBytes);
    reader->read_pos -= kReaderBlockSize;
    reader->packet_end -= kReaderBlockSize;
    if (DemuxActive) NoteDataEnd(reader, got);
  }
}

void LoadNextPayloadByte(BitReader* reader) {
  // An empty packet, a header that runs past its packet, or a packet that
  // the block just read shows cut short is followed at once by the next
  // packet, so no byte outside a packet's payload slips into the video.
  for (;;) {
    while (reader->read_pos >= reader->packet_end) {
      if (DemuxActive == kDemuxTransport) {
        NextTransportPayload();
      } else {
        NextVideoPacket();
      }
    }
    if (reader->read_pos < kReaderBlockSize) break;
    ReadBlocksToReadPos(reader);
  }
  LoadByte(reader, reader->buffer[reader->read_pos++]);
}

void LoadNextBlockByte(BitReader* reader) {
  if (reader->read_pos >= kReaderBlockSize) FillBlock();
  // In a system stream that block may have brought the end of the data, and
  // so of the packet.
  if (DemuxActive && reader->read_pos >= reader->packet_end) {
    LoadNextPayloadByte(reader);
    return;
  }
  LoadByte(reader, reader->buffer[reader->read_pos++]);
}

}  // namespace

void ReaderBegin(int32_t handle) {
  std::memset(static_cast<void*>(&ReaderRecord), 0, sizeof ReaderRecord);
  CurrentReader = &ReaderRecord;
  ReaderRecord.handle = handle;
}

void ReaderStart() {
  BitReader* reader = CurrentReader;
  reader->valid_bits = 0;
  reader->read_pos = kReaderBlockSize;
  reader->packet_end = kReaderBlockSize;
  reader->data_end = kNoDataEnd;
  reader->window = 0;
  SkipBits(0);
}

void TopUpWindowSlow() {
  BitReader* reader = CurrentReader;
  if (NearPacketEnd(reader)) {
    while (reader->valid_bits <= kWindowRefillBits) LoadNextPayloadByte(reader);
  } else if (reader->read_pos < kFastRefillLimit) {
    while (reader->valid_bits <= kWindowRefillBits) {
      LoadByte(reader, reader->buffer[reader->read_pos++]);
    }
  } else {
    while (reader->valid_bits <= kWindowRefillBits) LoadNextBlockByte(reader);
  }
}

namespace {

// The window with nothing beyond valid: the top-ups leave the stream's next
// bits there.
CacheWord ValidBits(const BitCache& cache) {
  return cache.valid == 0 ? 0 : cache.window & (~CacheWord{0} << (kCacheWordBits - cache.valid));
}

}  // namespace

void StoreBitCache(BitCache cache) {
  BitReader* reader = CurrentReader;
  if (cache.valid > 32) {
    // Those bytes came from the buffer in CacheRefill's fast path: the reader
    // takes them again from there.
    ptrdiff_t extra = (cache.valid - kWindowRefillBits - 1) >> 3;
    cache.valid -= 8 * extra;
    cache.next -= extra;
  }
  cache.window = ValidBits(cache);
  reader->window = static_cast<uint32_t>(cache.window >> (kCacheWordBits - 32));
  reader->valid_bits = static_cast<int32_t>(cache.valid);
  reader->read_pos = static_cast<int32_t>(cache.next - reader->buffer);
  if (cache.valid <= kWindowRefillBits) TopUpWindowSlow();
}

BitCache RefillBitCacheSlow(BitCache cache) {
  // Byte by byte up to the end of the packet or the buffer; past it through
  // the reader, which goes on to the next packet or block.
  cache.window = ValidBits(cache);
  while (cache.valid <= kCacheWordBits - 8 && cache.next < cache.fast_end) {
    cache.window |= CacheWord{*cache.next++} << (kCacheWordBits - 8 - cache.valid);
    cache.valid += 8;
  }
  if (cache.valid >= kCacheRefillBits) return cache;
  StoreBitCache(cache);
  return LoadBitCache();
}

void SkipBits32() {
  BitReader* reader = CurrentReader;
  // The window cannot be shifted by 32 in one step: start it afresh and load
  // four bytes, the first one's already consumed bits falling off the top.
  reader->window = 0;
  reader->valid_bits -= 32;
  if (NearPacketEnd(reader)) {
    for (int i = 0; i < 4; ++i) LoadNextPayloadByte(reader);
  } else {
    for (int i = 0; i < 4; ++i) LoadNextBlockByte(reader);
  }
}

void AlignToStartCode() {
  BitReader* reader = CurrentReader;
  SkipBits(reader->valid_bits & 7);
  // Byte-aligned, the window holds four whole bytes, and away from the packet
  // and block ends a skip of 8 bits just shifts in the next byte of the
  // buffer: the search runs there in registers, since the passes that index a
  // file scan all of it.
  for (;;) {
    uint32_t window = reader->window;
    if ((window >> 8) == kStartCodePrefix) return;
    if (reader->valid_bits == 32) {
      int32_t pos = reader->read_pos;
      int64_t packet_limit = int64_t{reader->packet_end} - 4;
      int32_t end = packet_limit < kFastRefillLimit
                        ? static_cast<int32_t>(packet_limit < 0 ? 0 : packet_limit)
                        : kFastRefillLimit;
      // Three bytes shift out what the window held before; from there on a
      // prefix whose 01 lies at q ends the search at q + 2.
      for (int32_t steps = 0; steps < 3 && pos < end && (window >> 8) != kStartCodePrefix;
           ++steps) {
        window = (window << 8) | reader->buffer[pos++];
      }
      if (pos < end && (window >> 8) != kStartCodePrefix) {
        const uint8_t* buffer = reader->buffer;
        int32_t one = StartCode.find(buffer, pos - 1, end - 1);
        pos = one < end - 1 ? one + 2 : end;
        window = (uint32_t{buffer[pos - 4]} << 24) | (uint32_t{buffer[pos - 3]} << 16) |
                 (uint32_t{buffer[pos - 2]} << 8) | uint32_t{buffer[pos - 1]};
      }
      reader->window = window;
      reader->read_pos = pos;
      if ((window >> 8) == kStartCodePrefix) return;
    }
    SkipBits(8);
  }
}

namespace {

bool OpensSystemStream(uint32_t code) { return code == kPackStartCode || code == kVideoPacketCode; }

// The stream offset of the start code at the top of the window, in a reading
// of plain bytes from the start of the data. The buffer holds the block that
// the last read brought, short only at the end of the data, and the code's
// last byte came with it: padding holds no pack start.
int32_t StartCodeOffset(const BitReader* reader) {
  int32_t position = MemStreamSeek(reader->handle, 0, MEMSTREAM_SEEK_CUR);
  int32_t block_start = (position - 1) / kReaderBlockSize * kReaderBlockSize;
  return block_start + reader->read_pos - 4;
}

// Where a system stream begins: at the first start code when that is a pack
// start or a video packet; after junk with other start codes in it, at the
// first pack start when no sequence header comes before it. -1 when the data
// is to be read as an elementary stream.
int32_t FindSystemStreamStart() {
  AlignToStartCode();
  if (OpensSystemStream(PeekBits(32))) return StartCodeOffset(CurrentReader);
  for (;;) {
    uint32_t code = PeekBits(32);
    if (code == kPackStartCode) return StartCodeOffset(CurrentReader);
    // A sequence end code stands for the end of the data too.
    if (code == kSequenceHeaderCode || code == kSequenceEndCode) return -1;
    SkipBits(8);
    AlignToStartCode();
  }
}

}  // namespace

bool FindTransportStream(int32_t handle, bool search, TransportLayout* layout) {
  uint32_t size = 0;
  const uint8_t* data = MemStreamData(handle, &size);
  return data && FindTransportLayout(data, size, search, layout);
}

void ProbeStreamKind(bool search_first_start_code) {
  DemuxActive = 0;
  TransportLayout layout;
  if (FindTransportStream(CurrentReader->handle, search_first_start_code, &layout)) {
    MemStreamSeek(CurrentReader->handle, static_cast<int32_t>(layout.start), MEMSTREAM_SEEK_SET);
    DemuxActive = kDemuxTransport;
    TransportBegin(layout);
    ReaderStart();
    return;
  }
  ReaderStart();
  int32_t start = -1;  // where a system stream begins
  if (search_first_start_code) {
    start = FindSystemStreamStart();
  } else if (OpensSystemStream(PeekBits(32))) {
    start = 0;
  }
  bool system = start >= 0;
  // A system stream is read from where it begins, so nothing of the junk in
  // front reaches the demultiplexer.
  MemStreamSeek(CurrentReader->handle, system ? start : 0, MEMSTREAM_SEEK_SET);
  DemuxActive = system ? kDemuxSystem : 0;
  ReaderStart();
}

void FillBlock() {
  BitReader* reader = CurrentReader;
  int32_t got = ReadBlockIntoBuffer(reader);
  reader->read_pos = 0;
  PadBlock(reader->buffer, got, kSequenceEndBytes);
  if (DemuxActive) {
    reader->packet_end -= kReaderBlockSize;
    NoteDataEnd(reader, got);
  }
}

uint32_t ReadByte() {
  BitReader* reader = CurrentReader;
  ReadBlocksToReadPos(reader);
  return reader->buffer[reader->read_pos++];
}

uint32_t ReadBE16() {
  uint32_t high = ReadByte();
  return high * 256 + ReadByte();
}

uint32_t ReadBE32() {
  uint32_t high = ReadBE16();
  return high * 65536 + ReadBE16();
}

uint32_t ReadPacketByte() {
  BitReader* reader = CurrentReader;
  if (reader->read_pos >= reader->packet_end) {
    ++reader->read_pos;
    return 0;
  }
  return ReadByte();
}

uint32_t ReadPacketBE16() {
  uint32_t high = ReadPacketByte();
  return high * 256 + ReadPacketByte();
}
