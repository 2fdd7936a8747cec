// The bit reader: the one way plug-in code and the decoding core read file
// data, most significant bit first, from the current pass's memory stream.
// In a system stream it delivers only the joined payload of video stream 0xE0,
// in a transport stream that of the video PID; after the data it delivers
// sequence end codes for ever.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "format/mpeg_constants.h"
#include "stream/transport.h"
#include "video/stream_state.h"

constexpr int32_t kReaderBlockSize = 2048;
// data_end while no block has brought the end of the data.
constexpr int32_t kNoDataEnd = INT32_MAX;

// What the video layer sees past the end of the data: sequence end codes,
// which stop every loop that reads it.
inline constexpr std::array<uint8_t, 4> kSequenceEndBytes = StartCodeBytes(kSequenceEndCode);

struct BitReader {
  int32_t handle;
  uint8_t buffer[kReaderBlockSize];
  int32_t read_pos;
  uint32_t window;
  int32_t packet_end;
  int32_t valid_bits;
  // In a system stream, where the data ends, in the coordinates of read_pos,
  // once a block has brought its end: a packet that it cuts short ends there.
  int32_t data_end;
  TransportState transport;
  VideoStreamState video;  // the decoding core's part, zeroed with the record
};

extern BitReader ReaderRecord;
extern BitReader* CurrentReader;
// The kind of the current pass's data, chosen once by ProbeStreamKind: 0 an
// elementary stream (read as plain bytes), or one of these.
extern int32_t DemuxActive;
enum : int32_t {
  kDemuxSystem = 1,     // MPEG-1 system or MPEG-2 program stream
  kDemuxTransport = 2,  // MPEG-2 transport stream
};

// Zeroes the record, points CurrentReader at it and stores the handle.
void ReaderBegin(int32_t handle);

void ReaderStart();
void SkipBits32();
void AlignToStartCode();
void ProbeStreamKind(bool search_first_start_code);
void FillBlock();
uint32_t ReadByte();
uint32_t ReadBE16();
uint32_t ReadBE32();
// The demultiplexers' reads of a packet's header fields: ReadByte up to
// packet_end; past it nothing is read, read_pos moves on alone and the answer
// is 0. A length that points past its packet then never makes the reader drop
// the block where the next packet begins, which a transport packet's fixed
// end is taken back to.
uint32_t ReadPacketByte();
uint32_t ReadPacketBE16();

// The window is topped up whenever this many bits or fewer are left in it.
constexpr int32_t kWindowRefillBits = 24;
// Below this read position four whole bytes remain in the buffer.
constexpr int32_t kFastRefillLimit = kReaderBlockSize - 4;

// The top-up of SkipBits near the end of a video packet or of the buffer,
// where every byte needs its own test; valid_bits is 24 or fewer. Only
// SkipBits calls it.
void TopUpWindowSlow();

// Every variable-length code of the decoding core goes through the functions
// below, so they stay in the header where the compiler can fold them in.

// n from 1 to 32 (not 0); exact for n up to valid_bits, zero bits beyond.
inline uint32_t PeekBits(int32_t n) { return CurrentReader->window >> (32 - n); }

// n from 0 to 31, exact even beyond valid_bits.
inline void SkipBits(int32_t n) {
  BitReader* reader = CurrentReader;
  uint32_t window = reader->window << n;
  int32_t valid = reader->valid_bits - n;
  int32_t pos = reader->read_pos;
  // Far from both the packet end and the block end four bytes can be looked
  // at with no per-byte test (an elementary stream keeps packet_end at the
  // block end, so the second test costs it nothing). There the top-up is done
  // without a branch on valid_bits, which variable-length codes would
  // mispredict: valid is -7 to 32, so 0 to 4 whole bytes are wanted, and the
  // bits of the first byte skipped beyond the window fall off the top.
  if (pos < kFastRefillLimit && pos + 4 < reader->packet_end) {
    const uint8_t* next = reader->buffer + pos;
    uint32_t word = (uint32_t{next[0]} << 24) | (uint32_t{next[1]} << 16) |
                    (uint32_t{next[2]} << 8) | uint32_t{next[3]};
    int32_t bytes = (32 - valid) >> 3;
    int32_t refilled = valid + 8 * bytes;
    uint32_t placed = static_cast<uint32_t>((uint64_t{word} << 7) >> (valid + 7));
    reader->window = window | (placed & (~uint32_t{0} << (32 - refilled)));
    reader->valid_bits = refilled;
    reader->read_pos = pos + bytes;
    return;
  }
  reader->window = window;
  reader->valid_bits = valid;
  if (valid <= kWindowRefillBits) TopUpWindowSlow();
}

// n from 1 to 25 (not 0: a field of no bits must not be read).
inline uint32_t ReadBits(int32_t n) {
  uint32_t value = PeekBits(n);
  SkipBits(n);
  return value;
}

inline uint32_t ReadBit() { return ReadBits(1); }

// Exact only at a byte boundary, like PeekBits(32).
inline uint32_t ReadBits32() {
  uint32_t value = PeekBits(32);
  SkipBits32();
  return value;
}

// ---- The window in locals -------------------------------------------------------------------
//
// The loops that read many codes in a row (the blocks of a macroblock) copy
// the window into a record of their own and keep it in registers, as wide as
// a register, topping it up four bytes at a time straight from the buffer;
// only near the end of the buffer or of a video packet do they go back to the
// reader. Nothing may read through the reader between LoadBitCache and
// StoreBitCache. A loop works best on a copy of the record in its own locals.

