#include "mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// Everything is mapped already; the plug-in only needs to hear how much.
int32_t EnsureMapped(uintptr_t context, uint32_t wanted, uint32_t* available) {
  size_t size = static_cast<size_t>(context);
  *available = wanted < size ? wanted : static_cast<uint32_t>(size);
  return 0;
}

std::string Reason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

}  // namespace

MappedFile::~MappedFile() {
  if (data_) munmap(const_cast<uint8_t*>(data_), size_);
}

bool MappedFile::Open(const std::string& path, std::string* error) {
  path_ = path;
  // Non-blocking, so that a FIFO given by mistake is refused instead of waited on.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *error = Reason("cannot open", errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    *error = Reason("cannot open", errno);
    close(fd);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = S_ISDIR(info.st_mode) ? Reason("cannot open", EISDIR)
                                   : std::string("cannot open: not a regular file");
    close(fd);
    return false;
  }
  size_ = static_cast<size_t>(info.st_size);
  modified_ = info.st_mtime;
  if (size_ > 0) {
    void* mapping = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapping == MAP_FAILED) {
      *error = Reason("cannot read", errno);
      close(fd);
      return false;
    }
    data_ = static_cast<const uint8_t*>(mapping);
  }
  close(fd);
  return true;
}

ImageSource MappedFile::Source() const {
  static const uint8_t kEmpty = 0;
  ImageSource source = {};
  source.file_name = path_.c_str();
  source.data = data_ ? data_ : &kEmpty;
  // The plug-in reads at most the first 4 MiB; larger sizes are capped there.
  source.data_size = size_ > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size_);
  source.ensure_callback = EnsureMapped;
  source.ensure_context = static_cast<uintptr_t>(size_);
  return source;
}
