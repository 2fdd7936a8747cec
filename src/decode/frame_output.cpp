#include "decode/frame_output.h"

void (*OutputFrameObserver)(const FrameStore* store) = nullptr;

void OutputFrame(const FrameStore* store) {
  if (OutputFrameObserver) OutputFrameObserver(store);
}
