// Frame output: where the decode run hands the one frame it leaves.
#pragma once

#include "video/frame_store.h"

// Converts `store` into ConvertedFrame (frame_conversion.h), bounded by the
// sequence geometry the stores were made with; with `last_use`, giving up
// the store's pages as it goes (ConvertFrameStore's `discard`).
void OutputFrame(const FrameStore* store, bool last_use = false);

// Tests that tell frames apart by their planes listen here; null otherwise.
extern void (*OutputFrameObserver)(const FrameStore* store);
