/*
 * Shows the store to the observer first, since conversion may discard its samples.
 */
#include "decode/frame_output.h"

#include "decode/frame_conversion.h"

void (*OutputFrameObserver)(const FrameStore* store) = nullptr;

void OutputFrame(const FrameStore* store, bool last_use) {
  if (OutputFrameObserver) OutputFrameObserver(store);
  ConvertFrameStore(store, last_use);
}
