#include "stream/demux.h"

#include <cstdint>
#include <cstring>

#include "format/mpeg_constants.h"
#include "stream/bit_reader.h"

namespace {

uint32_t NextStartCode() {
  uint32_t code = ReadBE32();
  while ((code >> 8) != kStartCodePrefix) code = (code << 8) | ReadByte();
  return code;
}

// The lenient reading of the MPEG-1 header rules: bytes that cannot start a
// field are passed over by a fixed count rather than rejected.
void SkipMpeg1PacketHeader(uint32_t c) {
  while (c == 0xFF) c = ReadPacketByte();  // stuffing_byte, any number
  if (c >= 0x40) {                         // STD_buffer_scale and STD_buffer_size
    if (c >= 0x80) SkipBytes(8);
    SkipBytes(1);
    c = ReadPacketByte();
  }
  if (c >= 0x30) {  // PTS and DTS
    if (c >= 0x40) SkipBytes(8);
    SkipBytes(9);
  } else if (c >= 0x20) {  // PTS
    SkipBytes(4);
  } else if (c != 0x0F) {  // 0x0F: no time stamps
    SkipBytes(8);
  }
}

void ReadVideoPacketHeader() {
  uint32_t packet_length = ReadBE16();
  BitReader* reader = CurrentReader;
  int32_t packet_end = reader->read_pos + static_cast<int32_t>(packet_length);
  // A packet that the end of the data cuts short ends with the data.
  reader->packet_end = packet_end < reader->data_end ? packet_end : reader->data_end;
  SkipPesHeaderFields();
}

}  // namespace

void SkipBytes(uint32_t count) { CurrentReader->read_pos += static_cast<int32_t>(count); }

void FillWithSequenceEnds() {
  BitReader* reader = CurrentReader;
  for (int32_t pos = 0; pos < kReaderBlockSize; pos += 4) {
    std::memcpy(reader->buffer + pos, kSequenceEndBytes.data(), 4);
  }
  reader->read_pos = 0;
  reader->packet_end = kReaderBlockSize;
  reader->data_end = kNoDataEnd;
}

void SkipPesHeaderFields() {
  uint32_t c = ReadPacketByte();
  if ((c & 0xC0) == 0x80) {       // MPEG-2 PES header
    SkipBytes(1);                 // PTS_DTS_flags and the other flags
    SkipBytes(ReadPacketByte());  // PES_header_data_length
    return;
  }
  SkipMpeg1PacketHeader(c);
}

void NextVideoPacket() {
  for (;;) {
    uint32_t code = NextStartCode();
    if (code == kSystemEndCode) {
      FillWithSequenceEnds();
      return;
    }
    if (code == kPackStartCode) {
      // The rest of an MPEG-1 pack header; an MPEG-2 pack header's last two
      // bytes and its stuffing are passed over by the next search.
      SkipBytes(8);
    } else if (code == kVideoPacketCode) {
      ReadVideoPacketHeader();
      return;
    } else if (code >= kSystemHeaderCode) {
      SkipBytes(ReadBE16());  // header_length or PES_packet_length
    } else if (code != kSequenceEndCode) {
      // A video start code has no place between packets.
      SkipBytes(8);
    }
  }
}
