// The transport-stream demultiplexer: finds the next payload of the video PID
// in an MPEG-2 transport stream (188-byte packets, or 192-byte packets with a
// four-byte time code in front), for the bit reader.
#pragma once

#include <cstdint>

#include "format/mpeg_constants.h"

// A file cut inside its first packet is searched this far for the sync run.
constexpr uint32_t kTransportSearchBytes = 4 * kTimeCodedPacketBytes;

// Where a transport stream's first whole packet begins and how it is laid out.
struct TransportLayout {
  uint32_t start;
  int32_t time_code_bytes;  // 0, or 4 in the time-code-prefixed form
};

// The demultiplexer's state for one pass, zeroed with the reader's record;
// PID 0 (the association table's own) stands for "not known yet".
struct TransportState {
  int32_t time_code_bytes;
  int32_t map_pid;    // the first program's map table
  int32_t video_pid;  // MPEG-1 or MPEG-2 video
  int32_t continuity;
  int32_t has_continuity;
  // Where the last video packet's payload lies in the data, and its length:
  // a packet with the same counter is the same packet sent twice only when
  // its payload is the same bytes. Another stream joined on after a cut
  // starts its video at any counter.
  uint32_t payload_offset;
  int32_t payload_bytes;
  // After a gap in the video PID's packets, or before its first payload
  // unit: its payload is dropped until a packet starts a unit again.
  int32_t awaiting_unit_start;
  // Until the first sequence header the video holds nothing a decoder can
  // start from (a recording cut inside a group of pictures): its payload is
  // dropped up to the first sequence header code that lies whole in a packet.
  int32_t awaiting_sequence_header;
  // No video to deliver: the data ended, or the program holds no MPEG-1 or
  // MPEG-2 video.
  int32_t finished;
};

// True when the data is a transport stream: sync bytes at 0 every 188 bytes
// or at 4 every 192 bytes. The searching form also looks for the run at the
// first kTransportSearchBytes offsets, for a file cut inside its first packet,
// unless the data begins with a start code that opens another kind of stream.
bool FindTransportLayout(const uint8_t* data, uint32_t size, bool search, TransportLayout* layout);

// Readies the reader's record for a pass over a transport stream.
void TransportBegin(const TransportLayout& layout);

// Leaves the reader's read_pos on the next payload byte of the video PID and
// packet_end just past that packet; after the data, or when there is no
// MPEG video, it fills the buffer with sequence end codes instead. Called by
// the bit reader only, when read_pos has reached packet_end.
void NextTransportPayload();
