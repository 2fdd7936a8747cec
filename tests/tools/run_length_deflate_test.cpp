// The PNG rows' fast packer, its streams read back by libdeflate's decoder,
// which refuses what zlib would (incomplete codes, bad lengths, bad checksums).
#include "run_length_deflate.h"

#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// The stream of `data`, handed over in pieces of `piece` bytes (0: whole).
std::vector<uint8_t> Packed(const std::vector<uint8_t>& data, size_t piece = 0) {
  std::vector<uint8_t> out = {0xAA};  // the stream goes after what is there
  RunLengthZlib packer(&out);
  for (size_t at = 0; at < data.size();) {
    const size_t size = piece ? std::min(piece, data.size() - at) : data.size();
    packer.Add(data.data() + at, size);
    at += size;
  }
  packer.Finish();
  EXPECT_EQ(out[0], 0xAA);
  out.erase(out.begin());
  return out;
}

void ExpectRoundTrip(const std::vector<uint8_t>& data, const std::string& what) {
  // Pieces of a byte or a few make a block each: only for small data.
  std::vector<size_t> pieces = {0, 1000, 70000};
  if (data.size() < 20000) pieces.insert(pieces.end(), {1, 7});
  for (size_t piece : pieces) {
    const std::vector<uint8_t> packed = Packed(data, piece);
    std::vector<uint8_t> back(data.size() + 1);
    size_t got = 0;
    libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    ASSERT_NE(decompressor, nullptr);
    const libdeflate_result result = libdeflate_zlib_decompress(
        decompressor, packed.data(), packed.size(), back.data(), back.size(), &got);
    libdeflate_free_decompressor(decompressor);
    ASSERT_EQ(result, LIBDEFLATE_SUCCESS) << what << ", pieces of " << piece;
    back.resize(got);
    EXPECT_TRUE(back == data) << what << ", pieces of " << piece;
  }
}

// Small differences, mostly near zero, as filtered video rows are.
std::vector<uint8_t> VideoLike(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::geometric_distribution<int> magnitude(0.3);
  std::vector<uint8_t> data(size);
  for (uint8_t& byte : data) {
    const int value = magnitude(random);
    byte = static_cast<uint8_t>(random() & 1 ? value : -value);
  }
  return data;
}

TEST(RunLengthDeflate, ReadsBackWhatItPacks) {
  std::mt19937 random(7);
  const auto noise = [&random](size_t size) {
    std::vector<uint8_t> data(size);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    return data;
  };
  struct Case {
    std::string what;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases = {
      {"empty", {}},
      {"one byte", {42}},
      {"a run at the very start", std::vector<uint8_t>(9, 0)},
      {"zeros, runs across blocks", std::vector<uint8_t>(1 << 20, 0)},
      {"noise, stored", noise(200000)},
      {"video-like rows", VideoLike(300000, 1)},
      {"two bytes alternating, no runs", {}},
      {"runs of 2 to 260 and short tails", {}},
      {"a run where a block of symbols ends", noise(65535)},
  };
  for (int i = 0; i < 5000; ++i) cases[6].data.push_back(i & 1 ? 3 : 250);
  for (int length = 2; length <= 260; ++length) {
    cases[7].data.insert(cases[7].data.end(), length, static_cast<uint8_t>(length));
    cases[7].data.push_back(1);
  }
  cases[8].data.insert(cases[8].data.end(), 700, 9);
  for (size_t size = 1; size <= 20; ++size) {
    cases.push_back({"a run ending " + std::to_string(size) + " bytes in",
                     std::vector<uint8_t>(size, 5)});
    cases.back().data[0] = 1;
  }
  for (const Case& entry : cases) ExpectRoundTrip(entry.data, entry.what);
}

TEST(RunLengthDeflate, PacksRunsAndSmallValuesTightly) {
  EXPECT_LT(Packed(std::vector<uint8_t>(1 << 20, 0)).size(), 8000u);
  // Noise is stored, hardly larger than itself.
  std::mt19937 random(3);
  std::vector<uint8_t> noise(1 << 20);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  EXPECT_LT(Packed(noise).size(), noise.size() + noise.size() / 500);
  // Without runs, Huffman codes come within a few hundredths of the bytes' entropy.
  const std::vector<uint8_t> rows = VideoLike(1 << 20, 2);
  double counts[256] = {};
  for (uint8_t byte : rows) ++counts[byte];
  double entropy_bytes = 0;
  for (double count : counts) {
    if (count > 0) entropy_bytes -= count * std::log2(count / rows.size()) / 8;
  }
  EXPECT_LT(static_cast<double>(Packed(rows).size()), entropy_bytes * 1.02);
}

// The streams of these inputs, as a checksum of their bytes. A PNG is the
// same file from build to build, so a faster packer must give the very
// bytes: where its blocks end, its codes and its runs. The inputs end
// blocks at every point of a stretch of literals and on runs, in whole
// data and in pieces.
TEST(RunLengthDeflate, GivesTheSameBytes) {
  struct Case {
    uint32_t seed;
    size_t size;
    size_t piece;
    uint32_t crc;
  };
  const Case cases[] = {
      {1, 400000, 0, 1339974985u},      {2, 400000, 0, 1072439100u},
      {3, 400000, 1000, 1877266432u},   {4, 400000, 70000, 2926434042u},
      {5, 300007, 262145, 1488019013u}, {6, 5000, 7, 625411089u},
      {7, 1 << 20, 0, 4059239214u},     {8, 200000, 65536, 2062858833u},
  };
  for (const Case& entry : cases) {
    std::vector<uint8_t> data = VideoLike(entry.size, entry.seed);
    // Longer runs here and there, and literals with none.
    std::mt19937 random(entry.seed);
    for (size_t at = 0; at + 400 < data.size(); at += 1 + random() % 3000) {
      if (random() & 1) {
        std::fill_n(data.begin() + at, 3 + random() % 300, data[at]);
      } else {
        for (size_t k = 0; k < 200; ++k) data[at + k] = static_cast<uint8_t>(k * 7 + 1);
      }
    }
    const std::vector<uint8_t> packed = Packed(data, entry.piece);
    EXPECT_EQ(libdeflate_crc32(0, packed.data(), packed.size()), entry.crc)
        << "seed " << entry.seed << ", pieces of " << entry.piece;
  }
  // Rare bytes in clusters: runs of symbols with the longest codes, which
  // fill the bit writer's word to its last bit.
  const uint32_t clustered[][2] = {{3, 4150194158u}, {6, 4265669462u}, {10, 1872063422u}};
  for (const auto& [seed, crc] : clustered) {
    std::mt19937 random(seed);
    std::vector<uint8_t> data = VideoLike(200000, seed);
    for (size_t at = 0; at + 300 < data.size(); at += 1000 + random() % 3000) {
      for (size_t k = 0; k < 40; ++k) data[at + k] = static_cast<uint8_t>(random());
    }
    const std::vector<uint8_t> packed = Packed(data);
    EXPECT_EQ(libdeflate_crc32(0, packed.data(), packed.size()), crc) << "clusters, seed " << seed;
  }
}

}  // namespace