// A 64-bit window in a 32-bit build takes two registers and makes every
// shift of a code several instructions: there it is 32 bits.
using CacheWord = std::conditional_t<sizeof(void*) >= 8, uint64_t, uint32_t>;
constexpr int32_t kCacheWordBits = 8 * sizeof(CacheWord);

struct BitCache {
  // The next bits, most significant first. Beyond valid: zero, or the
  // stream's next bits, cut at any place (StoreBitCache and the slow top-up
  // clear them).
  CacheWord window;
  // 0 to kCacheWordBits. Pointer-wide: on 64-bit machines that also tells the compiler
  // that the decoder's stores to int32_t fields leave it alone, so it can
  // stay in a register across them.
  ptrdiff_t valid;
  // The buffer's next byte (read_pos, which the reader leaves from 0 to the
  // block size), and where the buffer or the current video packet ends if
  // sooner: a four-byte load at next reads only their bytes while
  // next + 4 <= fast_end.
  const uint8_t* next;
  const uint8_t* fast_end;
};

// After CacheRefill the window holds at least this many bits.
constexpr int32_t kCacheRefillBits = 25;

inline BitCache LoadBitCache() {
  const BitReader* reader = CurrentReader;
  int32_t end = reader->packet_end;
  if (end > kReaderBlockSize) end = kReaderBlockSize;
  if (end < reader->read_pos) end = reader->read_pos;
  BitCache cache;
  cache.window = CacheWord{reader->window} << (kCacheWordBits - 32);
  cache.valid = reader->valid_bits;
  cache.next = reader->buffer + reader->read_pos;
  cache.fast_end = reader->buffer + end;
  return cache;
}

// Hands the window back to the reader, with the whole bytes it holds beyond
// what the reader's 32-bit window takes given back to the buffer.
void StoreBitCache(BitCache cache);

// The top-up of CacheRefill near the end of the buffer or of a video packet.
// The record goes by value, so that the callers' copies can stay in
// registers.
BitCache RefillBitCacheSlow(BitCache cache);

inline void CacheRefill(BitCache* cache) {
  if (cache->valid >= kCacheRefillBits) return;
  // A 32-bit build, short of registers, tests in addresses: one compare
  // against the end where it lies, with no difference to hold.
  const bool four_bytes = kCacheWordBits == 64 ? cache->fast_end - cache->next >= 4
                                               : reinterpret_cast<uintptr_t>(cache->next) + 4 <=
                                                     reinterpret_cast<uintptr_t>(cache->fast_end);
  if (four_bytes) {
    uint8_t bytes[4];
    std::memcpy(bytes, cache->next, 4);
    uint32_t word = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) |
                    (uint32_t{bytes[2]} << 8) | uint32_t{bytes[3]};
    if constexpr (kCacheWordBits == 64) {
      cache->window |= uint64_t{word} << (32 - cache->valid);
      cache->valid += 32;
      cache->next += 4;
    } else {
      // As many whole bytes as fit, which leaves 25 to 32 bits.
      ptrdiff_t bytes_in = (32 - cache->valid) >> 3;
      cache->window |= word >> cache->valid;
      cache->valid += 8 * bytes_in;
      cache->next += bytes_in;
    }
    return;
  }
  *cache = RefillBitCacheSlow(*cache);
}

// On 64-bit machines, where eight bytes remain before fast_end: tops the
// window up to at least 56 bits with no test on valid, as many whole bytes
// as fit going in and the first bits of the next one after them. Answers
// false, having done nothing, elsewhere.
inline bool CacheRefillWide(BitCache* cache) {
  if constexpr (sizeof(void*) < 8) {
    return false;
  } else {
    // In addresses, so that the test is one compare against a fixed end.
    if (reinterpret_cast<uintptr_t>(cache->next) + 8 >
        reinterpret_cast<uintptr_t>(cache->fast_end)) {
      return false;
    }
    uint64_t word;
    std::memcpy(&word, cache->next, 8);
    word = __builtin_bswap64(word);
    cache->window |= word >> cache->valid;
    // valid is 0 to 63: (63 - valid) / 8 whole bytes fit, which makes it
    // valid | 56.
    cache->next += (63 - cache->valid) >> 3;
    cache->valid |= 56;
    return true;
  }
}

// n from 1 to 32; exact for n up to valid.
inline uint32_t CachePeekBits(const BitCache& cache, int32_t n) {
  return static_cast<uint32_t>(cache.window >> (kCacheWordBits - n));
}

// n from 0 to valid, and below kCacheWordBits.
inline void CacheSkipBits(BitCache* cache, int32_t n) {
  cache->window <<= n;
  cache->valid -= n;
}

// The next bit as a mask: 0 or all ones.
inline int32_t CacheSignMask(const BitCache& cache) {
  return static_cast<int32_t>(static_cast<std::make_signed_t<CacheWord>>(cache.window) >>
                              (kCacheWordBits - 1));
}

// n from 1 to valid.
inline uint32_t CacheReadBits(BitCache* cache, int32_t n) {
  uint32_t value = CachePeekBits(*cache, n);
  CacheSkipBits(cache, n);
  return value;
}

// n from 0 to valid and at most 32: 0 reads nothing and answers 0, with no
// branch on n.
inline uint32_t CacheReadBitsOrNone(BitCache* cache, int32_t n) {
  uint32_t value = static_cast<uint32_t>((cache->window >> 1) >> (63 - n));
  CacheSkipBits(cache, n);
  return value;
}
