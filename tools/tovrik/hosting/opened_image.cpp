#include "opened_image.h"

#include "stream_packets.h"

namespace {

constexpr uint32_t kNoModeFlags = 0xFFFFFFFFu;  // image_flags stays so when no mode is set

}  // namespace

OpenedImage::~OpenedImage() { Close(); }

void OpenedImage::Close() {
  if (image_) plugin_.CloseImage(image_);
  image_ = nullptr;
  info_ = {};
  facts_.reset();
  file_kind_ = StreamKind::kUnknown;
}

const StreamFacts& OpenedImage::scanned() {
  if (!facts_) {
    facts_ = std::make_unique<StreamFacts>(file_.facts());
    duration_measured_ = false;
  }
  return *facts_;
}

const StreamFacts& OpenedImage::facts() {
  scanned();
  if (!duration_measured_) {
    duration_measured_ = true;
    // A window from the first sequence header of a file the plug-in read
    // whole is all of its video: nothing lies beyond it.
    const bool whole = file_.window() && file_.size() <= kMaxStreamBytes;
    MeasureFileDuration(
        file_.data(), file_.loaded(), file_.size(),
        [this, whole](size_t length, std::vector<uint8_t>* bytes) {
          if (!whole) *bytes = file_.tail(length);
          return true;
        },
        facts_.get());
    // The window is the video alone; the file is of the kind it was.
    if (file_kind_ != StreamKind::kUnknown) facts_->kind = file_kind_;
  }
  return *facts_;
}

bool OpenedImage::Open(const std::string& path, std::string* error) {
  Close();
  return file_.Open(path, error) && (OpenLoaded(error) || OpenCutFile(path));
}

bool OpenedImage::OpenHead(const std::string& path, std::string* error) {
  Close();
  return file_.OpenHead(path, error) && (OpenLoaded(error) || OpenCutFile(path));
}

bool OpenedImage::OpenCutFile(const std::string& path) {
  // Cut in front of its first sequence header, off the plug-in's 4-byte
  // steps, or inside a pack or packet, a file is refused as a whole; from
  // that header on it is a stream the plug-in opens. The refusal stands
  // when that fails too.
  const StreamKind kind = scanned().kind;
  if (scanned().mpeg_version == 0) return false;
  std::string ignored;
  const bool opened = file_.OpenFromSequenceHeader(path, kind, &ignored) && OpenLoaded(&ignored);
  facts_.reset();
  if (opened) file_kind_ = kind;
  return opened;
}

bool OpenedImage::OpenWindow(const std::string& path, uint64_t from, StreamKind kind, size_t length,
                             std::string* error) {
  Close();
  return file_.OpenWindow(path, from, kind, length, error) && OpenLoaded(error);
}

bool OpenedImage::OpenLoaded(std::string* error) {
  ImageSource source = file_.Source();
  int32_t status = plugin_.OpenImage(&source, &image_);
  if (status != VSK_OK) {
    image_ = nullptr;
    if (file_.size() == 0) {
      *error = "not an MPEG video stream (the file is empty)";
    } else if (LooksLikeTransportStream(file_.data(), file_.loaded())) {
      const char* video = UnsupportedTransportVideo(file_.data(), file_.loaded());
      *error = video ? std::string(video) + " video in a transport stream is not supported"
                     : "no MPEG-1 or MPEG-2 video in this transport stream";
    } else if (scanned().kind != StreamKind::kUnknown && scanned().mpeg_version == 0) {
      *error = "not an MPEG video stream (no sequence header in the first 4 MiB)";
    } else if (scanned().mpeg_version != 0 && scanned().pictures.empty()) {
      *error = "no picture in the first 4 MiB";
    } else {
      *error = "not an MPEG video stream";
    }
    return false;
  }
  info_.image_flags = kNoModeFlags;
  plugin_.GetImageInfo(image_, &info_);
  if (info_.image_flags == kNoModeFlags) {
    // Neither mode is set: the saved settings name no mode the plug-in knows.
    info_.page_count = 0;
  }
  return true;
}

std::string OpenedImage::PageFailure(int page, int32_t status) {
  switch (status) {
    case VSK_ERR_PAGE:
      return "page " + std::to_string(page + 1) + " out of range (" + std::to_string(page_count()) +
             (page_count() == 1 ? " page)" : " pages)");
    case VSK_ERR_NO_STREAM:
      return "the plug-in could not open a stream over the data";
    case VSK_ERR_FAILED: {
      bool any_intra = false;
      for (const PictureFacts& picture : scanned().pictures) {
        any_intra |= picture.coding_type == 1;
      }
      if (!any_intra) return "no I-picture in the first 4 MiB";
      return "page " + std::to_string(page + 1) + " yielded no picture";
    }
    default:
      return "page " + std::to_string(page + 1) + ": the plug-in failed (status " +
             std::to_string(status) + ")";
  }
}

bool OpenedImage::PageDelay(int page, int* delay_ms, std::string* error) {
  PageInfo info = {};
  info.frame_delay = -1;
  int32_t status = plugin_.GetPageInfo(image_, page, &info);
  if (status != VSK_OK) {
    *error = PageFailure(page, status);
    return false;
  }
  *delay_ms = info.frame_delay;
  return true;
}

bool OpenedImage::Decode(int page, PageBitmap* bitmap, std::string* error) {
  if (page < 0 || page >= page_count()) {
    *error = PageFailure(page, VSK_ERR_PAGE);
    return false;
  }
  PageDecodeParams params = {};
  params.page = page;
  PageDecodeResult result = {};
  int32_t status = plugin_.PageDecode(image_, &params, &result);
  if (status != VSK_OK) {
    *error = PageFailure(page, status);
    return false;
  }
  return bitmap->Adopt(result.bitmap, error);
}
