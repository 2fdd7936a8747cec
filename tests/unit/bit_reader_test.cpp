#include "stream/bit_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bit_cache_reads.h"
#include "stream/mem_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSequenceEnd = 0x000001B7;

// One pass over the bytes, set up the way the image passes set theirs up.
class ReaderPass {
 public:
  explicit ReaderPass(Bytes data) : data_(std::move(data)) {
    MemStreamReset(data_.data(), static_cast<uint32_t>(data_.size()), &source_);
    handle_ = MemStreamOpen(&source_);
    ReaderBegin(handle_);
  }
  ~ReaderPass() {
    MemStreamClose(handle_);
    DemuxActive = 0;
  }
  const Bytes& data() const { return data_; }

 private:
  Bytes data_;
  MemStreamSource source_{};
  int32_t handle_ = -1;
};

Bytes CountingBytes(size_t size) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return data;
}

// The naive model: the bits of `bytes`, then sequence end codes for ever,
// read one bit at a time.
class ReferenceBits {
 public:
  explicit ReferenceBits(Bytes bytes) : bytes_(std::move(bytes)) {}

  uint32_t Peek(int n) const {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 1) | Bit(position_ + i);
    return value;
  }
  void Skip(uint64_t n) { position_ += n; }
  int ValidBits() const { return 32 - static_cast<int>(position_ % 8); }
  void AlignToStartCode() {
    position_ = (position_ + 7) / 8 * 8;
    while (Peek(24) != 0x000001) Skip(8);
  }
  uint64_t position() const { return position_; }

 private:
  uint32_t Bit(uint64_t at) const {
    static constexpr uint8_t kEnd[4] = {0x00, 0x00, 0x01, 0xB7};
    uint64_t index = at / 8;
    uint8_t byte = index < bytes_.size() ? bytes_[index] : kEnd[(index - bytes_.size()) % 4];
    return (byte >> (7 - at % 8)) & 1;
  }

  Bytes bytes_;
  uint64_t position_ = 0;
};

// An elementary stream is padded with zeros to a multiple of 4 before its
// end codes.
ReferenceBits ElementaryReference(const Bytes& data) {
  Bytes padded = data;
  padded.resize((data.size() + 3) / 4 * 4, 0);
  return ReferenceBits(padded);
}

// Runs random reader operations, each within its exact range, against the
// model; answers an empty string or the first difference.
std::string CompareRandomOperations(ReferenceBits& reference, std::mt19937& rng, int count) {
  auto below = [&rng](uint32_t bound) { return static_cast<int>(rng() % bound); };
  for (int step = 0; step < count; ++step) {
    int valid = reference.ValidBits();
    int choice = below(11);
    uint64_t before = reference.position();
    auto what = [step, choice, before] {
      return "step " + std::to_string(step) + ", operation " + std::to_string(choice) +
             ", at bit " + std::to_string(before);
    };
    switch (choice) {
      case 0: {
        int n = 1 + below(valid);
        if (PeekBits(n) != reference.Peek(n)) return what() + " PeekBits " + std::to_string(n);
        break;
      }
      case 1: {
        // Past valid_bits the window holds zeros.
        uint32_t expected = reference.Peek(valid) << (32 - valid);
        if (PeekBits(32) != expected) return what() + " PeekBits(32)";
        break;
      }
      case 2: {
        int n = below(32);
        SkipBits(n);
        reference.Skip(n);
        break;
      }
      case 3: {
        int n = 1 + below(25);
        uint32_t expected = reference.Peek(n);
        reference.Skip(n);
        if (ReadBits(n) != expected) return what() + " ReadBits " + std::to_string(n);
        break;
      }
      case 4: {
        uint32_t expected = reference.Peek(1);
        reference.Skip(1);
        if (ReadBit() != expected) return what() + " ReadBit";
        break;
      }
      case 5:
        SkipBits32();
        reference.Skip(32);
        break;
      case 6:
        if (valid == 32) {
          uint32_t expected = reference.Peek(32);
          reference.Skip(32);
          if (ReadBits32() != expected) return what() + " ReadBits32";
        } else {
          SkipBits(valid & 7);
          reference.Skip(valid & 7);
        }
        break;
      case 7:
        AlignToStartCode();
        reference.AlignToStartCode();
        break;
      case 10: {
        std::string difference = CompareBitCacheRun(reference, rng);
        if (!difference.empty()) return what() + " " + difference;
        break;
      }
      default: {
        // Long runs carry the reader over block ends and past the data.
        int words = below(choice == 8 ? 40 : 300);
        for (int i = 0; i < words; ++i) SkipBits32();
        reference.Skip(32ull * words);
        break;
      }
    }
    if (CurrentReader->valid_bits != reference.ValidBits()) return what() + " valid_bits";
    if (CurrentReader->read_pos < 0 || CurrentReader->read_pos > kReaderBlockSize)
      return what() + " read_pos";
  }
  return {};
}

