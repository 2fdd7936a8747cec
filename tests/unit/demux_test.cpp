#include "stream/demux.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bit_cache_reads.h"
#include "stream/bit_reader.h"
#include "stream/mem_stream.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSequenceEndBytes[4] = {0x00, 0x00, 0x01, 0xB7};
constexpr uint8_t kSystemEndBytes[4] = {0x00, 0x00, 0x01, 0xB9};

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

Bytes StartCode(uint8_t code) { return {0x00, 0x00, 0x01, code}; }

Bytes SequenceEnds(size_t groups) {
  Bytes codes;
  for (size_t i = 0; i < groups; ++i)
    codes.insert(codes.end(), kSequenceEndBytes, kSequenceEndBytes + 4);
  return codes;
}

// Bytes of no meaning, different for every seed, with a start-code prefix
// every few hundred bytes: the demultiplexer must never look inside a packet,
// and the reader's start-code search finds something to stop at.
Bytes Filler(size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes bytes(size);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(rng());
  for (size_t at = rng() % 300; at + 3 <= size; at += 3 + rng() % 300) {
    bytes[at] = 0x00;
    bytes[at + 1] = 0x00;
    bytes[at + 2] = 0x01;
  }
  return bytes;
}

// A time stamp whose first byte carries its kind in the high nibble.
Bytes TimeStamp(uint8_t first) { return {first, 0x00, 0x01, 0x00, 0x01}; }

Bytes Mpeg1Pack() {
  return Join({StartCode(0xBA), {0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x1B, 0x91}});
}

Bytes Mpeg2Pack(uint8_t stuffing = 0) {
  return Join({StartCode(0xBA),
               {0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3,
                static_cast<uint8_t>(0xF8 | stuffing)},
               Bytes(stuffing, 0xFF)});
}

// Start code, 16-bit length of what follows, then the header and payload.
Bytes Packet(uint8_t stream_id, const Bytes& header, const Bytes& payload) {
  size_t length = header.size() + payload.size();
  return Join({StartCode(stream_id),
               {static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)},
               header,
               payload});
}

Bytes SystemHeader() {
  return Packet(0xBB, {0x80, 0x1B, 0x91, 0x04, 0xE1, 0xFF, 0xC0, 0xC0, 0x20, 0xE0, 0xE0, 0x2E}, {});
}

Bytes VideoPacket(const Bytes& payload) { return Packet(0xE0, {0x0F}, payload); }
Bytes AudioPacket(size_t size) { return Packet(0xC0, {0x0F}, Filler(size, 77)); }
Bytes EndCode() { return StartCode(0xB9); }

const Bytes kMpeg2PtsDtsHeader = Join({{0x81, 0xC0, 0x0A}, TimeStamp(0x31), TimeStamp(0x11)});

struct HeaderForm {
  const char* name;
  bool mpeg2;
  Bytes header;
};

const std::vector<HeaderForm>& HeaderForms() {
  static const std::vector<HeaderForm> forms = {
      {"PES, no optional fields", true, {0x80, 0x00, 0x00}},
      {"PES with PTS and DTS", true, kMpeg2PtsDtsHeader},
      {"PES with PTS", true, Join({{0x81, 0x80, 0x05}, TimeStamp(0x21)})},
      {"PES with stuffing in its header", true, {0x80, 0x00, 0x03, 0xFF, 0xFF, 0xFF}},
      {"no time stamps", false, {0x0F}},
      {"stuffing, STD buffer, PTS", false, Join({{0xFF, 0xFF, 0x40, 0x00}, TimeStamp(0x21)})},
      {"PTS and DTS", false, Join({TimeStamp(0x31), TimeStamp(0x11)})},
      {"STD buffer only", false, {0x60, 0x2E, 0x0F}},
      {"stuffing, STD buffer, PTS and DTS", false,
       Join({{0xFF, 0x40, 0x2E}, TimeStamp(0x31), TimeStamp(0x11)})},
      // Bytes with no place in an MPEG-1 header are passed over by fixed counts.
      {"bad first byte", false, Join({{0x10}, Filler(8, 1)})},
      {"bad STD buffer byte", false, Join({{0xC0}, Filler(9, 2), {0x0F}})},
      {"bad time stamp byte", false, Join({{0x40, 0x00, 0x45}, Filler(17, 3)})},
  };
  return forms;
}

// One system-stream pass over the bytes.
class SystemPass {
 public:
  explicit SystemPass(Bytes data, bool search = true) : data_(std::move(data)) {
    MemStreamReset(data_.data(), static_cast<uint32_t>(data_.size()), &source_);
    handle_ = MemStreamOpen(&source_);
    ReaderBegin(handle_);
    ProbeStreamKind(search);
  }
  ~SystemPass() {
    MemStreamClose(handle_);
    DemuxActive = 0;
  }

