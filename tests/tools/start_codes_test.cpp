// The host's start-code reads at the edges of the data, with the plug-in's
// search under them: a prefix whose code byte lies past the end is none,
// and a search from any offset finds what lies at or after it.
#include "start_codes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Case {
  std::vector<uint8_t> data;
  size_t from;
  size_t want;  // data.size() for none
};

TEST(StartCodes, NextStartCodeAtTheEdges) {
  const Case cases[] = {
      {{}, 0, 0},
      {{0, 0, 1}, 0, 3},                    // no code byte
      {{0, 0, 1, 0xB3}, 0, 0},              // the smallest there is
      {{0, 0, 1, 0xB3}, 1, 4},              // from past the prefix
      {{0, 0, 0, 1, 0xB8}, 0, 1},           // a third zero before it
      {{7, 0, 0, 1, 0xB5, 0, 0, 1}, 2, 8},  // the last prefix lacks its code byte
      {{0, 0, 1, 0, 0, 0, 1, 0xE0}, 1, 4},
      {{0, 0, 1, 0xBA}, 9, 4},  // from past the end
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextStartCode(c.data.data(), c.data.size(), c.from), c.want)
        << "from " << c.from << " in " << c.data.size() << " bytes";
  }
}

// Every start code of a long stretch, at every alignment of the SIMD loads.
TEST(StartCodes, FindsEveryCode) {
  std::vector<uint8_t> data(4096, 0x5A);
  std::vector<size_t> placed;
  for (size_t at = 3; at + 4 <= data.size(); at += 37 + at % 13) {
    data[at] = data[at + 1] = 0;
    data[at + 2] = 1;
    data[at + 3] = 0xB3;
    placed.push_back(at);
  }
  std::vector<size_t> found;
  for (size_t i = FindStartCode(data.data(), data.size(), 0, kSequenceHeaderCode); i < data.size();
       i = FindStartCode(data.data(), data.size(), i + 4, kSequenceHeaderCode)) {
    found.push_back(i);
  }
  EXPECT_EQ(found, placed);
  EXPECT_EQ(FindLastStartCode(data.data(), data.size(), kSequenceHeaderCode), placed.back());
  EXPECT_EQ(FindStartCode(data.data(), data.size(), 0, kPackStartCode), data.size());
}

}  // namespace
