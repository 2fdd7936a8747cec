#include "stream/transport.h"

#include <cstring>

#include "stream/bit_reader.h"
#include "stream/demux.h"
#include "stream/mem_stream.h"

namespace {

// Bytes of a section after section_length that come before its entries:
// the table's id extension, version, section numbers (5); in a map table
// also PCR_PID and program_info_length (4 more). The CRC ends the section.
constexpr int32_t kAssociationHeadBytes = 5;
constexpr int32_t kMapHeadBytes = 9;
constexpr int32_t kCrcBytes = 4;

// Whether a sync byte sits at `first` and every `stride` bytes after it, for
// the whole run or as far as the data goes.
bool SyncRunAt(const uint8_t* data, uint32_t size, uint32_t first, uint32_t stride) {
  if (first >= size) return false;
  for (int32_t k = 0; k < kTransportSyncRun; ++k) {
    uint64_t pos = first + uint64_t{stride} * static_cast<uint32_t>(k);
    if (pos >= size) return true;
    if (data[pos] != kTransportSyncByte) return false;
  }
  return true;
}

// The sync byte at `sync` names a packet that begins time_code_bytes before
// it; a packet whose time code the cut took begins one packet later.
bool LayoutAt(const uint8_t* data, uint32_t size, uint32_t sync, int32_t time_code_bytes,
              TransportLayout* layout) {
  uint32_t stride = kTransportPacketBytes + static_cast<uint32_t>(time_code_bytes);
  if (!SyncRunAt(data, size, sync, stride)) return false;
  uint32_t prefix = static_cast<uint32_t>(time_code_bytes);
  layout->start = sync >= prefix ? sync - prefix : sync + stride - prefix;
  layout->time_code_bytes = time_code_bytes;
  return layout->start < size;
}

bool PastData(const BitReader* reader) { return reader->read_pos > reader->data_end; }

void SkipToPacketEnd() { CurrentReader->read_pos = CurrentReader->packet_end; }

// Bytes left in the packet; negative when a length pointed past its end.
int32_t BytesLeftInPacket() { return CurrentReader->packet_end - CurrentReader->read_pos; }

// Where the byte at read_pos lies in the data. Blocks are read whole from the
// first packet on, so the block in the buffer ends where the stream stands,
// short only when it brought the end of the data.
uint32_t DataOffsetOfReadPos(const BitReader* reader) {
  int32_t position = MemStreamSeek(reader->handle, 0, MEMSTREAM_SEEK_CUR);
  int32_t block_bytes = reader->data_end == kNoDataEnd ? kReaderBlockSize : reader->data_end;
  return static_cast<uint32_t>(position - block_bytes + reader->read_pos);
}

// The video packet at read_pos carries the same payload bytes as the last.
bool RepeatsLastPayload(const TransportState& state, uint32_t offset, int32_t bytes) {
  uint32_t size = 0;
  const uint8_t* data = MemStreamData(CurrentReader->handle, &size);
  uint32_t length = static_cast<uint32_t>(bytes);
  return data && bytes == state.payload_bytes && offset <= size && length <= size - offset &&
         state.payload_offset <= size - length &&
         std::memcmp(data + offset, data + state.payload_offset, length) == 0;
}

// Where the video begins: at once, or at the first sequence header code in
// the payload from read_pos on, where read_pos is left. False, with read_pos
// where it was, when the payload holds none.
bool VideoBeginsHere(TransportState* state) {
  if (!state->awaiting_sequence_header) return true;
  uint32_t size = 0;
  const uint8_t* data = MemStreamData(CurrentReader->handle, &size);
  uint32_t offset = DataOffsetOfReadPos(CurrentReader);
  if (!data || offset >= size) return false;
  uint32_t left = size - offset;
  uint32_t bytes = static_cast<uint32_t>(BytesLeftInPacket());
  uint32_t end = offset + (bytes < left ? bytes : left);
  for (uint32_t at = offset; at + 4 <= end; ++at) {
    if (data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1 &&
        data[at + 3] == (kSequenceHeaderCode & 0xFF)) {
      SkipBytes(at - offset);
      state->awaiting_sequence_header = 0;
      return true;
    }
  }
  return false;
}

// A section that starts in this packet: passes over its pointer field and
// answers section_length, or -1 when the table is not the one wanted.
int32_t OpenSection(uint32_t table_id) {
  SkipBytes(ReadPacketByte());  // pointer_field
  if (BytesLeftInPacket() < 3 || ReadPacketByte() != table_id) return -1;
  return static_cast<int32_t>(ReadPacketBE16() & 0x0FFF);
}

// The association table gives the first program's map PID.
void ReadAssociationTable(TransportState* state) {
  int32_t length = OpenSection(kAssociationTableId);
  if (length < 0) return;
  SkipBytes(kAssociationHeadBytes);
  int32_t left = length - kAssociationHeadBytes - kCrcBytes;
  if (left > BytesLeftInPacket()) left = BytesLeftInPacket();
  for (; left >= 4; left -= 4) {
    uint32_t program = ReadPacketBE16();
    int32_t pid = static_cast<int32_t>(ReadPacketBE16() & 0x1FFF);
    if (program != 0 && pid != kAssociationPid) {  // program 0 names the network PID
      state->map_pid = pid;
      return;
    }
  }
}

// The map table gives the first MPEG-1 or MPEG-2 video PID. A whole table
// with none (H.264, HEVC or MPEG-4 video, or audio alone) leaves nothing to
// show; one that runs on into a later packet is looked at again when it
// comes round.
void ReadMapTable(TransportState* state) {
  int32_t length = OpenSection(kMapTableId);
  if (length < 0) return;
  SkipBytes(kMapHeadBytes - 2);
  int32_t info_length = static_cast<int32_t>(ReadPacketBE16() & 0x0FFF);
  SkipBytes(static_cast<uint32_t>(info_length));
  int32_t left = length - kMapHeadBytes - info_length - kCrcBytes;
  bool whole = left <= BytesLeftInPacket();
  if (!whole) left = BytesLeftInPacket();
  while (left >= 5) {
    uint32_t stream_type = ReadPacketByte();
    int32_t pid = static_cast<int32_t>(ReadPacketBE16() & 0x1FFF);
    int32_t es_info_length = static_cast<int32_t>(ReadPacketBE16() & 0x0FFF);
    SkipBytes(static_cast<uint32_t>(es_info_length));
    left -= 5 + es_info_length;
    if (stream_type == kMpeg1VideoType || stream_type == kMpeg2VideoType) {
      state->video_pid = pid;
      return;
    }
  }
  if (whole) state->finished = 1;
}

// A PES packet of a video stream (0xE0 to 0xEF) starts here: passes over its
// header. False, with the bytes read lost, for anything else.
bool ReadVideoPesHeader() {
  if (BytesLeftInPacket() < 9) return false;
  if (ReadPacketByte() != 0 || ReadPacketByte() != 0 || ReadPacketByte() != 1) return false;
  if ((ReadPacketByte() & 0xF0) != 0xE0) return false;
  SkipBytes(2);  // PES_packet_length: a unit runs to the next unit start
  SkipPesHeaderFields();
  return true;
}

}  // namespace