 private:
  Bytes data_;
  MemStreamSource source_{};
  int32_t handle_ = -1;
};

// The naive model of what the reader delivers: the bytes given, then sequence
// end codes for ever, one bit at a time.
class ReferenceBits {
 public:
  explicit ReferenceBits(const Bytes& bytes) : bytes_(bytes) {}
  uint32_t Peek(int n) const {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      uint64_t index = (position_ + i) / 8;
      uint8_t byte =
          index < bytes_.size() ? bytes_[index] : kSequenceEndBytes[(index - bytes_.size()) % 4];
      value = (value << 1) | ((byte >> (7 - (position_ + i) % 8)) & 1);
    }
    return value;
  }
  void Skip(int n) { position_ += n; }
  void AlignToStartCode() {
    position_ = (position_ + 7) / 8 * 8;
    while (Peek(24) != 0x000001) Skip(8);
  }
  uint64_t position() const { return position_; }

 private:
  const Bytes& bytes_;
  uint64_t position_ = 0;
};

// Reads the delivered stream up to `bytes` bytes in, by a random mix of the
// reader's operations, and answers an empty string or the first difference.
std::string CompareMixedReads(const Bytes& expected, size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  ReferenceBits reference(expected);
  while (reference.position() < bytes * 8) {
    uint64_t before = reference.position();
    auto where = [before] { return "at bit " + std::to_string(before); };
    uint32_t choice = rng() % 16;
    if (choice < 4) {
      int n = choice == 0 ? 8 : 1 + static_cast<int>(rng() % 25);
      uint32_t want = reference.Peek(n);
      reference.Skip(n);
      if (ReadBits(n) != want) return where() + ", ReadBits " + std::to_string(n);
    } else if (choice == 4) {
      int n = static_cast<int>(rng() % 32);
      SkipBits(n);
      reference.Skip(n);
    } else if (choice == 5) {
      SkipBits32();
      reference.Skip(32);
    } else if (choice == 6) {
      AlignToStartCode();
      reference.AlignToStartCode();
    } else if (choice == 7) {
      // Runs of codes through the window in locals, across packet ends.
      std::string difference = CompareBitCacheRun(reference, rng);
      if (!difference.empty()) return where() + ", " + difference;
    } else if (choice > 9) {
      // Whole bytes often, so reads often stand on a byte boundary, where
      // ReadBits32 may run.
      uint32_t want = reference.Peek(8);
      reference.Skip(8);
      if (ReadBits(8) != want) return where() + ", ReadBits 8";
    } else if (CurrentReader->valid_bits == 32) {
      uint32_t want = reference.Peek(32);
      reference.Skip(32);
      if (ReadBits32() != want) return where() + ", ReadBits32";
    }
    if (CurrentReader->valid_bits != 32 - static_cast<int>(reference.position() % 8))
      return where() + ", valid_bits";
  }
  return {};
}

// The reader delivers exactly `expected`, then sequence end codes: checked
// byte by byte, and again by mixed reads.
void ExpectDelivers(const Bytes& stream, const Bytes& expected) {
  Bytes want = Join({expected, SequenceEnds(16)});
  {
    SystemPass pass(stream);
    ASSERT_EQ(DemuxActive, 1);
    Bytes delivered;
    for (size_t i = 0; i < want.size(); ++i) delivered.push_back(static_cast<uint8_t>(ReadBits(8)));
    EXPECT_EQ(delivered, want);
  }
  for (uint32_t seed = 1; seed <= 3; ++seed) {
    SystemPass pass(stream);
    EXPECT_EQ(CompareMixedReads(expected, want.size(), seed), "") << "seed " << seed;
  }
}

TEST(DemuxHeaders, EveryHeaderFormLeavesTheReaderOnThePayload) {
  for (const HeaderForm& form : HeaderForms()) {
    SCOPED_TRACE(form.name);
    Bytes first = Filler(300, 10);
    Bytes second = Filler(41, 11);
    Bytes stream = Join({form.mpeg2 ? Mpeg2Pack() : Mpeg1Pack(), SystemHeader(),
                         Packet(0xE0, form.header, first), AudioPacket(200),
                         Packet(0xE0, form.header, second), EndCode()});
    ExpectDelivers(stream, Join({first, second}));
  }
}

TEST(DemuxStreams, Mpeg1SystemStreamGivesTheVideoPayloadsJoined) {
  Bytes video[3] = {Filler(2000, 20), Filler(2040, 21), Filler(700, 22)};
  Bytes stream = Join({Mpeg1Pack(), SystemHeader(), AudioPacket(400), VideoPacket(video[0]),
                       Mpeg1Pack(), AudioPacket(1500), AudioPacket(3), VideoPacket(video[1]),
                       Mpeg1Pack(), VideoPacket(video[2]), AudioPacket(100), EndCode()});
  ExpectDelivers(stream, Join({video[0], video[1], video[2]}));
}

