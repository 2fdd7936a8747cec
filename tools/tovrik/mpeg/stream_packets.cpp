#include "stream_packets.h"

#include <algorithm>
#include <cstring>

#include "format/mpeg_constants.h"
#include "start_codes.h"

namespace {

constexpr size_t kPacketBytes = kTransportPacketBytes;
constexpr size_t kTimeCodedBytes = kTimeCodedPacketBytes;
constexpr size_t kCodeBytes = kTimeCodeBytes;
// Transport stream types of video the plug-in does not decode.
constexpr uint8_t kMpeg4VideoType = 0x10;
constexpr uint8_t kH264VideoType = 0x1B;
constexpr uint8_t kHevcVideoType = 0x24;

// Where the payload of a PES packet of stream 0xE0 starts, given the offset
// just past its length field, in either the MPEG-1 or the MPEG-2 form.
size_t PayloadStart(const uint8_t* data, size_t end, size_t p) {
  if (p < end && (data[p] & 0xC0) == 0x80) return p + 3 < end ? p + 3 + data[p + 2] : end;
  for (int stuffing = 0; p < end && data[p] == 0xFF && stuffing < 16; ++stuffing) ++p;
  if (p < end && (data[p] & 0xC0) == 0x40) p += 2;  // STD buffer
  if (p >= end) return end;
  if ((data[p] & 0xF0) == 0x20) return p + 5;   // PTS
  if ((data[p] & 0xF0) == 0x30) return p + 10;  // PTS and DTS
  if (data[p] == 0x0F) return p + 1;
  return p;
}

// A 33-bit time stamp in the five-byte form of PES headers and MPEG-1 packs.
int64_t TimeStampAt(const uint8_t* p) {
  return int64_t{(p[0] >> 1) & 7} << 30 | int64_t{p[1]} << 22 | int64_t{p[2] >> 1} << 15 |
         int64_t{p[3]} << 7 | p[4] >> 1;
}

// The PTS of a PES packet of stream 0xE0 whose length field ends at `p`, or -1.
int64_t PacketPts(const uint8_t* data, size_t end, size_t p) {
  if (p < end && (data[p] & 0xC0) == 0x80) {
    return p + 8 <= end && (data[p + 1] & 0x80) ? TimeStampAt(data + p + 3) : -1;
  }
  for (int stuffing = 0; p < end && data[p] == 0xFF && stuffing < 16; ++stuffing) ++p;
  if (p < end && (data[p] & 0xC0) == 0x40) p += 2;
  if (p + 5 <= end && (data[p] & 0xE0) == 0x20) return TimeStampAt(data + p);
  return -1;
}

void TakeStamp(int64_t pts, int64_t* least, int64_t* most) {
  if (*least < 0 || pts < *least) *least = pts;
  if (pts > *most) *most = pts;
}

// Hands `visit` each packet of stream 0xE0 in a stretch of a system or
// program stream, from its first start code on: the offset just past the
// packet's length field and where the packet ends; `visit` returns false to
// stop. Packs and the other streams' packets are passed over by their
// lengths. With `to_end_code` the walk ends at a system end code, as a
// demultiplexer's does; without, it goes on into a stream joined after it.
template <typename Visit>
void WalkVideoPackets(const uint8_t* data, size_t size, bool to_end_code, Visit visit) {
  size_t i = NextStartCode(data, size, 0);
  while (i < size) {
    const uint32_t code = StartCodeAt(data, i);
    if (code == kSystemEndCode && to_end_code) break;
    if (code == kPackStartCode) {
      size_t length = 4;
      if (i + 4 < size && (data[i + 4] & 0xC0) == 0x40) {
        length = i + 13 < size ? 14 + (data[i + 13] & 7) : size - i;
      } else if (i + 4 < size && (data[i + 4] & 0xF0) == 0x20) {
        length = 12;
      }
      i = NextStartCode(data, size, i + length);
      continue;
    }
    if (code < kSystemHeaderCode || i + 6 > size) {
      i = NextStartCode(data, size, i + 4);
      continue;
    }
    const size_t end = std::min(size, i + 6 + (size_t{data[i + 4]} << 8 | data[i + 5]));
    if (code == kVideoPacketCode && !visit(i + 6, end)) return;
    i = NextStartCode(data, size, end);
  }
}

// Transport packets in a row at `at`, every `packet` bytes, up to `most`.
int SyncsInRow(const uint8_t* data, size_t size, size_t at, size_t packet, int most) {
  int seen = 0;
  for (; at < size && seen < most && data[at] == kTransportSyncByte; at += packet) ++seen;
  return seen;
}

// Transport packets of the data: 188 bytes, or 192 with a 4-byte time code
// before each.
struct TransportPackets {
  size_t size;
  size_t first;
};

TransportPackets TransportLayout(const uint8_t* data, size_t size) {
  if (size > kCodeBytes && data[0] != kTransportSyncByte &&
      data[kCodeBytes] == kTransportSyncByte) {
    return {kTimeCodedBytes, kCodeBytes};
  }
  return {kPacketBytes, 0};
}

// The payload of one 188-byte packet, or null (no payload, a damaged one).
const uint8_t* PacketPayload(const uint8_t* packet, size_t* length) {
  if (packet[0] != kTransportSyncByte || (packet[1] & 0x80)) return nullptr;
  const int adaptation = (packet[3] >> 4) & 3;
  size_t offset = 4;
  if (adaptation & 2) offset += 1 + packet[4];
  if (!(adaptation & 1) || offset >= kPacketBytes) return nullptr;
  *length = kPacketBytes - offset;
  return packet + offset;
}

int PacketPid(const uint8_t* packet) { return ((packet[1] & 0x1F) << 8) | packet[2]; }
bool StartsUnit(const uint8_t* packet) { return (packet[1] & 0x40) != 0; }

// A payload that starts a PES packet of a video stream (00 00 01 E0 to EF)
// and holds at least `least` bytes.
bool StartsVideoPes(const uint8_t* payload, size_t length, size_t least) {
  return length >= least && payload[0] == 0 && payload[1] == 0 && payload[2] == 1 &&
         (payload[3] & 0xF0) == (kVideoPacketCode & 0xFF);
}

// Hands `visit` each packet with a payload of a stretch of a transport
// stream that starts at a packet (with its time code, for 192-byte ones):
// the packet, its payload and the payload's length; `visit` returns false
// to stop.
template <typename Visit>
void WalkTransportPackets(const uint8_t* data, size_t size, Visit visit) {
  const TransportPackets layout = TransportLayout(data, size);
  for (size_t at = layout.first; at + kPacketBytes <= size; at += layout.size) {
    size_t length = 0;
    const uint8_t* payload = PacketPayload(data + at, &length);
    if (payload && !visit(data + at, payload, length)) return;
  }
}

}  // namespace

