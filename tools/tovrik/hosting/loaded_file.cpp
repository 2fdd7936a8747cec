#include "loaded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "platform/posix/scoped_fd.h"
#include "start_codes.h"
#include "stream_packets.h"
#include "stream_scan.h"

namespace {

// Everything the plug-in may ask for is loaded already; it only needs to hear how much.
int32_t EnsureLoaded(uintptr_t context, uint32_t wanted, uint32_t* available) {
  size_t loaded = static_cast<size_t>(context);
  *available = wanted < loaded ? wanted : static_cast<uint32_t>(loaded);
  return 0;
}

std::string Reason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Fills the `size` bytes at `bytes` from the start of the file. An end
// before that means the file was cut short since its size was taken.
bool ReadFully(int fd, uint8_t* bytes, size_t size, std::string* error) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = read(fd, bytes + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      *error = Reason("cannot read", errno);
      return false;
    }
    if (got == 0) {
      *error = "cannot read: the file changed while it was read (" + std::to_string(done) + " of " +
               std::to_string(size) + " bytes)";
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

// Fills the `size` bytes at `bytes` from `offset`; false with a reason as
// ReadFully gives.
bool ReadFullyAt(int fd, uint64_t offset, uint8_t* bytes, size_t size, std::string* error) {
  size_t done = 0;
  while (done < size) {
    ssize_t got = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      *error = got < 0 ? Reason("cannot read", errno)
                       : std::string("cannot read: the file changed while it was read");
      return false;
    }
    done += static_cast<size_t>(got);
  }
  return true;
}

constexpr char kNoMemory[] = "cannot read: not enough memory";

}  // namespace

bool LoadedFile::Open(const std::string& path, std::string* error) {
  return Load(path, kMaxStreamBytes, error);
}

bool LoadedFile::OpenHead(const std::string& path, std::string* error) {
  if (!Load(path, kHeadBytes, error)) return false;
  // Windows start from a sequence header in the head; without one the
  // plug-in's own pages are all there is, over all it reads.
  if (head_only_ && facts().mpeg_version == 0) {
    return Load(path, kMaxStreamBytes, error);
  }
  return true;
}