TEST(BitReaderEnd, EmptyDataAndBadHandleGiveSequenceEndsForever) {
  {
    ReaderPass pass(Bytes{});
    ReaderStart();
    for (int i = 0; i < 1500; ++i) ASSERT_EQ(ReadBits32(), kSequenceEnd) << i;
    EXPECT_EQ(PeekBits(32), kSequenceEnd);
  }
  // A closed handle reads as empty data.
  ReaderBegin(-1);
  ReaderStart();
  EXPECT_EQ(ReadBits32(), kSequenceEnd);
  EXPECT_EQ(ReadBits32(), kSequenceEnd);
}

TEST(BitReaderEnd, ShortDataIsPaddedWithZerosToAWordThenSequenceEnds) {
  ReaderPass pass({0x12, 0x34, 0x56, 0x78, 0x9A});
  ReaderStart();
  EXPECT_EQ(ReadBits32(), 0x12345678u);
  EXPECT_EQ(ReadBits32(), 0x9A000000u);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(ReadBits32(), kSequenceEnd) << i;
}

TEST(BitReaderEnd, WholeBlockIsFollowedBySequenceEndsWithNoZeros) {
  ReaderPass pass(CountingBytes(kReaderBlockSize));
  ReaderStart();
  for (size_t i = 0; i < kReaderBlockSize; i += 4) {
    const uint8_t* word = pass.data().data() + i;
    uint32_t expected =
        (uint32_t{word[0]} << 24) | (uint32_t{word[1]} << 16) | (uint32_t{word[2]} << 8) | word[3];
    ASSERT_EQ(ReadBits32(), expected) << i;
  }
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(ReadBits32(), kSequenceEnd) << i;
}

TEST(BitReaderBits, ReadBitsTakesTheHighBitsFirst) {
  ReaderPass pass({0xA5, 0x00, 0x00, 0x00});
  ReaderStart();
  EXPECT_EQ(ReadBits(3), 5u);
  EXPECT_EQ(PeekBits(5), 5u);
}