bool FindTransportLayout(const uint8_t* data, uint32_t size, bool search, TransportLayout* layout) {
  if (LayoutAt(data, size, 0, 0, layout) ||
      LayoutAt(data, size, kTimeCodeBytes, kTimeCodeBytes, layout))
    return true;
  // Data that begins with a start code of another kind of stream is read as
  // that kind; a cut may begin with any other start code, a slice's say.
  bool opens_other_kind =
      size >= 4 && IsOpeningStartCode((uint32_t{data[0]} << 24) | (uint32_t{data[1]} << 16) |
                                      (uint32_t{data[2]} << 8) | uint32_t{data[3]});
  if (!search || opens_other_kind) return false;
  for (uint32_t sync = 1; sync < kTransportSearchBytes && sync < size; ++sync) {
    if (data[sync] != kTransportSyncByte) continue;
    if (LayoutAt(data, size, sync, 0, layout) || LayoutAt(data, size, sync, kTimeCodeBytes, layout))
      return true;
  }
  return false;
}

void TransportBegin(const TransportLayout& layout) {
  TransportState& state = CurrentReader->transport;
  state = TransportState{};
  state.time_code_bytes = layout.time_code_bytes;
  state.awaiting_unit_start = 1;
  state.awaiting_sequence_header = 1;
}