bool LoadedFile::Load(const std::string& path, size_t limit, std::string* error) {
  Forget(path);
  // Non-blocking, so that a FIFO given by mistake is refused instead of waited on.
  ScopedFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) {
    *error = Reason("cannot open", errno);
    return false;
  }
  struct stat info;
  if (fstat(file.get(), &info) != 0) {
    *error = Reason("cannot open", errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? Reason("cannot open", EISDIR)
                                   : std::string("cannot open: not a regular file");
    return false;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  modified_ = info.st_mtime;
  const size_t read = size_ < kMaxStreamBytes ? static_cast<size_t>(size_) : kMaxStreamBytes;
  head_only_ = limit < read;
  if (!bytes_->Allocate(head_only_ ? limit : read)) {
    *error = kNoMemory;
    return false;
  }
  if (!ReadFully(file.get(), bytes_->data(), bytes_->size(), error)) {
    bytes_->Clear();
    return false;
  }
  return true;
}

void LoadedFile::Forget(const std::string& path) {
  window_offset_ = 0;
  head_only_ = false;
  window_ = false;
  path_ = path;
  // Anew, so that a holder of the bytes loaded before keeps them.
  bytes_ = std::make_shared<FileBytes>();
  facts_.reset();
  tail_.clear();
  tail_read_ = 0;
}

const StreamFacts& LoadedFile::facts() const {
  if (!facts_) facts_ = std::make_shared<const StreamFacts>(ScanStream(data(), loaded()));
  return *facts_;
}

const std::vector<uint8_t>& LoadedFile::tail(size_t length) {
  const uint64_t loaded_end = window_offset_ + bytes_->size();
  if (tail_read_ == length || size_ <= loaded_end) return tail_;
  tail_read_ = length;
  ScopedFd file(open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  const uint64_t beyond = size_ - loaded_end;
  tail_.resize(beyond < length ? static_cast<size_t>(beyond) : length);
  std::string error;
  if (file.get() < 0 ||
      !ReadFullyAt(file.get(), size_ - tail_.size(), tail_.data(), tail_.size(), &error)) {
    tail_.clear();
  }
  return tail_;
}

ImageSource LoadedFile::Source() const {
  static const uint8_t kEmpty = 0;
  ImageSource source = {};
  source.file_name = path_.c_str();
  source.data = bytes_->empty() ? &kEmpty : bytes_->data();
  // The file's own size, which the plug-in caps at what it reads; beyond
  // 32 bits it stays as large as a size can be said.
  // A window or a head is a stream of its own: the plug-in's pages lie within it.
  const uint64_t size = window_ || head_only_ ? bytes_->size() : size_;
  source.data_size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
  source.ensure_callback = EnsureLoaded;
  source.ensure_context = static_cast<uintptr_t>(bytes_->size());
  return source;
}

namespace {

// Past the window's length, room to find where the window starts.
constexpr size_t kWindowSearch = 0x100000;
// How much of a window is read at a time.
constexpr size_t kWindowStep = 0x80000;
// Past the video a window serves, what the last packets read may hold: two
// of the largest system-stream packets.
constexpr size_t kPacketSlack = 2 * (6 + 0xFFFF);

// Where a window of `kind` read into `data` starts (see LoadWindow); `size`
// when not within it. What is found in part of the data is what the whole
// would give.
size_t WindowStart(const uint8_t* data, size_t size, StreamKind kind) {
  if (kind == StreamKind::kTransport) return TransportSequenceStart(data, size);
  const bool packs = kind == StreamKind::kMpeg1System || kind == StreamKind::kMpeg2Program;
  for (size_t header = FindStartCode(data, size, 0, kSequenceHeaderCode); header < size;
       header = FindStartCode(data, size, header + 4, kSequenceHeaderCode)) {
    if (!packs) return header;
    size_t start = size;
    for (size_t at = FindStartCode(data, header, 0, kPackStartCode); at < header;
         at = FindStartCode(data, header, at + 4, kPackStartCode)) {
      start = at;
    }
    if (start < size) return start;
  }
  return size;
}

}  // namespace

bool LoadedFile::OpenWindow(const std::string& path, uint64_t from, StreamKind kind, size_t length,
                            std::string* error) {
  if (from == 0) return Open(path, error);
  struct stat info;
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<uint64_t>(info.st_size) <= kMaxStreamBytes) {
    return Open(path, error);
  }
  return LoadWindow(path, from, kind, length, error);
}

bool LoadedFile::OpenFromSequenceHeader(const std::string& path, StreamKind kind,
                                        std::string* error) {
  return LoadWindow(path, 0, kind, kMaxStreamBytes, error);
}

bool LoadedFile::LoadWindow(const std::string& path, uint64_t from, StreamKind kind, size_t length,
                            std::string* error) {
  Forget(path);
  ScopedFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info;
  if (file.get() < 0 || fstat(file.get(), &info) != 0) {
    *error = Reason("cannot open", errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = "cannot open: not a regular file";
    return false;
  }
  size_ = static_cast<uint64_t>(info.st_size);
  length = std::min<size_t>(length, kMaxStreamBytes);
  modified_ = info.st_mtime;
  if (from >= size_) {
    *error = "no sequence header after byte " + std::to_string(from) + " of the file";
    return false;
  }
  const uint64_t left = size_ - from;
  const size_t wanted = length + kWindowSearch;
  // Read in steps, up to what the window serves: its start, and from there
  // `length` bytes of video. Pages past that are never touched.
  FileBytes window;
  const size_t most = left < wanted ? static_cast<size_t>(left) : wanted;
  if (!window.Allocate(most)) {
    *error = kNoMemory;
    return false;
  }
  // The window starts at a sequence header, and in a system stream at the
  // last pack before it. The plug-in looks for its first sequence header
  // only in 4-byte steps through the video, and the packs before one need
  // not put it at such a step; so of a system stream it is handed the
  // video of the packs from there, joined, which starts at the header. A
  // transport stream's window starts at the packet that starts the video
  // packet holding the header; it too is handed its video.
  const bool packs = kind == StreamKind::kMpeg1System || kind == StreamKind::kMpeg2Program;
  size_t read = 0;
  size_t start = most;
  while (read < most) {
    size_t next = std::min(most, read + kWindowStep);
    if (start < most && !packs && kind != StreamKind::kTransport) {
      next = std::max(next, std::min(most, start + length));
    }
    if (!ReadFullyAt(file.get(), from + read, window.data() + read, next - read, error)) {
      return false;
    }
    read = next;
    if (start >= most) start = WindowStart(window.data(), read, kind);
    if (start >= read) {
      start = most;
      continue;
    }
    if (!packs && kind != StreamKind::kTransport) {
      if (read >= start + length) break;
      continue;
    }
    // A packet cut by the end of what is read gives less than it holds; the
    // packets walked from the start are the same however much follows.
    const size_t video = packs ? VideoPacketBytes(window.data() + start, read - start)
                               : TransportVideoBytes(window.data() + start, read - start);
    if (video >= length + kPacketSlack) break;
  }
  window.Keep(0, read);
  if (start >= read) start = window.size();
  const std::string none = "no sequence header after byte " + std::to_string(from) + " of the file";
  if (start >= window.size()) {
    *error = none;
    return false;
  }
  if (packs || kind == StreamKind::kTransport) {
    // Joined where the packets lie: no second block for the video.
    uint8_t* packets = window.data() + start;
    const size_t joined = packs ? JoinVideoPackets(packets, window.size() - start, packets)
                                : JoinTransportVideo(packets, window.size() - start, packets);
    const size_t video_header = FindStartCode(packets, joined, 0, kSequenceHeaderCode);
    if (video_header >= joined) {
      *error = none;
      return false;
    }
    window.Keep(start + video_header, joined - video_header);
  } else {
    window.Keep(start, length);
  }
  window.Keep(0, length);
  *bytes_ = std::move(window);
  window_offset_ = from + start;
  window_ = true;
  return true;
}
