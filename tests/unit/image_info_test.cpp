/*
 * Checks how MpegImage recognises MPEG data, reads its size and counts its pages, using small
 * streams assembled in memory and cuts of stream files. The Append helpers build elementary
 * streams, which some tests wrap in system or transport packets. The fixture's Source presents the
 * bytes as a host would, with a callback that only logs, and Probe reduces a whole run to its
 * status. Pictures are counted during the first GetImageInfo on an image, under the global
 * Settings of that moment, so a test that wants a count sets Animate before that call. DemuxActive
 * is global as well and tells about the latest analysis.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/settings.h"
#include "image/plugin_image.h"
#include "stream/bit_reader.h"
#include "test_streams.h"
#include "transport_packets.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Append(Bytes* bytes, std::initializer_list<uint8_t> more) {
  bytes->insert(bytes->end(), more);
}

// A sequence header for 352x240 with the size bits the probe reads.
Bytes SequenceHeader() {
  // After the start code come two 12-bit sizes packed in three bytes: 16 00 F0 splits into 0x160 =
  // 352 and 0x0F0 = 240. The lowest two bits of the last byte are the flags for the two quantiser
  // matrices, both clear here, so the header ends after 12 bytes.
  return {0x00, 0x00, 0x01, 0xB3, 0x16, 0x00, 0xF0, 0x13, 0xFF, 0xFF, 0xE0, 0x18};
}

void AppendPictureHeader(Bytes* bytes, int temporal_reference, int coding_type) {
  // The ten bits of temporal_reference lie on top, then three bits of coding type; what follows is
  // the 16-bit vbv_delay. Reference 5 with type 2 gives 0x01500000, so the bytes written are 01
  // and 50.
  uint32_t bits = (static_cast<uint32_t>(temporal_reference) << 22) |
                  (static_cast<uint32_t>(coding_type) << 19);
  Append(bytes, {0x00, 0x00, 0x01, 0x00, static_cast<uint8_t>(bits >> 24),
                 static_cast<uint8_t>(bits >> 16), 0xFF, 0xF8});
}

void AppendSlice(Bytes* bytes) { Append(bytes, {0x00, 0x00, 0x01, 0x01, 0x12, 0x34}); }

void AppendPicture(Bytes* bytes, int temporal_reference, int coding_type) {
  AppendPictureHeader(bytes, temporal_reference, coding_type);
  AppendSlice(bytes);
}

// Coding type 1 is an I-picture and 2 a P-picture, so by default pictures 0, 12, 24 and so on are
// I-pictures. The closing B7 is the sequence end code; with no pictures it follows the sequence
// header directly.
Bytes ElementaryStream(int pictures, int i_every = 12) {
  Bytes bytes = SequenceHeader();
  for (int i = 0; i < pictures; ++i) AppendPicture(&bytes, i, i % i_every == 0 ? 1 : 2);
  Append(&bytes, {0x00, 0x00, 0x01, 0xB7});
  return bytes;
}

struct CallbackLog {
  int calls = 0;
  uint32_t wanted = 0;
};

// Plays the host's part in making data available. The bytes are in memory from the start, so it
// grants whatever is wanted and returns 0; context carries the address of the fixture's log.
int32_t RecordCall(uintptr_t context, uint32_t wanted, uint32_t* available) {
  auto* log = reinterpret_cast<CallbackLog*>(context);
  ++log->calls;
  log->wanted = wanted;
  *available = wanted;
  return 0;
}

class ImageInfoTest : public testing::Test {
 protected:
  // Tests change the global Settings and do not put them back, so each one has to start from the
  // defaults.
  void SetUp() override { Settings = kDefaultSettings; }

  // The source points into the vector and at the log instead of copying them: bytes must outlive
  // the images that read it and must not be resized meanwhile.
  ImageSource Source(const Bytes& bytes, const char* name) {
    return {0,
            name,
            bytes.data(),
            static_cast<uint32_t>(bytes.size()),
            RecordCall,
            reinterpret_cast<uintptr_t>(&log)};
  }

  // A new image for each call keeps the analysis of an earlier probe from answering for this one.
  int32_t Probe(const Bytes& bytes, const char* name) {
    ImageSource source = Source(bytes, name);
    MpegImage image(source);
    ImageInfo info = {};
    return image.GetImageInfo(&info);
  }

  // googletest makes a new fixture for each test, so the count starts at zero there, but it adds
  // up over all images within one test.
  CallbackLog log;
};

TEST_F(ImageInfoTest, RecognitionByStartCodeOrByNameAndAlignedSequenceHeader) {
  const Bytes junk = {0x12, 0x34, 0x56, 0x78};
  // The search by name goes in steps of four bytes. A header at offset 4 is met; the one at offset
  // 6 below straddles two steps and is missed.
  Bytes header_at_4 = junk;
  for (uint8_t b : ElementaryStream(3)) header_at_4.push_back(b);
  Bytes header_at_6 = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  for (uint8_t b : ElementaryStream(3)) header_at_6.push_back(b);
  // An end code in front of the header stops the search, although a complete stream follows it.
  Bytes end_before_header = junk;
  Append(&end_before_header, {0x00, 0x00, 0x01, 0xB7});
  for (uint8_t b : ElementaryStream(3)) end_before_header.push_back(b);

  struct Case {
    const Bytes* data;
    const char* name;
    int32_t status;
  };
  const Bytes plain = ElementaryStream(3);
  // The accepted names show that the extension counts in any letter case and anywhere in the path,
  // even in a folder's name or before another extension.
  const Case cases[] = {
      {&plain, "clip.dat", VSK_OK},
      {&header_at_4, "a.mpg", VSK_OK},
      {&header_at_4, "a.avi", VSK_ERR_FORMAT},
      {&header_at_4, "C:\\Video.MPE\\x.bin", VSK_OK},
      {&header_at_4, "movie.Mpeg.bak", VSK_OK},
      {&header_at_6, "a.mpg", VSK_ERR_FORMAT},
      {&end_before_header, "a.mpg", VSK_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    // The probe gets a copy, which is compared afterwards: matching without regard to case must
    // not alter the caller's string.
    std::string name = c.name;
    EXPECT_EQ(Probe(*c.data, name.c_str()), c.status) << c.name;
    EXPECT_EQ(name, c.name);
  }
  // Elementary-stream start codes open a stream whatever the name.
  for (uint8_t code : {0x00, 0xB8, 0xBB}) {
    // The name has no MPEG extension, so these first four bytes alone decide that the search may
    // go on to the header at offset 4.
    Bytes opening = {0x00, 0x00, 0x01, code};
    opening.insert(opening.end(), plain.begin(), plain.end());
    EXPECT_EQ(Probe(opening, "x.bin"), VSK_OK) << int{code};
  }
}

// A host may give the size of a file of 4 GiB or more as up to 0xFFFFFFFF;
// only the first 4 MiB are ever read, and the search by name ends with them.
TEST_F(ImageInfoTest, NameSearchEndsWithTheFirstFourMebibytes) {
  Bytes junk(kMaxStreamBytes, 0x42);
  Bytes header_at_end = junk;
  Bytes header = SequenceHeader();
  Append(&header, {0x00, 0x00, 0x01, 0xB8});  // the header whole, and a start code after it
  // The header and the start code after it are 12 + 4 = 16 bytes, so they fill the very end of the
  // 4 MiB and still begin at a multiple of four.
  std::copy(header.begin(), header.end(), header_at_end.end() - 16);
  // Each size claims more than the vector holds, so a read past the first 4 MiB would leave the
  // buffer. 0xFFFFFFFD and 0xFFFFFFFF wrap to 0 if rounded up to a multiple of four in 32 bits,
  // and 0x80000000 is negative as a signed number.
  for (uint32_t host_size : {0xFFFFFFFFu, 0xFFFFFFFDu, 0x80000000u, kMaxStreamBytes + 1}) {
    ImageSource source = Source(junk, "junk.mpg");
    source.data_size = host_size;
    MpegImage refused(source);
    ImageInfo info = {};
    EXPECT_EQ(refused.GetImageInfo(&info), VSK_ERR_FORMAT) << host_size;

    source.data = header_at_end.data();
    MpegImage accepted(source);
    ASSERT_EQ(accepted.GetImageInfo(&info), VSK_OK) << host_size;
    EXPECT_EQ(info.width, 352);
    EXPECT_EQ(info.height, 240);
  }
}

// The data ends inside the first sequence header: there is no size to tell.
// Past the data the reader delivers zeros to a whole word in an elementary
// stream and end codes at once in a system stream, so each cut meets a
// different mix of them.
TEST_F(ImageInfoTest, SequenceHeaderThatTheDataEndsInsideIsNone) {
  for (const char* stream : {"mpeg1-352x240.mpg", "mpeg1-352x240.m1v"}) {
    const std::filesystem::path path = std::filesystem::path(TOVRIK_STREAM_DIR) / stream;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no " << path;
    const Bytes file = test_streams::ReadFile(path);
    const Bytes code = {0x00, 0x00, 0x01, 0xB3};
    // This is the offset just past the start code. If the code is not found, the sum exceeds the
    // file size and the assertion below stops the test.
    size_t header = std::search(file.begin(), file.end(), code.begin(), code.end()) - file.begin() +
                    code.size();
    ASSERT_LT(header + 12, file.size());
    // Eight header bytes follow the start code when no matrix is loaded. The cuts run from a start
    // code short of its last byte to a header short of its last byte.
    for (size_t cut = header - 1; cut < header + 8; ++cut) {
      Bytes bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
      EXPECT_EQ(Probe(bytes, "x.mpg"), VSK_ERR_FORMAT) << stream << " cut at " << cut;
    }
    // With the start code after it, the header is whole.
    Bytes whole(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(header + 12));
    ImageSource source = Source(whole, "x.mpg");
    MpegImage image(source);
    ImageInfo info = {};
    ASSERT_EQ(image.GetImageInfo(&info), VSK_OK) << stream;
    EXPECT_EQ(info.width, 352);
    EXPECT_EQ(info.height, 240);
  }

  // A header that loads an intra matrix, cut inside the matrix.
  Bytes with_matrix = SequenceHeader();
  with_matrix.back() |= 0x02;                       // load_intra_quantiser_matrix
  // The first entry begins in the lowest bit of the byte before, so each entry joins one bit with
  // seven of the next byte: 0 and 0010000 make 16. The very last bit is then the clear flag of the
  // second matrix.
  with_matrix.insert(with_matrix.end(), 64, 0x20);  // entries of 16; no non-intra matrix
  AppendPicture(&with_matrix, 0, 1);
  EXPECT_EQ(Probe(with_matrix, "clip.m1v"), VSK_OK);
  // The header is now 12 + 64 = 76 bytes long, so a cut at 75 lacks a single byte. The size was
  // read long before that, yet the header must be refused.
  for (size_t cut : {13, 40, 74, 75}) {
    Bytes bytes(with_matrix.begin(), with_matrix.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_EQ(Probe(bytes, "clip.m1v"), VSK_ERR_FORMAT) << "cut at " << cut;
  }
}

TEST_F(ImageInfoTest, NullNameIsRefusedEvenForValidData) {
  Bytes bytes = ElementaryStream(3);
  ImageSource source = Source(bytes, nullptr);
  MpegImage image(source);
  ImageInfo info = {};
  EXPECT_EQ(image.GetImageInfo(&info), VSK_ERR_FORMAT);
}

TEST_F(ImageInfoTest, SizeComesFromTheFirstSequenceHeader) {
  Bytes bytes = ElementaryStream(3);
  ImageSource source = Source(bytes, "clip.m1v");
  MpegImage image(source);
  ImageInfo info = {};
  ASSERT_EQ(image.GetImageInfo(&info), VSK_OK);
  EXPECT_EQ(info.width, 352);
  EXPECT_EQ(info.height, 240);
  EXPECT_EQ(info.format_tag, kMpgFormatTag);
  EXPECT_EQ(info.bits_per_sample, 8);
  EXPECT_EQ(info.samples_per_pixel, 3);
  EXPECT_EQ(info.image_flags, 0u);
  EXPECT_EQ(info.page_count, 1);
  EXPECT_EQ(image.analysed, 1);
}

TEST_F(ImageInfoTest, AnimationCountsAtMostOneMorePictureThanFrames) {
  Settings.Animate = 1;
  struct Case {
    int pictures;
    int counted;
    int pages;
  };
  // Counting stops at the 43rd picture, one past the 42 pages given. Of 500 pictures 43 are
  // counted, while streams of 42 or 10 are counted whole and give a page for each picture.
  for (const Case& c : {Case{10, 10, 10}, Case{500, 43, 42}, Case{42, 42, 42}}) {
    Bytes bytes = ElementaryStream(c.pictures);
    ImageSource source = Source(bytes, "clip.m1v");
    MpegImage image(source);
    ImageInfo info = {};
    ASSERT_EQ(image.GetImageInfo(&info), VSK_OK);
    EXPECT_EQ(image.picture_count, c.counted) << c.pictures;
    EXPECT_EQ(info.page_count, c.pages) << c.pictures;
    EXPECT_EQ(info.image_flags, 3u);
    EXPECT_EQ(image.insert_pos, image.iframes.Count());
  }
}

TEST_F(ImageInfoTest, SequenceHeaderWithoutPicturesIsStillOnly) {
  // Only a header and an end code: enough for a still, which needs just the size here, but
  // animation needs at least one picture.
  Bytes bytes = ElementaryStream(0);
  Settings.Animate = 1;
  EXPECT_EQ(Probe(bytes, "clip.m1v"), VSK_ERR_FORMAT);
  Settings.Animate = 0;
  EXPECT_EQ(Probe(bytes, "clip.m1v"), VSK_OK);
}

TEST_F(ImageInfoTest, NeitherModeLeavesFlagsAndPageCountAlone) {
  Settings.Animate = 0;
  Settings.Frame = 0;
  Bytes bytes = ElementaryStream(5);
  ImageSource source = Source(bytes, "clip.m1v");
  MpegImage image(source);
  ImageInfo info = {};
  // Marker values that GetImageInfo must not overwrite when both modes are off; the size is still
  // filled in.
  info.image_flags = 77;
  info.page_count = 55;
  ASSERT_EQ(image.GetImageInfo(&info), VSK_OK);
  EXPECT_EQ(info.image_flags, 77u);
  EXPECT_EQ(info.page_count, 55);
  EXPECT_EQ(info.width, 352);
}

TEST_F(ImageInfoTest, DataIsEnsuredOnceWithTheCappedSize) {
  Bytes small = ElementaryStream(5);
  ImageSource source = Source(small, "clip.m1v");
  MpegImage image(source);
  ImageInfo info = {};
  ASSERT_EQ(image.GetImageInfo(&info), VSK_OK);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.wanted, small.size());
  // The second call on the same image must not ask the host for the data again.
  ASSERT_EQ(image.GetImageInfo(&info), VSK_OK);
  EXPECT_EQ(log.calls, 1);

  Bytes big = ElementaryStream(5);
  // The padding makes the data 10 MiB, but the callback may be asked for no more than 0x400000
  // bytes, which is 4 MiB.
  big.resize(10u << 20);
  source = Source(big, "big.m1v");
  MpegImage big_image(source);
  ASSERT_EQ(big_image.GetImageInfo(&info), VSK_OK);
  EXPECT_EQ(log.calls, 2);
  EXPECT_EQ(log.wanted, 0x400000u);

  MpegImage loaded(source);
  // An image whose bytes are already marked as available up to the cap has nothing to ask for, so
  // the count stays at 2.
  loaded.bytes_available = 0x400000;
  ASSERT_EQ(loaded.GetImageInfo(&info), VSK_OK);
  EXPECT_EQ(log.calls, 2);
}

TEST_F(ImageInfoTest, PageCountFollowsTheSettingsOfTheMoment) {
  Bytes bytes = ElementaryStream(10);
  ImageSource source = Source(bytes, "clip.m1v");
  MpegImage image(source);
  ImageInfo info = {};
  ASSERT_EQ(image.GetImageInfo(&info), VSK_OK);
  // Analysed in still-frame mode, nothing was counted yet.
  Settings.Animate = 1;
  // The page count is worked out anew from the current mode, but the pictures are not analysed
  // again, so the count of 0 from still mode shows through.
  ASSERT_EQ(image.GetImageInfo(&info), VSK_OK);
  EXPECT_EQ(info.page_count, 0);
}

TEST_F(ImageInfoTest, PageInfoRangesAndFrameDelays) {
  Bytes bytes = ElementaryStream(10);
  ImageSource source = Source(bytes, "clip.m1v");
  MpegImage image(source);
  ImageInfo info = {};
  ASSERT_EQ(image.GetImageInfo(&info), VSK_OK);

  PageInfo page = {};
  // In still mode the delay is left alone, so this marker must survive the call.
  page.frame_delay = 1234;
  EXPECT_EQ(image.GetPageInfo(0, &page), VSK_OK);
  EXPECT_EQ(page.page_flags, 1u);
  EXPECT_EQ(page.width, 352);
  EXPECT_EQ(page.height, 240);
  EXPECT_EQ(page.bits_per_sample, 8);
  EXPECT_EQ(page.samples_per_pixel, 3);
  EXPECT_EQ(page.frame_delay, 1234);
  EXPECT_EQ(image.GetPageInfo(1, &page), VSK_ERR_PAGE);

  Settings.Animate = 1;
  // A new image is needed because the first one was analysed in still mode and has no pictures
  // counted.
  MpegImage animated(source);
  ASSERT_EQ(animated.GetImageInfo(&info), VSK_OK);
  ASSERT_EQ(info.page_count, 10);
  // Only a page at or beyond the page count is none; a negative page is
  // decoded as the first I-picture, and its record is filled.
  for (auto [n, status] :
       {std::pair{9, VSK_OK}, std::pair{10, VSK_ERR_PAGE}, std::pair{INT32_MAX, VSK_ERR_PAGE},
        std::pair{-1, VSK_OK}, std::pair{INT32_MIN, VSK_OK}}) {
    // Starting from zeros shows that a refused page leaves the width unwritten.
    PageInfo filled = {};
    EXPECT_EQ(animated.GetPageInfo(n, &filled), status) << n;
    EXPECT_EQ(filled.width, status == VSK_OK ? 352 : 0) << n;
  }
  for (auto [speed, delay] : {std::pair{7, 142}, std::pair{30, 33}, std::pair{1, 1000}}) {
    // The delay is 1000 divided by the speed, with the fraction dropped: 1000 / 7 gives 142 and
    // 1000 / 30 gives 33. It follows the setting at each call, without a new analysis.
    Settings.animate_speed_pos = speed;
    ASSERT_EQ(animated.GetPageInfo(0, &page), VSK_OK);
    EXPECT_EQ(page.frame_delay, delay);
  }
}

// The end codes after a system stream's payload need not fall on the words
// the search reads; the search must still end.
TEST_F(ImageInfoTest, SystemStreamWithoutSequenceHeaderIsRefused) {
  // These lengths leave every possible remainder when divided by four.
  for (int payload_length : {5, 6, 7, 8}) {
    Bytes bytes = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x01};
    // The packet length also counts the 0F byte before the payload, hence the 1 added.
    Append(&bytes, {0x00, 0x00, 0x01, 0xE0, 0x00, static_cast<uint8_t>(payload_length + 1), 0x0F});
    for (int i = 0; i < payload_length; ++i) bytes.push_back(static_cast<uint8_t>(0x40 + i));
    Append(&bytes, {0x00, 0x00, 0x01, 0xB9});
    EXPECT_EQ(Probe(bytes, "x.mpg"), VSK_ERR_FORMAT) << payload_length;
    bytes.resize(bytes.size() - 4);  // and with no end code at all
    EXPECT_EQ(Probe(bytes, "x.mpg"), VSK_ERR_FORMAT) << payload_length;
  }
}

TEST_F(ImageInfoTest, SystemStreamIsReadThroughItsVideoPackets) {
  Bytes video = ElementaryStream(4);
  Bytes bytes = {0x00, 0x00, 0x01, 0xBA, 0x21, 0x00, 0x01, 0x00, 0x01, 0x80, 0x00, 0x01};
  // Audio first, then the video split over two packets.
  Append(&bytes, {0x00, 0x00, 0x01, 0xC0, 0x00, 0x04, 0x0F, 0x00, 0x00, 0x01});
  // The first packet ends right after the two sizes in the sequence header, so the rest of the
  // header has to be joined from the second packet.
  size_t split = 7;
  Append(&bytes, {0x00, 0x00, 0x01, 0xE0, 0x00, static_cast<uint8_t>(split + 1), 0x0F});
  bytes.insert(bytes.end(), video.begin(), video.begin() + split);
  // The video is 12 + 4 * 14 + 4 = 72 bytes, so this length is 66. Only its low byte is written,
  // which limits the second packet to 254 bytes of video.
  Append(&bytes,
         {0x00, 0x00, 0x01, 0xE0, 0x00, static_cast<uint8_t>(video.size() - split + 1), 0x0F});
  bytes.insert(bytes.end(), video.begin() + split, video.end());
  Settings.Animate = 1;
  ImageSource source = Source(bytes, "x.bin");
  MpegImage image(source);
  ImageInfo info = {};
  ASSERT_EQ(image.GetImageInfo(&info), VSK_OK);
  EXPECT_EQ(DemuxActive, 1);
  EXPECT_EQ(info.width, 352);
  EXPECT_EQ(info.height, 240);
  EXPECT_EQ(info.page_count, 4);
}

// Frames coded as two fields: only a frame's first field may start a run, so
// the second of two I-fields is counted but not recorded.
TEST_F(ImageInfoTest, OnlyFirstFieldsAreRecordedAsIPictures) {
  Bytes bytes = SequenceHeader();
  struct Field {
    int coding_type;
    uint8_t structure;  // 1 top, 2 bottom, 3 frame
  };
  const Field fields[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 3}, {1, 2}, {1, 1}, {2, 1}, {1, 2}};
  int temporal_reference = 0;
  for (const Field& field : fields) {
    // Every field gets a temporal_reference of its own, so the expected pairing can come only from
    // the order and structure of the fields.
    AppendPictureHeader(&bytes, temporal_reference++, field.coding_type);
    // Picture coding extension: id 8, f_codes, intra_dc_precision, picture_structure.
    Append(&bytes, {0x00, 0x00, 0x01, 0xB5, 0x8F, 0xFF,
                    static_cast<uint8_t>(0xF0 | field.structure), 0x80, 0x00});
    AppendSlice(&bytes);
  }
  Append(&bytes, {0x00, 0x00, 0x01, 0xB7});
  Settings.Animate = 1;
  ImageSource source = Source(bytes, "fields.m2v");
  MpegImage image(source);
  ImageInfo info = {};
  ASSERT_EQ(image.GetImageInfo(&info), VSK_OK);
  // Each field counts as a picture, so the numbers recorded below are places among nine pictures,
  // starting from 1.
  EXPECT_EQ(image.picture_count, 9);
  std::vector<int32_t> recorded;
  for (int32_t i = 0; i < image.iframes.Count(); ++i)
    recorded.push_back(image.iframes.GetAt(i)->picture_number);
  // 1-2 a pair of I-fields, 5 a frame, 6-7 a pair, 8-9 a P then an I second field.
  EXPECT_EQ(recorded, (std::vector<int32_t>{1, 5, 6}));
}

// A transport stream of a sequence header and one I-picture, in packets.
Bytes TransportStream(uint8_t video_type = 0x02) {
  using namespace transport_packets;
  Bytes video = SequenceHeader();
  AppendPicture(&video, 0, 1);
  Append(&video, {0x00, 0x00, 0x01, 0xB7});
  // Audio comes first in the map and its packets surround the video, so the video must be chosen
  // by its stream type. The 30 bytes of video fit in one packet.
  return Join({AssociationTable(), MapTable({{0x03, kAudioPid}, {video_type, kVideoPid}}),
               Packet({kAudioPid, true, 0}, Bytes(60, 0x11)),
               Packet({kVideoPid, true, 0}, Join({VideoPesStart(), video})),
               Packet({kAudioPid, false, 1}, Bytes(60, 0x22))});
}

TEST_F(ImageInfoTest, TransportStreamsAreRecognisedByTheirSyncBytes) {
  Bytes stream = TransportStream();
  // Cutting 77 of the first packet's 188 bytes puts the first whole packet at offset 111 and
  // spoils the association table, yet the video must still be found.
  Bytes cut(stream.begin() + 77, stream.end());
  // A cut that begins with a slice's start code.
  Bytes at_slice = transport_packets::Join({{0x00, 0x00, 0x01, 0x11}, stream});
  Bytes broken = stream;  // no run of five sync bytes a packet apart
  // Offsets 376 and 752 are where the third and fifth packets begin.
  broken[2 * 188] = 0x00;
  broken[4 * 188] = 0x00;
  struct Case {
    const char* name;
    const Bytes& data;
    const char* file_name;
    int32_t status;
  };
  const Bytes time_coded = transport_packets::TimeCoded(stream);
  // The payload is the same MPEG video as before; only the type in the map differs, so that type
  // alone causes the refusal.
  const Bytes h264 = TransportStream(0x1B);
  const Case cases[] = {
      {"188-byte packets", stream, "clip.dat", VSK_OK},
      {"192-byte packets", time_coded, "clip.dat", VSK_OK},
      {"cut in its first packet, MPEG name", cut, "clip.mpg", VSK_OK},
      {"cut in its first packet, other name", cut, "clip.ts", VSK_OK},
      {"cut at a slice's start code", at_slice, "clip.ts", VSK_OK},
      {"no run of sync bytes", broken, "clip.dat", VSK_ERR_FORMAT},
      {"H.264 video only", h264, "clip.dat", VSK_ERR_FORMAT},
  };
  for (const Case& c : cases) {
    // The stream holds a single picture, so both modes must give one page.
    for (int32_t animate : {0, 1}) {
      Settings.Animate = animate;
      ImageSource source = Source(c.data, c.file_name);
      MpegImage image(source);
      ImageInfo info = {};
      ASSERT_EQ(image.GetImageInfo(&info), c.status) << c.name << " animate " << animate;
      if (c.status != VSK_OK) continue;
      EXPECT_EQ(DemuxActive, kDemuxTransport) << c.name;
      EXPECT_EQ(info.width, 352) << c.name;
      EXPECT_EQ(info.height, 240) << c.name;
      EXPECT_EQ(info.page_count, 1) << c.name;
    }
  }
}

}  // namespace
