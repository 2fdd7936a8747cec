// A run of reads through a BitCache, the way the slice decoder reads codes,
// for the reader tests that hold a model of the delivered bits.
#pragma once

#include <cstdint>
#include <random>
#include <string>

#include "stream/bit_reader.h"

// Loads the cache, reads or skips up to 200 codes of 1 to kCacheRefillBits
// bits each after a refill (CacheRefill or CacheRefillWide), and hands the
// window back; reference has Peek(n) and Skip(n). Answers an empty string or
// the first difference.
template <typename Reference>
std::string CompareBitCacheRun(Reference& reference, std::mt19937& rng) {
  BitCache cache = LoadBitCache();
  int32_t codes = 1 + static_cast<int32_t>(rng() % 200);
  for (int32_t i = 0; i < codes; ++i) {
    // The wide top-up, where it can run, leaves the stream's next bits
    // beyond valid: every later top-up and the hand-back must cope.
    if (rng() % 2 == 0 && CacheRefillWide(&cache)) {
      if (cache.valid < 56) return "wide refill to " + std::to_string(cache.valid);
    } else {
      CacheRefill(&cache);
      if (cache.valid < kCacheRefillBits) return "refilled to " + std::to_string(cache.valid);
    }
    int32_t n = 1 + static_cast<int32_t>(rng() % kCacheRefillBits);
    uint32_t want = reference.Peek(n);
    reference.Skip(n);
    if (CachePeekBits(cache, n) != want) return "CachePeekBits " + std::to_string(n);
    if (rng() % 4 == 0) {
      CacheSkipBits(&cache, n);
    } else if (CacheReadBits(&cache, n) != want) {
      return "CacheReadBits " + std::to_string(n);
    }
  }
  StoreBitCache(cache);
  return {};
}
