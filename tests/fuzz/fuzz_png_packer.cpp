// libFuzzer target over the packer of PNG rows. Input: one byte giving the
// size of the pieces the data is handed over in (0: all at once), then the
// data. The stream must read back, through libdeflate's strict decoder, as
// exactly the data, and never be much larger than the data stored as it is.
#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "run_length_deflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
  if (size < 1) return 0;
  const uint8_t* data = input + 1;
  const size_t bytes = size - 1;
  const size_t piece = input[0] == 0 ? std::max<size_t>(bytes, 1) : input[0];
  std::vector<uint8_t> packed;
  RunLengthZlib packer(&packed);
  size_t pieces = 0;
  for (size_t at = 0; at < bytes; ++pieces) {
    const size_t length = std::min(piece, bytes - at);
    packer.Add(data + at, length);
    at += length;
  }
  packer.Finish();

  std::vector<uint8_t> back(bytes + 1);
  size_t got = 0;
  libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  Require(decompressor != nullptr, "no decompressor");
  const libdeflate_result result = libdeflate_zlib_decompress(
      decompressor, packed.data(), packed.size(), back.data(), back.size(), &got);
  libdeflate_free_decompressor(decompressor);
  Require(result == LIBDEFLATE_SUCCESS, "the packed stream does not decode");
  Require(got == bytes && std::equal(data, data + bytes, back.begin()),
          "the stream decodes to other bytes");
  // Each block no larger than stored: a few bytes of headers a block, and
  // a block at most a piece or 65535 bytes.
  const size_t blocks = pieces + bytes / 65535 + 1;
  Require(packed.size() <= 2 + 4 + 2 + bytes + 12 * blocks, "the stream outgrows the data");
  return 0;
}
