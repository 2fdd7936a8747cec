// Transport-stream packets built by hand for the demultiplexer and
// recognition tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace transport_packets {

using Bytes = std::vector<uint8_t>;

constexpr int kVideoPid = 0x100;
constexpr int kAudioPid = 0x101;
constexpr int kMapPid = 0x1000;

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes joined;
  for (const Bytes& part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

struct PacketFields {
  int pid = kVideoPid;
  bool unit_start = false;
  int continuity = 0;
  bool error = false;
  // Bytes of the adaptation field after its length byte; stuffing is added
  // to it when the payload does not fill the packet.
  Bytes adaptation = {};
  bool payload_present = true;
};

// One 188-byte packet carrying up to 184 bytes of payload.
inline Bytes Packet(const PacketFields& fields, const Bytes& payload) {
  Bytes packet = {0x47,
                  static_cast<uint8_t>((fields.error ? 0x80 : 0) | (fields.unit_start ? 0x40 : 0) |
                                       ((fields.pid >> 8) & 0x1F)),
                  static_cast<uint8_t>(fields.pid), 0};
  size_t room = 184 - payload.size();
  bool adaptation = !fields.adaptation.empty() || room > 0 || !fields.payload_present;
  packet[3] = static_cast<uint8_t>((adaptation ? 0x20 : 0) | (fields.payload_present ? 0x10 : 0) |
                                   (fields.continuity & 0x0F));
  if (adaptation) {
    size_t length = room - 1;  // the length byte itself takes one
    packet.push_back(static_cast<uint8_t>(length));
    packet.insert(packet.end(), fields.adaptation.begin(), fields.adaptation.end());
    if (length > fields.adaptation.size()) {
      if (fields.adaptation.empty()) {
        packet.push_back(0x00);  // no flags set
        --length;
      }
      packet.insert(packet.end(), length - fields.adaptation.size(), 0xFF);
    }
  }
  packet.insert(packet.end(), payload.begin(), payload.end());
  packet.resize(188, 0xFF);
  return packet;
}

// A table section after its pointer field, with a CRC that nothing checks.
inline Bytes Section(uint8_t table_id, const Bytes& body) {
  size_t length = body.size() + 4;
  return Join(
      {{0x00, table_id, static_cast<uint8_t>(0xB0 | (length >> 8)), static_cast<uint8_t>(length)},
       body,
       {0xDE, 0xAD, 0xBE, 0xEF}});
}

// The association table naming the map of program 1.
inline Bytes AssociationTable(int continuity = 0) {
  Bytes body = {0x00,
                0x01,
                0xC1,
                0x00,
                0x00,  // transport_stream_id, version, sections
                0x00,
                0x01,
                static_cast<uint8_t>(0xE0 | (kMapPid >> 8)),
                static_cast<uint8_t>(kMapPid)};
  return Packet({0, true, continuity}, Section(0x00, body));
}

struct Elementary {
  uint8_t stream_type;
  int pid;
};

// The map table of program 1 with its streams, a descriptor on each.
inline Bytes MapTable(std::initializer_list<Elementary> streams, int continuity = 0) {
  Bytes body = {0x00,
                0x01,
                0xC1,
                0x00,
                0x00,  // program_number, version, sections
                static_cast<uint8_t>(0xE0 | (kVideoPid >> 8)),
                static_cast<uint8_t>(kVideoPid),
                0xF0,
                0x00};  // PCR_PID, program_info_length 0
  for (const Elementary& stream : streams) {
    Bytes entry = {stream.stream_type,
                   static_cast<uint8_t>(0xE0 | (stream.pid >> 8)),
                   static_cast<uint8_t>(stream.pid),
                   0xF0,
                   0x03,
                   0x0A,
                   0x01,
                   0x00};
    body.insert(body.end(), entry.begin(), entry.end());
  }
  return Packet({kMapPid, true, continuity}, Section(0x02, body));
}

// The start of a video PES packet of unbounded length: MPEG-2 header with a PTS.
inline Bytes VideoPesStart() {
  return {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01};
}

// The same in the MPEG-1 form: stuffing, STD buffer, PTS.
inline Bytes Mpeg1VideoPesStart() {
  return {0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0xFF, 0x40, 0x2E, 0x21, 0x00, 0x01, 0x00, 0x01};
}

// With a four-byte time code in front of every packet.
inline Bytes TimeCoded(const Bytes& stream) {
  Bytes coded;
  for (size_t at = 0; at + 188 <= stream.size(); at += 188) {
    Bytes code = {0x00, 0x12, 0x34, static_cast<uint8_t>(at / 188)};
    coded.insert(coded.end(), code.begin(), code.end());
    coded.insert(coded.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                 stream.begin() + static_cast<std::ptrdiff_t>(at + 188));
  }
  return coded;
}

}  // namespace transport_packets