TEST(DemuxStreams, Mpeg2ProgramStreamGivesTheVideoPayloadsJoined) {
  Bytes video[3] = {Filler(3000, 30), Filler(2500, 31), Filler(10, 32)};
  Bytes stream =
      Join({Mpeg2Pack(), SystemHeader(), Packet(0xE0, kMpeg2PtsDtsHeader, video[0]),
            Packet(0xC0, {0x81, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01}, Filler(900, 33)),
            Mpeg2Pack(), Packet(0xE0, kMpeg2PtsDtsHeader, video[1]),
            Packet(0xBE, {}, Bytes(500, 0xFF)),  // padding stream
            Mpeg2Pack(3), Packet(0xE0, {0x80, 0x00, 0x00}, video[2]), EndCode()});
  ExpectDelivers(stream, Join({video[0], video[1], video[2]}));
}

TEST(DemuxStreams, OtherVideoStreamsArePassedOverLikeAudio) {
  Bytes video = Filler(500, 40);
  ExpectDelivers(Join({Mpeg1Pack(), Packet(0xE1, {0x0F}, Filler(800, 41)), VideoPacket(video),
                       Packet(0xE1, {0x0F}, Filler(20, 42)), EndCode()}),
                 video);
  ExpectDelivers(Join({Mpeg1Pack(), Packet(0xE1, {0x0F}, Filler(800, 41)), EndCode()}), {});
}

TEST(DemuxStreams, PacksAndAudioAloneGiveSequenceEndsAtOnce) {
  Bytes stream =
      Join({Mpeg1Pack(), SystemHeader(), AudioPacket(3000), Mpeg1Pack(), AudioPacket(3000)});
  {
    SystemPass pass(stream);
    EXPECT_EQ(PeekBits(32), 0x000001B7u);
  }
  ExpectDelivers(stream, {});
}

TEST(DemuxStreams, VideoStartCodesBetweenPacketsArePassedOver) {
  Bytes video[3] = {Filler(100, 50), Filler(200, 51), Filler(300, 52)};
  Bytes stream =
      Join({Mpeg1Pack(), VideoPacket(video[0]), StartCode(0xB7), VideoPacket(video[1]),
            StartCode(0x00), Filler(8, 53), Bytes{0xFF, 0xFF}, VideoPacket(video[2]), EndCode()});
  ExpectDelivers(stream, Join({video[0], video[1], video[2]}));
}

TEST(DemuxStreams, EmptyVideoPacketsDeliverNothing) {
  Bytes video[2] = {Filler(100, 60), Filler(3, 61)};
  Bytes stream = Join({Mpeg2Pack(), Packet(0xE0, kMpeg2PtsDtsHeader, {}),
                       Packet(0xE0, kMpeg2PtsDtsHeader, video[0]),
                       Packet(0xE0, {0x80, 0x00, 0x00}, {}), Packet(0xE0, {0x80, 0x00, 0x00}, {}),
                       Packet(0xE0, kMpeg2PtsDtsHeader, video[1]), EndCode()});
  ExpectDelivers(stream, Join({video[0], video[1]}));
}

TEST(DemuxStreams, SystemEndInsideTheDataEndsTheBlockThenReadingResumes) {
  Bytes before = Filler(100, 70);
  Bytes after = Filler(200, 71);
  Bytes first_block = Join({Mpeg1Pack(), VideoPacket(before), EndCode()});
  // Bytes after the end code in its block are never looked at.
  first_block.resize(kReaderBlockSize, 0xE0);
  first_block[kReaderBlockSize - 4] = 0x00;
  first_block[kReaderBlockSize - 3] = 0x00;
  first_block[kReaderBlockSize - 2] = 0x01;
  Bytes stream = Join({first_block, Mpeg1Pack(), VideoPacket(after), EndCode()});
  ExpectDelivers(stream, Join({before, SequenceEnds(kReaderBlockSize / 4), after}));
}

TEST(DemuxSkips, SkipsOfSeveralBlocksLandOnTheRightByte) {
  Bytes video[2] = {Filler(100, 80), Filler(50, 81)};
  ExpectDelivers(Join({Mpeg1Pack(), VideoPacket(video[0]), AudioPacket(10000),
                       Packet(0xBD, {}, Filler(65000, 82)), VideoPacket(video[1]), EndCode()}),
                 Join({video[0], video[1]}));
}

TEST(DemuxSkips, DataEndingInsideASkipLeavesOnlySequenceEnds) {
  Bytes video = Filler(100, 90);
  Bytes audio = AudioPacket(60000);
  for (size_t kept : {size_t{7}, size_t{5000}, size_t{5001}, size_t{5003}, size_t{20000}}) {
    SCOPED_TRACE(kept);
    ExpectDelivers(
        Join({Mpeg1Pack(), VideoPacket(video), Bytes(audio.begin(), audio.begin() + kept)}), video);
  }
}