namespace {

// The video of JoinVideoPackets, handed to `put` piece by piece.
template <typename Put>
void PutVideoPackets(const uint8_t* data, size_t size, Put put) {
  WalkVideoPackets(data, size, true, [&](size_t header, size_t end) {
    const size_t start = PayloadStart(data, end, header);
    if (start < end) put(data + start, end - start);
    return true;
  });
}

// The video of JoinTransportVideo, handed to `put` piece by piece.
template <typename Put>
void PutTransportVideo(const uint8_t* data, size_t size, Put put) {
  int video_pid = -1;
  bool in_packet = false;
  WalkTransportPackets(data, size,
                       [&](const uint8_t* packet, const uint8_t* payload, size_t length) {
                         const int pid = PacketPid(packet);
                         if (StartsUnit(packet) && StartsVideoPes(payload, length, 9) &&
                             (video_pid < 0 || pid == video_pid)) {
                           video_pid = pid;
                           const size_t header = 9 + size_t{payload[8]};
                           in_packet = header <= length;
                           if (!in_packet) return true;
                           payload += header;
                           length -= header;
                         }
                         if (pid == video_pid && in_packet) put(payload, length);
                         return true;
                       });
}

}  // namespace

std::vector<uint8_t> JoinVideoPackets(const uint8_t* data, size_t size) {
  std::vector<uint8_t> video;
  video.reserve(size);  // never more than the packets; growing would touch twice the memory
  PutVideoPackets(data, size, [&video](const uint8_t* piece, size_t length) {
    video.insert(video.end(), piece, piece + length);
  });
  return video;
}

size_t JoinVideoPackets(const uint8_t* data, size_t size, uint8_t* video) {
  size_t joined = 0;
  PutVideoPackets(data, size, [&](const uint8_t* piece, size_t length) {
    std::memmove(video + joined, piece, length);
    joined += length;
  });
  return joined;
}

size_t VideoPacketBytes(const uint8_t* data, size_t size) {
  size_t joined = 0;
  PutVideoPackets(data, size, [&joined](const uint8_t*, size_t length) { joined += length; });
  return joined;
}

void VideoPtsRange(const uint8_t* data, size_t size, bool first_only, int64_t* least,
                   int64_t* most) {
  WalkVideoPackets(data, size, false, [&](size_t header, size_t end) {
    const int64_t pts = PacketPts(data, end, header);
    if (pts < 0) return true;
    TakeStamp(pts, least, most);
    return !first_only;
  });
}

size_t TransportStart(const uint8_t* data, size_t size) {
  for (size_t packet : {kPacketBytes, kTimeCodedBytes}) {
    const size_t sync = packet == kTimeCodedBytes ? kCodeBytes : 0;
    const int seen = SyncsInRow(data, size, sync, packet, kTransportSyncRun);
    if (seen >= 3 || (seen > 0 && sync + seen * packet >= size)) return 0;
  }
  for (size_t at = 1; at < kTimeCodedBytes && at < size; ++at) {
    if (SyncsInRow(data, size, at, kPacketBytes, kTransportSyncRun) == kTransportSyncRun) return at;
    // A 192-byte packet cut inside its time code starts at the next one.
    if (SyncsInRow(data, size, at, kTimeCodedBytes, kTransportSyncRun) == kTransportSyncRun) {
      return at >= kCodeBytes ? at - kCodeBytes : at + kPacketBytes;
    }
  }
  return size;
}

