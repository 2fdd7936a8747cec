// libFuzzer target over the bit reader and the system- and transport-stream
// demultiplexers. Input: one flags byte (bit 0: the probe searches for the
// first start code; bit 1: the stream is laid out as transport packets), four
// bytes that seed the choice of reads, then the stream itself.
//
// The bits a pass delivers must not depend on how they are read: a first
// pass reads them one at a time, a second pass with peeks, reads and skips of
// every width, 32-bit skips and start-code searches, and each answer is
// checked against the first pass. An elementary stream must also deliver
// exactly its bytes, then zeros to a whole word and sequence end codes; a
// system stream, sequence end codes after its data.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "stream/bit_reader.h"

namespace {

// Read this far beyond the data, into what a pass delivers after it.
constexpr size_t kBytesBeyondData = 64;
// Every op of the second pass stays this far inside the first pass's bits.
constexpr size_t kMarginBits = 64;
constexpr int32_t kMaxOps = 20000;

// Bits packed most significant first, as the first pass read them.
class BitRecord {
 public:
  explicit BitRecord(size_t bit_count) : bytes_((bit_count + 7) / 8), count_(bit_count) {}
  void Set(size_t pos, uint32_t bit) {
    if (bit) bytes_[pos / 8] |= static_cast<uint8_t>(0x80 >> (pos % 8));
  }
  uint32_t At(size_t pos, int32_t n) const {
    uint32_t value = 0;
    for (int32_t i = 0; i < n; ++i) {
      size_t p = pos + static_cast<size_t>(i);
      value = (value << 1) | ((bytes_[p / 8] >> (7 - p % 8)) & 1u);
    }
    return value;
  }
  size_t Count() const { return count_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  size_t count_;
};

BitRecord ReadOneAtATime(const uint8_t* data, size_t size, bool search, bool* demux) {
  ReaderPass pass(data, size, search);
  *demux = DemuxActive != 0;
  BitRecord bits(8 * (size + kBytesBeyondData));
  for (size_t pos = 0; pos < bits.Count(); ++pos) bits.Set(pos, ReadBit());
  return bits;
}

void CheckElementaryStream(const BitRecord& bits, const uint8_t* data, size_t size) {
  const std::vector<uint8_t>& got = bits.Bytes();
  Require(std::memcmp(got.data(), data, size) == 0, "an elementary stream's bytes changed");
  size_t pos = size;
  for (; pos % 4 != 0; ++pos) Require(got[pos] == 0, "the data not padded to a whole word");
  static const uint8_t kSequenceEndBytes[4] = {0x00, 0x00, 0x01, 0xB7};
  for (; pos < got.size(); ++pos) {
    Require(got[pos] == kSequenceEndBytes[pos % 4], "no sequence end codes after the data");
  }
}

// Where AlignToStartCode must stop from `pos`: the next byte boundary at
// which a start code prefix begins, or none within the bits read.
bool NextStartCodeAt(const BitRecord& bits, size_t pos, size_t* found) {
  for (size_t q = (pos + 7) & ~size_t{7}; q + kMarginBits <= bits.Count(); q += 8) {
    if (bits.At(q, 24) == 0x000001) {
      *found = q;
      return true;
    }
  }
  return false;
}

bool HoldsSystemEndCode(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 4 <= size; ++i) {
    if (data[i] == 0x00 && data[i + 1] == 0x00 && data[i + 2] == 0x01 && data[i + 3] == 0xB9)
      return true;
  }
  return false;
}

// Past the data a system stream too delivers sequence end codes, whole and
// back to back from some byte on. (A system end code within the data gives a
// block of them, after which the packets of the next block follow: the video
// layer has stopped at the first.)
void CheckSystemStreamEnd(const BitRecord& bits) {
  static const uint8_t kSequenceEndBytes[4] = {0x00, 0x00, 0x01, 0xB7};
  const std::vector<uint8_t>& got = bits.Bytes();
  const size_t tail = got.size() - kBytesBeyondData / 2;
  size_t start = tail;
  while (start < tail + 4 && std::memcmp(&got[start], kSequenceEndBytes, 4) != 0) ++start;
  bool ends = start < tail + 4;
  for (size_t pos = start; ends && pos < got.size(); ++pos) {
    ends = got[pos] == kSequenceEndBytes[(pos - start) % 4];
  }
  Require(ends, "no sequence end codes after a system stream's data");
}

void ReadInEveryWay(const BitRecord& bits, const uint8_t* data, size_t size, bool search,
                    uint32_t seed) {
  ReaderPass pass(data, size, search);
  SeededChoices choose(seed);
  size_t pos = 0;
  for (int32_t op = 0; op < kMaxOps && pos + kMarginBits <= bits.Count(); ++op) {
    int32_t kind = choose.Below(16);
    if (kind < 3) {
      int32_t n = 1 + choose.Below(25);
      Require(PeekBits(n) == bits.At(pos, n), "PeekBits differs");
    } else if (kind < 7) {
      int32_t n = 1 + choose.Below(25);
      Require(ReadBits(n) == bits.At(pos, n), "ReadBits differs");
      pos += static_cast<size_t>(n);
    } else if (kind < 10) {
      int32_t n = choose.Below(32);
      SkipBits(n);
      pos += static_cast<size_t>(n);
    } else if (kind < 11) {
      SkipBits32();
      pos += 32;
    } else if (kind < 13) {
      // Whole 32-bit words are exact only at a byte boundary.
      int32_t to_boundary = static_cast<int32_t>((8 - pos % 8) % 8);
      if (to_boundary) SkipBits(to_boundary);
      pos += static_cast<size_t>(to_boundary);
      if (choose.Below(2)) {
        Require(PeekBits(32) == bits.At(pos, 32), "PeekBits(32) differs");
      } else {
        Require(ReadBits32() == bits.At(pos, 32), "ReadBits32 differs");
        pos += 32;
      }
    } else if (kind < 14) {
      size_t expected;
      if (!NextStartCodeAt(bits, pos, &expected)) return;
      AlignToStartCode();
      pos = expected;
      Require(PeekBits(32) == bits.At(pos, 32), "AlignToStartCode stops elsewhere");
    } else {
      // Long strides cross blocks and packets in few steps.
      for (int32_t k = choose.Below(64); k > 0 && pos + kMarginBits + 31 <= bits.Count(); --k) {
        SkipBits(31);
        pos += 31;
      }
    }
  }
}

// The bytes laid out as transport packets, a sync byte before every 187 of
// them, so that the probe takes them for a transport stream and the input
// reaches the demultiplexer's packet headers, tables and PES headers.
std::vector<uint8_t> AsTransportPackets(const uint8_t* data, size_t size) {
  constexpr size_t kBody = 187;
  std::vector<uint8_t> packets;
  for (size_t at = 0; at < size; at += kBody) {
    packets.push_back(0x47);
    packets.insert(packets.end(), data + at, data + at + std::min(kBody, size - at));
  }
  packets.resize((packets.size() + kBody) / (kBody + 1) * (kBody + 1), 0xFF);
  return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputBytes input(data, size);
  uint8_t flags = input.Byte();
  bool search = (flags & 1) != 0;
  uint32_t seed = input.Word();
  size_t stream_size;
  const uint8_t* stream = input.Rest(&stream_size);
  std::vector<uint8_t> packets;
  if ((flags & 2) && stream_size > 0) {
    packets = AsTransportPackets(stream, stream_size);
    stream = packets.data();
    stream_size = packets.size();
  }

  bool demux = false;
  BitRecord bits = ReadOneAtATime(stream, stream_size, search, &demux);
  if (demux) {
    if (!HoldsSystemEndCode(stream, stream_size)) CheckSystemStreamEnd(bits);
  } else {
    CheckElementaryStream(bits, stream, stream_size);
  }
  ReadInEveryWay(bits, stream, stream_size, search, seed);
  return 0;
}