TEST(BitReaderBits, SkipThreeLeavesTwentyNineExactBitsAndZerosBelow) {
  ReaderPass pass({0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  ReaderStart();
  SkipBits(3);
  EXPECT_EQ(CurrentReader->valid_bits, 29);
  EXPECT_EQ(PeekBits(29), 0x1FFFFFFFu);
  EXPECT_EQ(PeekBits(32), 0xFFFFFFF8u);
}

TEST(BitReaderBits, SkipBits32OffAByteBoundaryTakesExactly32Bits) {
  ReaderPass pass({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
  ReaderStart();
  SkipBits(3);
  SkipBits32();
  // Bits 35 to 42 of 12 34 56 78 9A BC.
  EXPECT_EQ(PeekBits(8), 0xD5u);
  EXPECT_EQ(CurrentReader->valid_bits, 29);
}

TEST(BitReaderBits, SkipZeroAfterStartChangesNothing) {
  ReaderPass pass(CountingBytes(100));
  ReaderStart();
  BitReader before;
  std::memcpy(static_cast<void*>(&before), CurrentReader, sizeof before);
  SkipBits(0);
  EXPECT_EQ(std::memcmp(&before, CurrentReader, sizeof before), 0);
}

TEST(BitReaderAlign, StopsOnTheNextByteAlignedStartCode) {
  {
    ReaderPass pass({0xFF, 0x00, 0x00, 0x01, 0xB3, 0x11});
    ReaderStart();
    AlignToStartCode();
    EXPECT_EQ(PeekBits(32), 0x000001B3u);
    AlignToStartCode();  // already on one
    EXPECT_EQ(ReadBits32(), 0x000001B3u);
  }
  {
    // After one bit, 0x000001B3 lies at a bit offset: a prefix in view, but not
    // a start code.
    ReaderPass pass({0x80, 0x00, 0x00, 0xD9, 0x80, 0x00, 0x00, 0x01, 0xB8});
    ReaderStart();
    SkipBits(1);
    ASSERT_EQ(PeekBits(24), 0x000001u);
    AlignToStartCode();
    EXPECT_EQ(PeekBits(32), 0x000001B8u);
  }
}

// A pack start or video packet first, or after other start codes a pack
// start before any sequence header, makes a system stream, read from there.
TEST(BitReaderProbe, StartCodesDecideTheReadingMode) {
  const Bytes pack = {0, 0, 1, 0xBA, 0x21, 0, 1, 0, 1, 0x80, 0x1B, 0x91};
  const Bytes video_packet = {0, 0, 1, 0xE0, 0, 5, 0x0F, 0xAB, 0xCD, 0xEF, 0x01};
  const Bytes junk = {'J', 'U', 'N', 'K', 0, 0, 1, 0x00, 0x12, 0, 0, 1, 0xC0, 0xFF, 0xFF, 0x34};
  auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    Bytes data;
    bool search;
    int32_t demux;
    uint32_t first_word;
  };
  const Case cases[] = {
      {"pack", join(pack, video_packet), false, 1, 0xABCDEF01},
      {"pack, searching", join(pack, video_packet), true, 1, 0xABCDEF01},
      {"video packet", video_packet, false, 1, 0xABCDEF01},
      {"sequence header", {0, 0, 1, 0xB3, 0x16, 0x00, 0xF0}, true, 0, 0x000001B3},
      {"junk then pack, searching", join({0x12, 0x34, 0x00}, join(pack, video_packet)), true, 1,
       0xABCDEF01},
      {"junk then pack", join({0x12, 0x34, 0x00}, join(pack, video_packet)), false, 0, 0x12340000},
      {"empty", {}, true, 0, kSequenceEnd},
      // Read from 0, the demultiplexer would take the junk's packet of stream
      // 0xC0 and pass over the 65535 bytes it claims.
      {"junk with start codes, then pack", join(junk, join(pack, video_packet)), true, 1,
       0xABCDEF01},
      {"junk, then pack across a block boundary",
       join(join(Bytes(2046 - junk.size(), 0x55), junk), join(pack, video_packet)), true, 1,
       0xABCDEF01},
      {"junk, sequence header, then pack",
       join(junk, join({0, 0, 1, 0xB3, 0x16, 0x00, 0xF0}, join(pack, video_packet))), true, 0,
       0x4A554E4B},
  };
  for (const Case& c : cases) {
    ReaderPass pass(c.data);
    DemuxActive = 1;  // left over from an earlier pass
    ProbeStreamKind(c.search);
    EXPECT_EQ(DemuxActive, c.demux) << c.name;
    EXPECT_EQ(PeekBits(32), c.first_word) << c.name;
    EXPECT_EQ(CurrentReader->valid_bits, 32) << c.name;
  }
}

TEST(BitReaderBytes, FillBlockMovesPacketEndOnlyInASystemStream) {
  ReaderPass pass(CountingBytes(5000));
  CurrentReader->packet_end = 3000;
  FillBlock();
  EXPECT_EQ(CurrentReader->packet_end, 3000);
  DemuxActive = 1;
  FillBlock();
  EXPECT_EQ(CurrentReader->packet_end, 3000 - kReaderBlockSize);
  EXPECT_EQ(CurrentReader->read_pos, 0);
  EXPECT_EQ(CurrentReader->buffer[0], pass.data()[kReaderBlockSize]);
}

// ReadByte pads as FillBlock does, with system end codes: zeros up to a
// multiple of 4, then whole codes, in every block it reads past the data.
uint32_t PaddedSystemByte(const Bytes& data, size_t offset) {
  constexpr uint8_t kPattern[4] = {0x00, 0x00, 0x01, 0xB9};
  if (offset < data.size()) return data[offset];
  return offset < (data.size() + 3) / 4 * 4 ? 0x00 : kPattern[offset % 4];
}

TEST(BitReaderBytes, ReadByteLandsOnTheByteAReadPositionFarAheadNames) {
  struct Case {
    size_t size;
    int32_t offset;  // stream offset that read_pos names
  };
  const Case cases[] = {{5000, 4101}, {5000, 1},    {3001, 3001}, {3001, 3003},
                        {3001, 3004}, {3001, 4196}, {0, 9002},    {2048, 6147}};
  for (const Case& c : cases) {
    ReaderPass pass(CountingBytes(c.size));
    // As though the block before the stream's first one were used up.
    CurrentReader->read_pos = kReaderBlockSize + c.offset;
    CurrentReader->packet_end = 10000;
    int32_t blocks = 1 + c.offset / kReaderBlockSize;
    EXPECT_EQ(ReadByte(), PaddedSystemByte(pass.data(), c.offset)) << c.size << " " << c.offset;
    EXPECT_EQ(CurrentReader->packet_end, 10000 - kReaderBlockSize * blocks) << c.offset;
    EXPECT_EQ(CurrentReader->read_pos, c.offset % kReaderBlockSize + 1) << c.offset;
  }
}

// Whatever the data's length, a block ends on a whole code, so the first
// bytes of the next block cannot complete a start code across the boundary.
TEST(BitReaderBytes, ReadBytePaddingEndsEveryBlockOnAWholeCode) {
  for (size_t size : {size_t{3000}, size_t{3001}, size_t{3002}, size_t{3003}}) {
    ReaderPass pass(CountingBytes(size));
    CurrentReader->read_pos = kReaderBlockSize;
    Bytes delivered;
    for (int i = 0; i < 3 * kReaderBlockSize; ++i) delivered.push_back(ReadByte());
    for (size_t at = 0; at < delivered.size(); ++at)
      ASSERT_EQ(delivered[at], PaddedSystemByte(pass.data(), at)) << size << " at " << at;
  }
}

TEST(BitReaderProperty, RandomOperationsMatchANaiveReader) {
  std::mt19937 rng(20240611);
  const size_t interesting_sizes[] = {0, 1, 3, 4, 5, 2043, 2044, 2047, 2048, 2049, 2052, 4096};
  for (int trial = 0; trial < 3000; ++trial) {
    size_t size =
        trial % 3 == 0 ? interesting_sizes[rng() % std::size(interesting_sizes)] : rng() % 7000;
    Bytes data(size);
    // Plenty of zeros and ones so that start codes turn up.
    for (uint8_t& byte : data) {
      uint32_t pick = rng() % 8;
      byte = pick < 3 ? 0x00 : pick == 3 ? 0x01 : pick == 4 ? 0xB3 : static_cast<uint8_t>(rng());
    }
    ReaderPass pass(data);
    ReaderStart();
    ReferenceBits reference = ElementaryReference(data);
    std::string difference = CompareRandomOperations(reference, rng, 300);
    ASSERT_EQ(difference, "") << "trial " << trial << " size " << size;
  }
}

}  // namespace