bool LooksLikeTransportStream(const uint8_t* data, size_t size) {
  return TransportStart(data, size) < size;
}

size_t FirstTransportPacket(const uint8_t* data, size_t size) {
  for (size_t at = 0; at + 2 * kTimeCodedBytes < size; ++at) {
    if (data[at] != kTransportSyncByte) continue;
    if (data[at + kPacketBytes] == kTransportSyncByte &&
        data[at + 2 * kPacketBytes] == kTransportSyncByte) {
      return at;
    }
    if (at >= kCodeBytes && data[at + kTimeCodedBytes] == kTransportSyncByte &&
        data[at + 2 * kTimeCodedBytes] == kTransportSyncByte) {
      return at - kCodeBytes;
    }
  }
  return size;
}

std::vector<uint8_t> JoinTransportVideo(const uint8_t* data, size_t size) {
  std::vector<uint8_t> video;
  video.reserve(size);  // as JoinVideoPackets does
  PutTransportVideo(data, size, [&video](const uint8_t* piece, size_t length) {
    video.insert(video.end(), piece, piece + length);
  });
  return video;
}

size_t JoinTransportVideo(const uint8_t* data, size_t size, uint8_t* video) {
  size_t joined = 0;
  PutTransportVideo(data, size, [&](const uint8_t* piece, size_t length) {
    std::memmove(video + joined, piece, length);
    joined += length;
  });
  return joined;
}

size_t TransportVideoBytes(const uint8_t* data, size_t size) {
  size_t joined = 0;
  PutTransportVideo(data, size, [&joined](const uint8_t*, size_t length) { joined += length; });
  return joined;
}

size_t TransportSequenceStart(const uint8_t* data, size_t size) {
  const size_t start = FirstTransportPacket(data, size);
  if (start >= size) return size;
  const TransportPackets layout = TransportLayout(data + start, size - start);
  size_t found = size;
  WalkTransportPackets(data + start, size - start,
                       [&](const uint8_t* packet, const uint8_t* payload, size_t length) {
                         if (!StartsUnit(packet) || !StartsVideoPes(payload, length, 9))
                           return true;
                         const size_t header = 9 + size_t{payload[8]};
                         if (FindStartCode(payload, length, header, kSequenceHeaderCode) >= length)
                           return true;
                         found = static_cast<size_t>(packet - data) - layout.first;
                         return false;
                       });
  return found;
}

void TransportPtsRange(const uint8_t* data, size_t size, bool first_only, int64_t* least,
                       int64_t* most) {
  const size_t start = FirstTransportPacket(data, size);
  if (start >= size) return;
  int video_pid = -1;
  WalkTransportPackets(data + start, size - start,
                       [&](const uint8_t* packet, const uint8_t* payload, size_t length) {
                         const int pid = PacketPid(packet);
                         if (!StartsUnit(packet) || !StartsVideoPes(payload, length, 14) ||
                             (video_pid >= 0 && pid != video_pid)) {
                           return true;
                         }
                         video_pid = pid;
                         if (!(payload[7] & 0x80)) return true;
                         TakeStamp(TimeStampAt(payload + 9), least, most);
                         return !first_only;
                       });
}

const char* UnsupportedTransportVideo(const uint8_t* data, size_t size) {
  const size_t start = TransportStart(data, size);
  if (start >= size) return nullptr;
  int map_pid = -1;
  const char* unsupported = nullptr;
  WalkTransportPackets(
      data + start, size - start,
      [&](const uint8_t* packet, const uint8_t* payload, size_t length) {
        if (!StartsUnit(packet) || length < 1 + size_t{payload[0]} + 12) return true;
        const int pid = PacketPid(packet);
        // A section after its pointer field: table id, length, and the table.
        const uint8_t* table = payload + 1 + payload[0];
        const size_t room = length - 1 - payload[0];
        const size_t section = std::min<size_t>(room, 3 + (((table[1] & 0x0F) << 8) | table[2]));
        if (section < 16) return true;  // shorter than any table with an entry and its CRC
        if (pid == kAssociationPid && map_pid < 0 && table[0] == kAssociationTableId) {
          // The first program other than 0 (which names the network table).
          for (size_t i = 8; i + 4 <= section - 4; i += 4) {
            if (((table[i] << 8) | table[i + 1]) == 0) continue;
            map_pid = ((table[i + 2] & 0x1F) << 8) | table[i + 3];
            break;
          }
          return true;
        }
        if (pid != map_pid || table[0] != kMapTableId) return true;
        size_t i = 12 + (((table[10] & 0x0F) << 8) | table[11]);
        for (; i + 5 <= section - 4; i += 5 + (((table[i + 3] & 0x0F) << 8) | table[i + 4])) {
          switch (table[i]) {
            case kMpeg1VideoType:
            case kMpeg2VideoType:
              return false;
            case kH264VideoType:
              unsupported = "H.264";
              return false;
            case kHevcVideoType:
              unsupported = "HEVC";
              return false;
            case kMpeg4VideoType:
              unsupported = "MPEG-4";
              return false;
          }
        }
        return false;
      });
  return unsupported;
}
