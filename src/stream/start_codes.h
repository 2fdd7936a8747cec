// MPEG start codes, whole (0x000001xx): those of ISO/IEC 11172-2 and 13818-2
// video, and those of the system and program streams around it.
#pragma once

#include <cstdint>

constexpr uint32_t kPictureStartCode = 0x00000100;
constexpr uint32_t kFirstSliceStartCode = 0x00000101;
constexpr uint32_t kLastSliceStartCode = 0x000001AF;
constexpr uint32_t kUserDataStartCode = 0x000001B2;
constexpr uint32_t kSequenceHeaderCode = 0x000001B3;
constexpr uint32_t kExtensionStartCode = 0x000001B5;
constexpr uint32_t kSequenceEndCode = 0x000001B7;
constexpr uint32_t kGroupStartCode = 0x000001B8;

constexpr uint32_t kSystemEndCode = 0x000001B9;
constexpr uint32_t kPackStartCode = 0x000001BA;
constexpr uint32_t kSystemHeaderCode = 0x000001BB;
constexpr uint32_t kVideoPacketCode = 0x000001E0;  // video stream 0xE0
