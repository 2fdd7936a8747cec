// The decode run: from a chosen I-picture, let the decoding core decode a
// bounded number of pictures into three frame stores and hand the newest
// reference frame to the frame output. Its state is process-wide; a page pass
// may keep it, for one image, for the image's next page to go on from.
#pragma once

#include <cstdint>

// Sets the core up for one pass: clears matrix_coefficients, builds
// SampleClipTable (a global-memory block owned by this pass) and fills
// IdctClipTable. When the block cannot be had, SampleClipTable stays null and
// DecodeFromIPicture decodes nothing.
void DecoderInit();
// Frees the block of SampleClipTable and clears the pointer.
void DecoderRelease();

// Walks the picture headers from the start of the stream, counting them
// (1-based, fields singly); when picture start_picture is an I-picture,
// decodes a run of at most run_length + 2 pictures from it (one when
// run_length is negative). Whether a frame came out is OutputFrame's to tell.
void DecodeFromIPicture(int32_t start_picture, int32_t run_length);

// A page pass of `image` (a token naming one open image) over the stream just
// opened as `handle`, after ReaderBegin(handle) and DecoderInit: gives the
// frame that ProbeStreamKind(true) and DecodeFromIPicture would, going on
// from the run the image's last pass kept when that gives the same frame.
// A run that stopped at its length is kept, stores, reader and header values,
// for the image's next pass; another image's kept run is dropped first. With
// `last_page` (a still's one page) no pass goes on from this one: nothing is
// kept, and the stores of a large frame give their pages back to the system
// before the frame's bitmap is made and as it is converted, so that its
// stores and its bitmap are not resident whole at once.
void DecodePageRun(const void* image, int32_t handle, int32_t start_picture, int32_t run_length,
                   bool last_page = false);
// Frees the run kept for `image`; nothing when another image's is kept.
void DropKeptRun(const void* image);

// Reads the headers up to the next picture header through CurrentReader,
// which ReaderBegin pointed at ReaderRecord and nothing repoints (the core
// decodes one layer and passes over the scalable extensions): 1 after one,
// 0 at a sequence end.
int32_t NextPictureHeader();

// The steps of a run, exposed for tests.
void DecodeRun(int32_t run_length);
// Applies the MPEG-1 defaults, sets the geometry (GeometryOf) and allocates
// the three stores and the macroblock map. Answers false, with nothing left
// allocated, when the stream cannot be decoded (reserved chroma_format, no
// picture area) or a block cannot be allocated.
bool SequenceSetup();
void SequenceTeardown();
// Decodes the picture just read into its store and keeps the stores' fields
// held: what the data does not give, or a picture the core refuses, is
// concealed from this run's own pictures.
void DecodePicture();
// Keeps the field pairing of a picture the run does not decode.
void PassOverPicture();
void UpdateReferenceFrames();
// Hands the newest reference frame to OutputFrame when it is whole and some
// slice of the data reached it.
void FlushLastFrame();
