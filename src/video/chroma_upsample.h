// The two chroma interpolators that bring 4:2:0 and 4:2:2 chroma to full
// resolution for the frame conversion. Both clip through SampleClipTable and
// use the sequence geometry (coded_width, coded_height).
#pragma once

#include <cstdint>

// 4:2:0 to 4:2:2: (coded_width / 2) x (coded_height / 2) samples to
// (coded_width / 2) x coded_height, stride coded_width / 2. Chroma sits
// between luma lines; with `per_field` each field's lines are interpolated
// among themselves, as the field's own chroma siting wants.
void UpsampleChromaVertical(const uint8_t* source, uint8_t* destination, bool per_field);

// 4:2:2 to 4:4:4: (coded_width / 2) x coded_height to coded_width x
// coded_height. MPEG-2 chroma sits on the even luma samples, MPEG-1 chroma
// between two luma samples.
void UpsampleChromaHorizontal(const uint8_t* source, uint8_t* destination, bool mpeg2_siting);
