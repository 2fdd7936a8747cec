// The video of the packets joined where they lie, as a window is, against
// the same joined into a vector of its own, on every generated system,
// program and transport stream.
#include "stream_packets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(StreamPackets, JoinsVideoInPlaceAsIntoABlockOfItsOwn) {
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TOVRIK_STREAM_DIR)) {
    const std::string name = entry.path().filename().string();
    const std::string extension = entry.path().extension().string();
    const bool transport = extension == ".ts" || extension == ".m2ts" || extension == ".m2t";
    if (!entry.is_regular_file() || !(transport || extension == ".vob" || extension == ".mpg")) {
      continue;
    }
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    const size_t start = transport ? TransportStart(bytes.data(), bytes.size()) : 0;
    if (start >= bytes.size()) continue;
    uint8_t* packets = bytes.data() + start;
    const size_t size = bytes.size() - start;
    const std::vector<uint8_t> apart =
        transport ? JoinTransportVideo(packets, size) : JoinVideoPackets(packets, size);
    const size_t joined = transport ? JoinTransportVideo(packets, size, packets)
                                    : JoinVideoPackets(packets, size, packets);
    ASSERT_EQ(joined, apart.size()) << name;
    EXPECT_TRUE(std::equal(apart.begin(), apart.end(), packets)) << name;
    ++compared;
  }
  EXPECT_GT(compared, 0) << "no stream in " << TOVRIK_STREAM_DIR;
}

}  // namespace
