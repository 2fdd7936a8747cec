// The packets around the video, as the host walks them: the packs and
// packets of system and program streams and the packets of transport
// streams, for the video they carry and its time stamps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The video bytes of the packets of stream 0xE0, joined, as a system-stream
// reader hands them to a video decoder: up to a system end code.
std::vector<uint8_t> JoinVideoPackets(const uint8_t* data, size_t size);
// The same into `video`, which has room for `size` bytes (the video is
// never more than its packets) and may be `data` itself: each piece goes
// no later than where it was, and what is read next lies after it. Answers
// how many it wrote.
size_t JoinVideoPackets(const uint8_t* data, size_t size, uint8_t* video);
// How many bytes JoinVideoPackets would write.
size_t VideoPacketBytes(const uint8_t* data, size_t size);

// The least and greatest video PTS in a stretch of a system stream, into
// `least` and `most` (left as they are when there is none, -1 for none
// yet); only the first with `first_only`.
void VideoPtsRange(const uint8_t* data, size_t size, bool first_only, int64_t* least,
                   int64_t* most);

// Sync bytes 0x47 every 188 bytes, or every 192 with four bytes before each,
// from the start or from a packet within the first one's length (a file
// cut anywhere).
bool LooksLikeTransportStream(const uint8_t* data, size_t size);

// Where the packets of a transport stream start (with the time code before
// each 192-byte one): at 0, or in a stream cut anywhere at a run of sync
// bytes within the first packet's length; `size` when there are none.
size_t TransportStart(const uint8_t* data, size_t size);

// Where the first whole packet of a stretch of a transport stream starts:
// three sync bytes 188 bytes apart, or 192 with the time code before each;
// `size` when there is none.
size_t FirstTransportPacket(const uint8_t* data, size_t size);

// Where the first packet of a transport stream's stretch that starts a
// video PES packet holding a sequence header starts (with its time code,
// for 192-byte packets); `size` when there is none.
size_t TransportSequenceStart(const uint8_t* data, size_t size);

// The video of a transport stream that starts at a packet: the payload of
// the first PID that carries video, from its first packet start on.
std::vector<uint8_t> JoinTransportVideo(const uint8_t* data, size_t size);
// The same into `video`, which has room for `size` bytes and may be `data`
// itself, as for JoinVideoPackets; answers how many it wrote.
size_t JoinTransportVideo(const uint8_t* data, size_t size, uint8_t* video);
// How many bytes JoinTransportVideo would write.
size_t TransportVideoBytes(const uint8_t* data, size_t size);

// VideoPtsRange of a stretch of a transport stream, from its first whole
// packet: the PTS of the first PID that carries video.
void TransportPtsRange(const uint8_t* data, size_t size, bool first_only, int64_t* least,
                       int64_t* most);

// The video a transport stream's first program map table names, when it is
// one the plug-in cannot decode: "H.264", "HEVC", "MPEG-4"; null otherwise.
const char* UnsupportedTransportVideo(const uint8_t* data, size_t size);
