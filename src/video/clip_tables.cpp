/*
 * Fills two saturation tables, each reached through an origin inside its storage so that a
 * negative value can index it directly.
 */
#include "video/clip_tables.h"

uint8_t* SampleClipTable = nullptr;

namespace {
int16_t idct_clip_storage[kIdctClipEntries];
}

int16_t* const IdctClipTable = idct_clip_storage + kIdctClipOrigin;

void FillSampleClipTable(uint8_t* origin) {
  for (int32_t i = -kSampleClipOrigin; i < kSampleClipEntries - kSampleClipOrigin; ++i)
    origin[i] = static_cast<uint8_t>(i < 0 ? 0 : i > 255 ? 255 : i);
}

// IdctClipTable reads as zeros until this has run.
void FillIdctClipTable() {
  for (int32_t i = -kIdctClipOrigin; i < kIdctClipEntries - kIdctClipOrigin; ++i)
    IdctClipTable[i] = static_cast<int16_t>(i < -256 ? -256 : i > 255 ? 255 : i);
}
