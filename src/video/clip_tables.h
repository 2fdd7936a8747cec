// Saturation tables shared by the core and the frame conversion.
#pragma once

#include <cstdint>

// 1024 bytes of global memory made by DecoderInit for one page-decode pass,
// reached through an origin 384 bytes in: indices -384 to 639 are valid.
// Entry i is i clipped to 0..255. Null outside a pass.
extern uint8_t* SampleClipTable;
constexpr int32_t kSampleClipOrigin = 384;
constexpr int32_t kSampleClipEntries = 1024;

// Static, origin 512 entries in: indices -512 to 511 are valid. Entry i is i
// clipped to -256..255; the inverse DCT saturates its output through it.
extern int16_t* const IdctClipTable;
constexpr int32_t kIdctClipOrigin = 512;
constexpr int32_t kIdctClipEntries = 1024;

void FillSampleClipTable(uint8_t* origin);
void FillIdctClipTable();
