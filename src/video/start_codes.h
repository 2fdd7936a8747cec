// Start codes of ISO/IEC 11172-2 and 13818-2 video, whole (0x000001xx).
#pragma once

#include <cstdint>

// Slices own every value from the first slice code to the last, so they are matched by range,
// while the other codes are single values.
constexpr uint32_t kPictureStartCode = 0x00000100;
constexpr uint32_t kFirstSliceStartCode = 0x00000101;
constexpr uint32_t kLastSliceStartCode = 0x000001AF;
constexpr uint32_t kUserDataStartCode = 0x000001B2;
constexpr uint32_t kSequenceHeaderCode = 0x000001B3;
constexpr uint32_t kExtensionStartCode = 0x000001B5;
constexpr uint32_t kSequenceEndCode = 0x000001B7;
constexpr uint32_t kGroupStartCode = 0x000001B8;
