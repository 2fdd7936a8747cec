#include "file_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "format/mpeg_constants.h"
#include "loaded_file.h"
#include "opened_image.h"
#include "page_pictures.h"
#include "run_settings.h"
#include "start_codes.h"

namespace {

// Enough of a stream for a time stamp at any bit rate the plug-in shows.
constexpr size_t kStampSearch = 0x80000;
// A time is found when the stamps near it are this close, in seconds.
constexpr double kTimeTolerance = 0.2;
constexpr int kTimeSteps = 24;
// How much longer than the stamps the bit rate may make a file before its
// stamps are taken to start again inside it.
constexpr double kStampShortfall = 2;
// The first step back from a position with no sequence header after it.
constexpr uint64_t kStepBack = 0x100000;

// Digits only, at least one, into `value`.
bool WholeNumber(const std::string& text, long* value) {
  if (text.empty() || text.size() > 9 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *value = std::atol(text.c_str());
  return true;
}

// "ss" or "ss.ff", below 60.
bool SecondsField(const std::string& text, double* seconds) {
  const size_t point = text.find('.');
  long whole = 0, fraction = 0;
  const std::string after = point == std::string::npos ? "" : text.substr(point + 1);
  if (!WholeNumber(text.substr(0, point), &whole) ||
      (point != std::string::npos && !WholeNumber(after, &fraction)) || whole >= 60) {
    return false;
  }
  *seconds = whole + (after.empty() ? 0 : fraction / std::pow(10.0, after.size()));
  return true;
}

}  // namespace

bool ParsePosition(const std::string& text, FilePosition* position, std::string* error) {
  *position = FilePosition{};
  long number = 0;
  if (text.find(':') == std::string::npos) {
    if (WholeNumber(text, &number) && number >= 1 && number <= 99) {
      position->percent = static_cast<int>(number);
      return true;
    }
    *error = "'" + text + "' is neither a percentage from 1 to 99 nor a time (hh:mm:ss[.ff])";
    return false;
  }
  std::vector<std::string> fields;
  for (size_t from = 0;;) {
    const size_t colon = text.find(':', from);
    fields.push_back(text.substr(from, colon - from));
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  double seconds = 0;
  long hours = 0, minutes = 0;
  const bool parsed = fields.size() <= 3 && SecondsField(fields.back(), &seconds) &&
                      WholeNumber(fields[fields.size() - 2], &minutes) &&
                      (fields.size() == 2 || (WholeNumber(fields[0], &hours) && minutes < 60));
  if (!parsed) {
    *error = "'" + text + "' is not a time: hh:mm:ss[.ff] or mm:ss[.ff]";
    return false;
  }
  position->seconds = hours * 3600.0 + minutes * 60.0 + seconds;
  return true;
}

void AddPositionOption(CLI::App* command, FilePosition* position, const std::string& what) {
  command
      ->add_option_function<std::string>(
          "--at",
          [position](const std::string& text) {
            std::string error;
            if (!ParsePosition(text, position, &error)) throw CLI::ValidationError("--at", error);
          },
          what)
      ->type_name("PERCENT|TIME");
}

bool AnyLongFile(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    struct stat info;
    if (stat(file.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_size) > kMaxStreamBytes) {
      return true;
    }
  }
  return false;
}

double SpreadShare(int page, int count) { return (page + 0.5) / count; }

bool StartWindowedDecoding(const Plugin& plugin, std::string* error) {
  RunSettings run;
  run.mode = RunSettings::Mode::kStillFrame;
  run.frame_pos = 1;  // the window starts at the frame wanted
  return InitPlugin(plugin, run, error);
}

bool FileWindows::ReadAt(uint64_t offset, size_t length, std::vector<uint8_t>* bytes) {
  bytes->clear();
  if (offset >= size_) return false;
  bytes->resize(static_cast<size_t>(std::min<uint64_t>(length, size_ - offset)));
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes->size()) {
    const ssize_t got =
        pread(fd, bytes->data() + done, bytes->size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  close(fd);
  bytes->resize(done);
  return done > 0;
}

bool FileWindows::Open(const LoadedFile& head) {
  path_ = head.path();
  size_ = head.size();
  if (size_ <= kMaxStreamBytes) return false;
  head_bytes_.reset();
  own_head_.clear();
  if (head.window()) {
    // A file cut in front was opened from its first sequence header: the
    // positions are the file's own, and so is its start.
    if (!ReadAt(0, kHeadBytes, &own_head_)) return false;
  } else {
    head_bytes_ = head.bytes();
  }
  // The head as opened is scanned once for all who ask.
  facts_ = head_bytes_ && head_size() == head.loaded() ? head.facts()
                                                       : ScanStream(head_data(), head_size());
  if (facts_.mpeg_version == 0) return false;
  start_seconds_ = FirstTimeStamp(head_data(), head_size(), facts_.kind, facts_.frame_rate, true);
  return true;
}

size_t FileWindows::head_size() const {
  return head_bytes_ ? std::min(head_bytes_->size(), kHeadBytes) : own_head_.size();
}

bool FileWindows::HoldsSequenceHeader(uint64_t offset, size_t length) {
  // In pieces, as a stretch of video holds one near its start.
  constexpr size_t kPiece = 0x40000;
  std::vector<uint8_t> piece;
  for (size_t done = 0; done < length; done += kPiece - 3) {
    if (!ReadAt(offset + done, std::min(kPiece, length - done), &piece)) return false;
    if (FindStartCode(piece.data(), piece.size(), 0, kSequenceHeaderCode) < piece.size())
      return true;
    if (piece.size() < kPiece) return false;
  }
  return false;
}

uint64_t FileWindows::VideoEnd() {
  if (video_end_ > 0) return video_end_;
  const uint64_t reach = Reach();
  video_end_ = size_;
  if (size_ <= reach || HoldsSequenceHeader(size_ - reach, reach)) return video_end_;
  // The head holds a header and the end none: between them, the last
  // stretch that holds one, in a few reads however long the file. Out
  // from the head by doubling first, as a stream that stops early is
  // most often followed by far more of what is not video.
  uint64_t holds = 0, lacks = size_ - reach;
  for (uint64_t probe = std::max<uint64_t>(head_size(), reach); probe < lacks; probe *= 2) {
    if (!HoldsSequenceHeader(probe, reach)) {
      lacks = probe;
      break;
    }
    holds = probe;
  }
  while (lacks - holds > reach) {
    const uint64_t middle = holds + (lacks - holds) / 2;
    if (HoldsSequenceHeader(middle, reach)) {
      holds = middle;
    } else {
      lacks = middle;
    }
  }
  // Up to the last header of that stretch: a position past it would be
  // served by a window from before the one of an earlier position.
  std::vector<uint8_t> last;
  video_end_ = holds + reach;
  if (ReadAt(holds, static_cast<size_t>(reach), &last)) {
    const size_t found = FindLastStartCode(last.data(), last.size(), kSequenceHeaderCode);
    if (found < last.size()) video_end_ = holds + found + 1;
  }
  video_end_ = std::max<uint64_t>(video_end_, head_size());
  return video_end_;
}

double FileWindows::Duration() {
  if (duration_ < 0) {
    const uint64_t end = VideoEnd();
    StreamFacts measured = facts_;
    MeasureFileDuration(
        head_data(), head_size(), end,
        [this, end](size_t length, std::vector<uint8_t>* tail) {
          // Of the video's end, what lies beyond the head.
          const uint64_t tail_start =
              std::max<uint64_t>(end > length ? end - length : 0, head_size());
          tail->clear();
          return tail_start >= end ||
                 ReadAt(tail_start, static_cast<size_t>(end - tail_start), tail);
        },
        &measured);
    duration_ = measured.duration;
    // Files joined end to end start their stamps again: when the stamps
    // span far less than the bit rate says, they do not tell the file's
    // times, and the bytes do.
    const double by_rate = facts_.bit_rate > 0 ? end * 8.0 / facts_.bit_rate : 0;
    if (by_rate > kStampShortfall * duration_) {
      duration_ = by_rate;
      start_seconds_ = -1;
    }
  }
  return duration_;
}

uint64_t FileWindows::OffsetOfShare(double share) {
  const double clamped = std::min(1.0, std::max(0.0, share));
  const uint64_t end = VideoEnd();
  return std::min<uint64_t>(static_cast<uint64_t>(clamped * static_cast<double>(end)), end - 1);
}

uint64_t FileWindows::OffsetOfPage(int page, int count) {
  const double share = SpreadShare(page, count);
  uint64_t offset = 0;
  std::string ignored;
  if (Duration() > 0 && OffsetOfTime(share * Duration(), &offset, &ignored)) return offset;
  return OffsetOfShare(share);
}

double FileWindows::TimeAt(uint64_t offset) {
  if (start_seconds_ < 0 || !ReadAt(offset, kStampSearch, &stamp_bytes_)) return -1;
  const double stamp = FirstTimeStamp(stamp_bytes_.data(), stamp_bytes_.size(), facts_.kind,
                                      facts_.frame_rate, false);
  return stamp < 0 ? -1 : stamp - start_seconds_;
}

bool FileWindows::OffsetOfTime(double seconds, uint64_t* offset, std::string* error) {
  const double duration = Duration();
  if (duration > 0 && seconds >= duration) {
    *error =
        FormatSeconds(seconds) + " is past the end of the file (" + FormatSeconds(duration) + ")";
    return false;
  }
  const uint64_t end = VideoEnd();
  const double bytes_a_second = duration > 0 ? end / duration : facts_.bit_rate / 8.0;
  if (bytes_a_second <= 0) {
    *error = "cannot tell where " + FormatSeconds(seconds) +
             " is: the file has neither time stamps nor a bit rate";
    return false;
  }
  // Where the bytes say, then a search between stamps known to lie before
  // and after the time, each step where the two say it lies, and never
  // less than an eighth into the stretch, so that it always narrows.
  double at = std::min(seconds * bytes_a_second, static_cast<double>(end - 1));
  double low = 0, high = static_cast<double>(end);
  double low_time = 0, high_time = duration > 0 ? duration : seconds + 1;
  for (int step = 0; step < kTimeSteps && high - low > kStampSearch; ++step) {
    const double found = TimeAt(static_cast<uint64_t>(at));
    if (found < 0 || std::fabs(found - seconds) < kTimeTolerance) break;
    if (found < seconds) {
      low = at;
      low_time = found;
    } else {
      high = at;
      high_time = found;
    }
    const double guess =
        low + (seconds - low_time) / std::max(high_time - low_time, 1e-3) * (high - low);
    const double margin = (high - low) / 8;
    at = std::min(high - margin, std::max(low + margin, guess));
  }
  *offset = static_cast<uint64_t>(at);
  return true;
}

size_t FileWindows::WindowLength() const {
  // A second of the stream at its bit rate holds the run of a window's
  // first frame, from the I-picture on; a stream without a rate gets all
  // the plug-in reads.
  if (facts_.bit_rate <= 0) return kMaxStreamBytes;
  return static_cast<size_t>(std::clamp<int64_t>(facts_.bit_rate / 8, kHeadBytes, kMaxStreamBytes));
}

bool FileWindows::Decode(const Plugin& plugin, uint64_t offset, bool timed, WindowFrame* frame,
                         std::string* error, const WindowFrame* before) {
  // Past the last sequence header, the window starts at an earlier one:
  // stepping back by twice as much each time, within the reach of a
  // header, to the start at the latest.
  OpenedImage image(plugin);
  uint64_t from = offset;
  for (uint64_t back = kStepBack;; back *= 2) {
    if (image.OpenWindow(path_, from, facts_.kind, WindowLength(), error)) break;
    if (from == 0 || offset - from >= Reach()) {
      *error = "no picture near byte " + std::to_string(offset);
      return false;
    }
    from = offset > back ? offset - back : 0;
  }
  if (image.info().image_flags != 0 || image.page_count() < 1) {
    *error = "the plug-in did not take this run's settings (still frame mode)";
    return false;
  }
  const LoadedFile& window = image.file();
  // Positions closer than a group of pictures find the same window: a
  // short file of a high bit rate gives many pages of each.
  if (before && window.window_offset() == before->offset && window.loaded() == before->length) {
    frame->offset = before->offset;
    frame->length = before->length;
    frame->seconds = before->seconds;
    frame->repeats = true;
    return true;
  }
  if (!image.Decode(0, &frame->bitmap, error)) return false;
  frame->offset = window.window_offset();
  frame->length = window.loaded();
  frame->seconds = -1;
  if (!timed) return true;
  Duration();  // which settles whether the stamps tell the file's times
  // The picture shown, after the time stamp of the window's first picture:
  // a PTS is that picture's own time, a GOP time code that of its group's
  // first picture in display order. A system or transport stream's window
  // is its video alone: its stamp is in the packets there.
  const StreamFacts shown_facts = ScanStream(window.data(), window.loaded());
  const PagePicture shown = StillPagePicture(shown_facts, 1);
  const double rate = facts_.frame_rate;
  const bool packets = facts_.kind != StreamKind::kElementary;
  if (packets) ReadAt(frame->offset, kStampSearch, &stamp_bytes_);
  const double stamp =
      packets ? FirstTimeStamp(stamp_bytes_.data(), stamp_bytes_.size(), facts_.kind, rate, false)
              : FirstTimeStamp(window.data(), window.loaded(), facts_.kind, rate, false);
  if (shown.number > 0 && shown.seconds >= 0 && stamp >= 0 && start_seconds_ >= 0) {
    double first = 0;
    if (packets && shown_facts.pictures[0].display_index >= 0) {
      first = shown_facts.pictures[0].display_index / rate;
    }
    frame->seconds = stamp - start_seconds_ + shown.seconds - first;
  } else if (facts_.bit_rate > 0) {
    frame->seconds = frame->offset * 8.0 / facts_.bit_rate;
  } else if (Duration() > 0) {
    frame->seconds = Duration() * frame->offset / VideoEnd();
  }
  return true;
}

bool FileWindows::DecodeSpread(const Plugin& plugin, int count, bool timed, bool distinct,
                               const TakeFrame& take, int* left_out) {
  *left_out = 0;
  bool any = false;
  WindowFrame last;  // of the page before that had a picture
  for (int page = 0; page < count; ++page) {
    WindowFrame frame;
    std::string ignored;
    if (!Decode(plugin, OffsetOfPage(page, count), timed, &frame, &ignored,
                any ? &last : nullptr)) {
      ++*left_out;
      continue;
    }
    // A window that starts where the page before's did, or before it,
    // would show a frame the sheet has, or one out of order.
    if (distinct && any && frame.offset <= last.offset) continue;
    any = true;
    last.offset = frame.offset;
    last.length = frame.length;
    last.seconds = frame.seconds;
    if (!take(page, &frame)) return false;
  }
  return true;
}
