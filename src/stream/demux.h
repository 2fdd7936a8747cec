// The system-stream demultiplexer: finds the next packet of video stream 0xE0
// in an MPEG-1 system stream or MPEG-2 program stream, for the bit reader.
#pragma once

#include <cstdint>

// Leaves the reader's read_pos on the first payload byte of the next packet of
// stream 0xE0 and packet_end just past that packet; at a system end code (and
// so after the data) it fills the buffer with sequence end codes instead.
// Called by the bit reader only, when read_pos has reached packet_end.
void NextVideoPacket();

// Shared with the transport-stream demultiplexer.

// Adds count to read_pos without reading: the next ReadByte drops whole
// blocks until it reaches the byte.
void SkipBytes(uint32_t count);
// The buffer full of sequence end codes, read from its start.
void FillWithSequenceEnds();
// Passes over a video PES header from the byte after PES_packet_length, in
// either form: MPEG-2 (flags and PES_header_data_length) or MPEG-1 (stuffing,
// STD buffer and time stamps).
void SkipPesHeaderFields();