// A packet cut short by the end of the data yields the payload that the data
// holds, then sequence end codes, wherever the packet would have ended: none
// of the padding after the data reaches the video, where an end code split
// at packet_end would run on into the next ones and make a picture start code.
TEST(DemuxEnd, CutOffPacketYieldsThePayloadTheDataHolds) {
  struct Case {
    const char* what;
    size_t lead;          // bytes of a padding packet before the video packet
    size_t kept, length;  // payload bytes in the data, and as the packet says
  } const cases[] = {
      // The one block is read by the demultiplexer.
      {"demultiplexer's block", 0, 10, 100},
      {"demultiplexer's block, end at 4k + 1", 0, 10, 101},
      {"demultiplexer's block, end at 4k + 2", 0, 10, 102},
      {"demultiplexer's block, end at 4k + 3", 0, 10, 103},
      {"cut inside the packet header", 0, 0, 100},
      // The last block is read by the reader.
      {"reader's block", 0, 3000, 5000},
      // The demultiplexer reads the block in which the data ends, since the
      // packet's length lies in it; the reader the next one, into which the
      // packet runs on.
      {"both, cut at 4k", 2032, 2029, 4001},
      {"both, cut at 4k + 1", 2032, 2030, 4001},
      {"both, cut at 4k + 2", 2032, 2031, 4002},
      {"both, cut at 4k + 3", 2032, 2032, 4003},
      {"both, cut at the block's end", 2032, 2045, 4001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes lead = c.lead ? Packet(0xBE, {}, Bytes(c.lead - 6, 0xFF)) : Bytes{};
    // No start code prefix at the end of what is kept: the end codes after
    // it would complete one.
    Bytes payload = Filler(c.kept, 100);
    for (uint8_t& byte : payload) byte |= 0x80;
    Bytes packet = VideoPacket(Join({payload, Bytes(c.length - c.kept, 0)}));
    size_t header = c.kept ? 7 : 5;  // start code, length, 0x0F
    Bytes stream =
        Join({Mpeg1Pack(), lead, Bytes(packet.begin(), packet.begin() + header + c.kept)});
    ExpectDelivers(stream, payload);
  }
}

Bytes RandomSystemStream(std::mt19937& rng, Bytes* video) {
  auto below = [&rng](uint32_t bound) { return rng() % bound; };
  bool mpeg2 = below(2) == 1;
  std::vector<const HeaderForm*> forms;
  for (const HeaderForm& form : HeaderForms())
    if (form.mpeg2 == mpeg2) forms.push_back(&form);
  auto pack = [&] { return mpeg2 ? Mpeg2Pack(static_cast<uint8_t>(below(8))) : Mpeg1Pack(); };

  Bytes stream = pack();
  int items = 1 + static_cast<int>(below(30));
  for (int i = 0; i < items; ++i) {
    uint32_t seed = rng();
    switch (below(9)) {
      case 0:
        stream = Join({stream, pack()});
        break;
      case 1:
        stream = Join({stream, SystemHeader()});
        break;
      case 2: {
        // Any stream but 0xE0, the system header's code included.
        uint32_t id = 0xBB + below(0x45);
        if (id == 0xE0) id = 0xE1;
        stream = Join({stream, Packet(static_cast<uint8_t>(id), {}, Filler(below(3000), seed))});
        break;
      }
      case 3:
        stream = Join({stream, StartCode(0xB7)});
        break;
      case 4: {
        uint32_t code = below(0xB8);  // the video start codes but 0xB7
        if (code == 0xB7) code = 0xB8;
        stream = Join({stream, StartCode(static_cast<uint8_t>(code)), Filler(8, seed)});
        break;
      }
      case 5:
        stream = Join({stream, Bytes(below(6), 0xFF)});
        break;
      default: {
        const Bytes& header = forms[below(static_cast<uint32_t>(forms.size()))]->header;
        Bytes payload = Filler(below(5) == 0 ? below(6) : below(2500), seed);
        stream = Join({stream, Packet(0xE0, header, payload)});
        *video = Join({*video, payload});
      }
    }
  }
  if (below(2) == 0) stream = Join({stream, EndCode()});
  return stream;
}

TEST(DemuxProperty, RandomSystemStreamsGiveTheirVideoPayloadsJoined) {
  std::mt19937 rng(5150);
  for (int trial = 0; trial < 300; ++trial) {
    Bytes video;
    Bytes stream = RandomSystemStream(rng, &video);
    SystemPass pass(stream, false);
    ASSERT_EQ(DemuxActive, 1);
    ASSERT_EQ(CompareMixedReads(video, video.size() + 64, rng()), "") << "trial " << trial;
  }
}

}  // namespace