void NextTransportPayload() {
  BitReader* reader = CurrentReader;
  TransportState* state = &reader->transport;
  for (;;) {
    if (state->finished) {
      FillWithSequenceEnds();
      return;
    }
    // read_pos is where a packet begins.
    SkipBytes(static_cast<uint32_t>(state->time_code_bytes));
    uint32_t sync = ReadByte();
    // Bytes lost or added: the next sync byte is taken for a packet's, and
    // the video waits for a unit start there.
    while (sync != kTransportSyncByte && !PastData(reader)) {
      state->awaiting_unit_start = 1;
      sync = ReadByte();
    }
    if (PastData(reader)) {
      state->finished = 1;
      continue;
    }
    reader->packet_end = reader->read_pos + kTransportPacketBytes - 1;
    uint32_t flags_and_pid = ReadPacketBE16();
    uint32_t control = ReadPacketByte();
    bool error = (flags_and_pid & 0x8000) != 0;
    bool unit_start = (flags_and_pid & 0x4000) != 0;
    int32_t pid = static_cast<int32_t>(flags_and_pid & 0x1FFF);
    bool has_payload = (control & 0x10) != 0;
    int32_t continuity = static_cast<int32_t>(control & 0x0F);
    if (control & 0x20) SkipBytes(ReadPacketByte());  // adaptation_field
    if (error || !has_payload || BytesLeftInPacket() <= 0) {
      SkipToPacketEnd();
      continue;
    }

    bool is_video = state->video_pid != 0 && pid == state->video_pid;
    if (!is_video) {
      if (unit_start && pid == kAssociationPid && state->map_pid == 0) {
        ReadAssociationTable(state);
      } else if (unit_start && pid == state->map_pid && state->video_pid == 0) {
        ReadMapTable(state);
      } else if (unit_start && state->map_pid == 0 && state->video_pid == 0 &&
                 ReadVideoPesHeader()) {
        // No tables seen (a cut file): the first PID that carries video PES
        // packets is the video.
        state->video_pid = pid;
        state->continuity = continuity;
        state->has_continuity = 1;
        state->awaiting_unit_start = 0;
        if (BytesLeftInPacket() > 0 && VideoBeginsHere(state)) break;
      }
      SkipToPacketEnd();
      continue;
    }

    uint32_t payload_offset = DataOffsetOfReadPos(reader);
    int32_t payload_bytes = BytesLeftInPacket();
    if (state->has_continuity) {
      if (continuity == state->continuity &&
          RepeatsLastPayload(*state, payload_offset, payload_bytes)) {  // a packet sent twice
        SkipToPacketEnd();
        continue;
      }
      if (continuity != ((state->continuity + 1) & 0x0F)) state->awaiting_unit_start = 1;
    }
    state->continuity = continuity;
    state->has_continuity = 1;
    state->payload_offset = payload_offset;
    state->payload_bytes = payload_bytes;
    if (unit_start) {
      state->awaiting_unit_start = ReadVideoPesHeader() ? 0 : 1;
    }
    if (state->awaiting_unit_start || BytesLeftInPacket() <= 0) {
      // A header that ran past its packet leaves the unit's payload unknown.
      if (BytesLeftInPacket() < 0) state->awaiting_unit_start = 1;
      SkipToPacketEnd();
      continue;
    }
    if (VideoBeginsHere(state)) break;
    SkipToPacketEnd();
  }
  // A packet that the end of the data cuts short ends with the data.
  if (reader->packet_end > reader->data_end) reader->packet_end = reader->data_end;
}
