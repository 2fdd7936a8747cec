// Memory streams: file-descriptor-like read positions over the host's bytes,
// named by small integer handles, kept in one process-wide table.
#pragma once

#include <cstdint>

constexpr int kMemStreamSlotCount = 20;

enum : int32_t {
  MEMSTREAM_SEEK_SET = 0,
  MEMSTREAM_SEEK_CUR = 1,
  MEMSTREAM_SEEK_END = 2,
};

struct MemStreamSlot {
  int32_t in_use;
  uint32_t position;
  uint32_t size;
  const uint8_t* data;
};

struct MemStreamSource {
  uint32_t size;
  const uint8_t* data;
};

extern MemStreamSlot MemStream[kMemStreamSlotCount];

int32_t MemStreamReset(const uint8_t* data, uint32_t size, MemStreamSource* source);
int32_t MemStreamOpen(const MemStreamSource* source);
int32_t MemStreamClose(int32_t handle);
int32_t MemStreamRead(int32_t handle, void* destination, uint32_t count);
int32_t MemStreamSeek(int32_t handle, int32_t offset, int32_t whence);
// The bytes of an open stream, for a look at them in place; null when the
// handle names no open stream.
const uint8_t* MemStreamData(int32_t handle, uint32_t* size);
