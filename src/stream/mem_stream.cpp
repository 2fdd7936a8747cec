/*
 * Serves a block of bytes in memory as files with integer handles, from a fixed table of slots.
 * MemStreamReset records the block in a source, MemStreamOpen copies that pointer and size into a
 * free slot, and reads and seeks then move that slot's own position. The bytes themselves are not
 * copied, so they must outlive each handle opened on them.
 */
#include "stream/mem_stream.h"

#include <cstring>

MemStreamSlot MemStream[kMemStreamSlotCount];

namespace {

MemStreamSlot* OpenSlot(int32_t handle) {
  if (handle < 0 || handle >= kMemStreamSlotCount) return nullptr;
  MemStreamSlot* slot = &MemStream[handle];
  return slot->in_use ? slot : nullptr;
}

}  // namespace

int32_t MemStreamReset(const uint8_t* data, uint32_t size, MemStreamSource* source) {
  // Closes every open handle, whichever source it came from.
  std::memset(MemStream, 0, sizeof MemStream);
  source->size = size;
  source->data = data;
  return 0;
}

int32_t MemStreamOpen(const MemStreamSource* source) {
  // Slot 0 is never handed out, so handle 0 never names an open stream.
  for (int32_t handle = 1; handle < kMemStreamSlotCount; ++handle) {
    MemStreamSlot& slot = MemStream[handle];
    if (slot.in_use) continue;
    slot.in_use = 1;
    slot.position = 0;
    slot.size = source->size;
    slot.data = source->data;
    return handle;
  }
  return -1;
}

int32_t MemStreamClose(int32_t handle) {
  MemStreamSlot* slot = OpenSlot(handle);
  if (!slot) return 1;
  slot->in_use = 0;
  return 0;
}

int32_t MemStreamRead(int32_t handle, void* destination, uint32_t count) {
  MemStreamSlot* slot = OpenSlot(handle);
  if (!slot) return -1;
  // A seek may leave the position past the end; without this test the subtraction below would wrap
  // to a huge count.
  if (slot->position >= slot->size) return 0;
  uint32_t left = slot->size - slot->position;
  uint32_t n = count < left ? count : left;
  // A stream holds at most 4 MiB, so n always fits the signed result.
  std::memcpy(destination, slot->data + slot->position, n);
  slot->position += n;
  return static_cast<int32_t>(n);
}

int32_t MemStreamSeek(int32_t handle, int32_t offset, int32_t whence) {
  MemStreamSlot* slot = OpenSlot(handle);
  if (!slot) return -1;
  // Negative offsets work by unsigned wraparound: from position 10, an offset of -4 adds
  // 0xFFFFFFFC and gives 6. Nothing is clamped to the size.
  uint32_t delta = static_cast<uint32_t>(offset);
  switch (whence) {
    case MEMSTREAM_SEEK_SET:
      slot->position = delta;
      break;
    case MEMSTREAM_SEEK_CUR:
      slot->position += delta;
      break;
    case MEMSTREAM_SEEK_END:
      slot->position = slot->size + delta;
      break;
    default:
      return -1;
  }
  return static_cast<int32_t>(slot->position);
}

const uint8_t* MemStreamData(int32_t handle, uint32_t* size) {
  MemStreamSlot* slot = OpenSlot(handle);
  // On this path the caller's size stays unwritten.
  if (!slot) return nullptr;
  *size = slot->size;
  return slot->data;
}
