// Frame output: where the decode run hands the one frame it leaves.
#pragma once

#include "video/frame_store.h"

// Converts `store` into ConvertedFrame (frame_conversion.h), bounded by the
// sequence geometry the stores were made with.
void OutputFrame(const FrameStore* store);

// Tests that tell frames apart by their planes listen here; null otherwise.
extern void (*OutputFrameObserver)(const FrameStore* store);
