// Frame output: where the decode run hands the one frame it leaves.
//
// The conversion into ConvertedFrame takes this place next; until then the
// frame only reaches an observer, which tests set. Whatever reads the store
// must bound itself by the sequence geometry (coded_width, coded_height,
// chroma_width, chroma_height) the stores were made with, never by the
// header state, which a later sequence header in the run may have changed.
#pragma once

#include "video/frame_store.h"

// Called with every frame handed to OutputFrame; null when nobody listens.
extern void (*OutputFrameObserver)(const FrameStore* store);

void OutputFrame(const FrameStore* store);
