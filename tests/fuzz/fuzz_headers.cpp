// libFuzzer target over the core's header reader: every picture header of the
// input, read as the decode run reads them (NextPictureHeader), from a pass
// started as a page-decode pass starts one. Besides what the sanitizers see,
// the reader must make progress (each picture header has its own four bytes)
// and, once at a sequence end code, answer 0 for ever.
#include <cstdint>

#include "decode/decode_run.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReaderPass pass(data, size, true);
  size_t pictures = 0;
  while (NextPictureHeader()) {
    ++pictures;
    // The last may end in the zeros that pad the data to a whole word.
    Require(pictures <= size / 4 + 1, "more picture headers than the data can hold");
  }
  Require(NextPictureHeader() == 0, "a picture header after the sequence end");
  return 0;
}
