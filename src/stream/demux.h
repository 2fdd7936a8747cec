// The system-stream demultiplexer: finds the next packet of video stream 0xE0
// in an MPEG-1 system stream or MPEG-2 program stream, for the bit reader.
#pragma once

// Leaves the reader's read_pos on the first payload byte of the next packet of
// stream 0xE0 and packet_end just past that packet; at a system end code (and
// so after the data) it fills the buffer with sequence end codes instead.
// Called by the bit reader only, when read_pos has reached packet_end.
void NextVideoPacket();
