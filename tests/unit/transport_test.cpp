// The transport-stream demultiplexer on packets built by hand: what the
// reader delivers is the video PID's payload and nothing else.
#include "stream/transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream/bit_reader.h"
#include "stream/mem_stream.h"
#include "transport_packets.h"

namespace {

using namespace transport_packets;

// Payload bytes that tell where they came from.
Bytes Video(uint8_t mark, size_t size = 100) {
  Bytes bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(mark + i % 7);
  return bytes;
}

const Bytes kSequenceEnd = {0x00, 0x00, 0x01, 0xB7};
const Bytes kSequenceHeaderCode = {0x00, 0x00, 0x01, 0xB3};

// The first video payload of a stream: the joined video begins at a sequence
// header.
Bytes Opening() { return Join({kSequenceHeaderCode, Video(1)}); }

// What one pass over the data delivers: `count` bytes, then whether a start
// code search meets a sequence end code straight after them.
struct Delivered {
  int32_t kind = 0;
  Bytes bytes;
  bool ends = false;
};

// through_cache: the bytes are read as the slice decoder reads codes, with
// the window in a BitCache.
Delivered Deliver(const Bytes& data, size_t count, bool search = true, bool through_cache = false) {
  MemStreamSource source;
  MemStreamReset(data.data(), static_cast<uint32_t>(data.size()), &source);
  int32_t handle = MemStreamOpen(&source);
  ReaderBegin(handle);
  ProbeStreamKind(search);
  Delivered delivered;
  delivered.kind = DemuxActive;
  delivered.bytes.resize(count);
  if (through_cache) {
    BitCache cache = LoadBitCache();
    for (uint8_t& byte : delivered.bytes) {
      CacheRefill(&cache);
      byte = static_cast<uint8_t>(CacheReadBits(&cache, 8));
    }
    StoreBitCache(cache);
  } else {
    for (uint8_t& byte : delivered.bytes) byte = static_cast<uint8_t>(ReadBits(8));
  }
  AlignToStartCode();
  delivered.ends = ReadBits32() == 0x000001B7;
  MemStreamClose(handle);
  DemuxActive = 0;
  return delivered;
}

void ExpectDelivers(const Bytes& data, const Bytes& video, int32_t kind = kDemuxTransport) {
  for (bool through_cache : {false, true}) {
    Delivered got = Deliver(data, video.size(), true, through_cache);
    EXPECT_EQ(got.kind, kind);
    EXPECT_EQ(got.bytes, video);
    EXPECT_TRUE(got.ends);
  }
}

// Tables, then a unit of video in three packets with audio between, and
// packets that carry nothing for the video.
Bytes TypicalStream() {
  return Join({
      AssociationTable(),
      MapTable({{0x02, kVideoPid}, {0x03, kAudioPid}}),
      Packet({kVideoPid, true, 0, false, {0x10, 0, 0, 0, 0, 0, 0}},
             Join({VideoPesStart(), Opening()})),
      Packet({kAudioPid, true, 0}, Video(0xA0)),
      Packet({kVideoPid, false, 0, false, {}, false}, {}),  // PCR only: no payload
      Packet({kVideoPid, false, 1}, Video(2, 184)),
      Packet({kVideoPid, false, 1}, Video(2, 184)),      // sent twice
      Packet({kVideoPid, false, 2, true}, Video(0xEE)),  // transport error
      Packet({kVideoPid, false, 2}, Video(3, 50)),
  });
}

const Bytes kTypicalVideo = Join({Opening(), Video(2, 184), Video(3, 50)});

TEST(TransportTest, DeliversTheVideoPidsPayloadInEitherPacketForm) {
  ExpectDelivers(TypicalStream(), kTypicalVideo);
  ExpectDelivers(TimeCoded(TypicalStream()), kTypicalVideo);
  // The MPEG-1 form of the PES header, too.
  Bytes mpeg1 = Join(
      {AssociationTable(), MapTable({{0x01, kVideoPid}}),
       Packet({kVideoPid, true, 0}, Join({Mpeg1VideoPesStart(), kSequenceHeaderCode, Video(4)}))});
  ExpectDelivers(mpeg1, Join({kSequenceHeaderCode, Video(4)}));
}

TEST(TransportTest, AGapDropsTheVideoUntilTheNextUnitStart) {
  Bytes data = Join({
      AssociationTable(),
      MapTable({{0x02, kVideoPid}}),
      Packet({kVideoPid, true, 5}, Join({VideoPesStart(), Opening()})),
      Packet({kVideoPid, false, 6}, Video(2, 184)),
      // 7 lost
      Packet({kVideoPid, false, 8}, Video(0xE0, 184)),
      Packet({kVideoPid, true, 9}, Join({VideoPesStart(), Video(3)})),
  });
  ExpectDelivers(data, Join({Opening(), Video(2, 184), Video(3)}));
}

TEST(TransportTest, LostSyncDropsTheVideoUntilTheNextUnitStart) {
  Bytes data = Join({
      AssociationTable(),
      MapTable({{0x02, kVideoPid}}),
      Packet({kVideoPid, true, 0}, Join({VideoPesStart(), Opening()})),
      Packet({kAudioPid, true, 0}, Video(0xA0)),
      Packet({kAudioPid, false, 1}, Video(0xA0)),
      {0x12, 0x34, 0x56},  // bytes that belong to no packet
      Packet({kVideoPid, false, 1}, Video(0xE0, 184)),
      Packet({kVideoPid, true, 2}, Join({VideoPesStart(), Video(3)})),
  });
  ExpectDelivers(data, Join({Opening(), Video(3)}));
}

// Another stream joined on after a cut starts its video PID's counter
// anywhere, also at the counter of the cut stream's last packet: only a
// packet of the same bytes is one sent twice.
TEST(TransportTest, ASameCounterWithOtherBytesIsAGapNotARepeat) {
  Bytes data = Join({
      AssociationTable(), MapTable({{0x02, kVideoPid}}),
      Packet({kVideoPid, true, 0}, Join({VideoPesStart(), Opening()})),
      Packet({kVideoPid, false, 1}, Video(2, 184)),
      Packet({kVideoPid, false, 1}, Video(2, 184)),  // sent twice
      AssociationTable(), MapTable({{0x02, kVideoPid}}),
      Packet({kVideoPid, true, 1}, Join({VideoPesStart(), Video(3)})),
      Packet({kVideoPid, false, 2}, Video(4)),
      Packet({kVideoPid, false, 2}, Video(5)),  // not the unit's start: dropped
  });
  ExpectDelivers(data, Join({Opening(), Video(2, 184), Video(3), Video(4)}));
}

TEST(TransportTest, WithoutTablesTheFirstVideoPesPidIsTheVideo) {
  // A file that begins in the middle of a packet and holds no tables.
  Bytes packets = Join({
      Packet({kVideoPid, false, 3}, Video(0xE0, 184)),  // the rest of a unit: dropped
      Packet({kAudioPid, true, 0}, Join({{0x00, 0x00, 0x01, 0xC0, 0x00, 0x00}, Video(0xA0)})),
      Packet({0x44, true, 4}, Join({VideoPesStart(), Opening()})),
      Packet({kVideoPid, true, 4}, Join({VideoPesStart(), Video(0xB0)})),
      Packet({0x44, false, 5}, Video(2)),
  });
  Bytes cut = Join({Bytes(packets.begin() + 77, packets.begin() + 188), packets});
  ExpectDelivers(cut, Join({Opening(), Video(2)}));
  // The search is the searching form's alone.
  Delivered plain = Deliver(cut, 4, false);
  EXPECT_EQ(plain.kind, 0);
}

TEST(TransportTest, NoMpegVideoInTheMapDeliversOnlySequenceEnds) {
  for (uint8_t stream_type : {0x1B, 0x24, 0x10, 0x03}) {
    SCOPED_TRACE(std::to_string(stream_type));
    Bytes data = Join({
        AssociationTable(),
        MapTable({{stream_type, kVideoPid}}),
        Packet({kVideoPid, true, 0}, Join({VideoPesStart(), Opening()})),
    });
    ExpectDelivers(data, kSequenceEnd);
  }
}

TEST(TransportTest, APacketCutByTheEndOfTheDataEndsWithTheData) {
  Bytes data = TypicalStream();
  data.resize(data.size() - 188 + 4 + 1 + 133 + 20);  // 20 bytes of the last payload
  Bytes last = Video(3, 50);
  last.resize(20);
  ExpectDelivers(data, Join({Opening(), Video(2, 184), last}));
}

TEST(TransportTest, RecognisedByItsSyncRun) {
  struct Case {
    const char* name;
    Bytes data;
    bool search;
    bool transport;
  };
  Bytes stream = TypicalStream();
  Bytes broken = stream;
  broken[3 * 188] = 0x48;
  const Case cases[] = {
      {"188-byte packets", stream, false, true},
      {"192-byte packets", TimeCoded(stream), false, true},
      {"two packets only", Bytes(stream.begin(), stream.begin() + 2 * 188), false, true},
      {"a sync byte missing", broken, false, false},
      {"cut inside the first packet", Bytes(stream.begin() + 77, stream.end()), false, false},
      {"cut inside the first packet, searched", Bytes(stream.begin() + 77, stream.end()), true,
       true},
      {"cut inside a time code, searched", Bytes(stream.begin() + 2, stream.end()), true, true},
      {"a start code in front, searched",
       Join({{0x00, 0x00, 0x01, 0xB3}, Bytes(stream.begin() + 4, stream.end())}), true, false},
  };
  for (const Case& c : cases) {
    TransportLayout layout;
    EXPECT_EQ(FindTransportLayout(c.data.data(), static_cast<uint32_t>(c.data.size()), c.search,
                                  &layout),
              c.transport)
        << c.name;
  }
  Bytes coded = TimeCoded(stream);
  Bytes cut(coded.begin() + 2, coded.end());
  TransportLayout layout;
  ASSERT_TRUE(FindTransportLayout(cut.data(), static_cast<uint32_t>(cut.size()), true, &layout));
  EXPECT_EQ(layout.start, 190u);
  EXPECT_EQ(layout.time_code_bytes, 4);
}

}  // namespace
