// The numbers of the MPEG formats that the plug-in and its hosts both read:
// the start codes of the video and of the system and program streams around
// it, the video's syntax values, the transport stream's packet layout and
// tables, as ISO/IEC 11172 and 13818 number them; and how much of a file the
// plug-in reads. The bottom of the tree: it includes nothing of the project.
#pragma once

#include <array>
#include <cstdint>

// Every start code is this 24-bit prefix and one byte.
constexpr uint32_t kStartCodePrefix = 0x000001;

// Video start codes, whole.
constexpr uint32_t kPictureStartCode = 0x00000100;
constexpr uint32_t kFirstSliceStartCode = 0x00000101;
constexpr uint32_t kLastSliceStartCode = 0x000001AF;
constexpr uint32_t kUserDataStartCode = 0x000001B2;
constexpr uint32_t kSequenceHeaderCode = 0x000001B3;
constexpr uint32_t kExtensionStartCode = 0x000001B5;
constexpr uint32_t kSequenceEndCode = 0x000001B7;
constexpr uint32_t kGroupStartCode = 0x000001B8;

// System and program stream start codes, whole.
constexpr uint32_t kSystemEndCode = 0x000001B9;
constexpr uint32_t kPackStartCode = 0x000001BA;
constexpr uint32_t kSystemHeaderCode = 0x000001BB;
constexpr uint32_t kVideoPacketCode = 0x000001E0;  // video stream 0xE0

// The start codes that data of each kind may begin with: data that begins
// with one is an elementary, system or program stream, whatever its name.
constexpr uint32_t kOpeningStartCodes[] = {
    kPictureStartCode, kSequenceHeaderCode, kGroupStartCode,
    kPackStartCode,    kSystemHeaderCode,   kVideoPacketCode,
};

constexpr bool IsOpeningStartCode(uint32_t code) {
  for (uint32_t opening : kOpeningStartCodes)
    if (code == opening) return true;
  return false;
}

// A start code as the data holds it, first byte first.
constexpr std::array<uint8_t, 4> StartCodeBytes(uint32_t code) {
  return {static_cast<uint8_t>(code >> 24), static_cast<uint8_t>(code >> 16),
          static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
}

// extension_start_code_identifier, the 4 bits after an extension start code.
constexpr uint32_t kSequenceExtensionId = 1;
constexpr uint32_t kSequenceDisplayExtensionId = 2;
constexpr uint32_t kQuantMatrixExtensionId = 3;
constexpr uint32_t kCopyrightExtensionId = 4;
constexpr uint32_t kSequenceScalableExtensionId = 5;
constexpr uint32_t kPictureDisplayExtensionId = 7;
constexpr uint32_t kPictureCodingExtensionId = 8;
constexpr uint32_t kPictureSpatialScalableExtensionId = 9;
constexpr uint32_t kPictureTemporalScalableExtensionId = 10;

// picture_coding_type.
constexpr int32_t kIPicture = 1;
constexpr int32_t kPPicture = 2;
constexpr int32_t kBPicture = 3;
constexpr int32_t kDPicture = 4;

// picture_structure.
constexpr int32_t kTopField = 1;
constexpr int32_t kBottomField = 2;
constexpr int32_t kFramePicture = 3;

// chroma_format; 0 is reserved.
constexpr int32_t kChroma420 = 1;
constexpr int32_t kChroma422 = 2;
constexpr int32_t kChroma444 = 3;

// Transport stream packets.
constexpr uint8_t kTransportSyncByte = 0x47;
constexpr int32_t kTransportPacketBytes = 188;
// The time-code-prefixed form (.m2ts): four bytes before each packet.
constexpr int32_t kTimeCodeBytes = 4;
constexpr int32_t kTimeCodedPacketBytes = kTransportPacketBytes + kTimeCodeBytes;
// A run of this many sync bytes a packet apart makes the data a transport
// stream (or every packet of a shorter file).
constexpr int32_t kTransportSyncRun = 5;

// Transport stream tables: the association table's PID and the table ids,
// and the stream types of the video the plug-in decodes.
constexpr int32_t kAssociationPid = 0x0000;
constexpr uint32_t kAssociationTableId = 0x00;
constexpr uint32_t kMapTableId = 0x02;
constexpr uint32_t kMpeg1VideoType = 0x01;
constexpr uint32_t kMpeg2VideoType = 0x02;

// Only the first 4 MiB of a file are ever read.
constexpr uint32_t kMaxStreamBytes = 0x400000;
