#include "output_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace {

// Read by a signal handler, so a fixed table of C strings: slots are filled
// before the count grows and cleared, never moved, when a file is done.
constexpr int kMaxStaged = 256;
char* volatile staged_paths[kMaxStaged];
volatile sig_atomic_t staged_count = 0;

void Remember(const std::string& temporary) {
  if (staged_count >= kMaxStaged) return;
  staged_paths[staged_count] = strdup(temporary.c_str());
  staged_count = staged_count + 1;
}

void Forget(const std::string& temporary) {
  for (int i = 0; i < staged_count; ++i) {
    char* path = staged_paths[i];
    if (path && temporary == path) {
      staged_paths[i] = nullptr;
      std::free(path);
      return;
    }
  }
}

void RemoveStagedAndDie(int signal_number) {
  for (int i = 0; i < staged_count; ++i) {
    if (char* path = staged_paths[i]) unlink(path);
  }
  std::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// "dir/" of "dir/name"; "" for a name alone.
std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string CannotWrite(int error) { return std::string("cannot write: ") + std::strerror(error); }

// Closes `fd` after writing `ok` or failing with `write_errno`: a close that
// fails fails the write too, since some file systems report write errors
// only there. False with the first failure's reason.
bool CloseWritten(int fd, bool ok, int write_errno, std::string* error) {
  if (close(fd) != 0 && ok) {
    ok = false;
    write_errno = errno;
  }
  if (!ok) *error = CannotWrite(write_errno);
  return ok;
}

mode_t NewFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

bool IsStream(mode_t mode) { return S_ISCHR(mode) || S_ISFIFO(mode); }

enum class Target { kFile, kStream, kRefused };

// Followed through a link, so that a link to a device (/dev/fd/1 on a
// pipe) is written through and a link to a file replaced. A directory
// stays a file here: its rename fails and says why.
Target TargetOf(const std::string& path) {
  if (IsStandardOutput(path)) return Target::kStream;
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return Target::kFile;
  if (S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) return Target::kFile;
  return IsStream(status.st_mode) ? Target::kStream : Target::kRefused;
}

// A reader that went away ends the write with EPIPE, reported as a failed
// write, instead of killing the worker as a crash.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~PipeSignalIgnored() { sigaction(SIGPIPE, &saved_, nullptr); }
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

 private:
  struct sigaction saved_;
};

bool WriteIntoStream(const std::string& path, const std::vector<uint8_t>& bytes,
                     std::string* error) {
  PipeSignalIgnored pipe_signal;
  if (IsStandardOutput(path)) {
    if (WriteAll(STDOUT_FILENO, bytes)) return true;
    *error = CannotWrite(errno);
    return false;
  }
  int fd = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = CannotWrite(errno);
    return false;
  }
  // The name may have been given to a file since it was staged: a file is
  // never written into here, where it would not be emptied first.
  struct stat status;
  bool ok = fstat(fd, &status) == 0;
  int saved_errno = errno;
  if (ok && !IsStream(status.st_mode)) {
    close(fd);
    *error = "cannot write: it changed into a file while the picture was made";
    return false;
  }
  ok = ok && WriteAll(fd, bytes);
  if (!ok) saved_errno = errno;
  return CloseWritten(fd, ok, saved_errno, error);
}

}  // namespace

// /dev/stdout by its name, as tar and awk take it: it is a link, which a
// rename would replace with a file when standard output is one.
bool IsStandardOutput(const std::string& path) { return path == "-" || path == "/dev/stdout"; }

bool WriteIntoExisting(const std::string& path, const std::vector<uint8_t>& bytes, bool* existed,
                       std::string* error) {
  *existed = false;
  struct stat status;
  if (IsStandardOutput(path) || lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
    return true;
  }
  // O_NOFOLLOW and O_NONBLOCK: a link or FIFO put in its place since the
  // lstat is neither written through nor waited on, but left to OutputSet.
  int fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENXIO) return true;
    *error = CannotWrite(errno);
    return false;
  }
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return true;
  }
  *existed = true;
  const bool ok = ftruncate(fd, 0) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  return CloseWritten(fd, ok, errno, error);
}

OutputSet::~OutputSet() {
  for (int fd : fds_) {
    if (fd >= 0) close(fd);
  }
  for (const std::string& temporary : temporaries_) {
    unlink(temporary.c_str());
    Forget(temporary);
  }
}

bool OutputSet::Stage(const std::string& path, const std::vector<uint8_t>& bytes,
                      std::string* error) {
  switch (TargetOf(path)) {
    case Target::kStream:
      if (IsStandardOutput(path) && isatty(STDOUT_FILENO)) {
        *error = "cannot write: standard output is a terminal";
        return false;
      }
      paths_.push_back(path);
      streams_.push_back({path, bytes});
      return true;
    case Target::kRefused:
      *error = "cannot write: not a regular file, a character device or a FIFO";
      return false;
    case Target::kFile:
      break;
  }
  std::string folder = FolderOf(path);
  std::string temporary = folder + "." + path.substr(folder.size()) + ".tovrik-XXXXXX";
  int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    *error = CannotWrite(errno);
    return false;
  }
  Remember(temporary);
  paths_.push_back(path);
  temporaries_.push_back(temporary);
  finals_.push_back(path);
  fds_.push_back(fd);  // kept open until the set is synced
  if (fchmod(fd, NewFileMode()) == 0 && WriteAll(fd, bytes)) return true;
  *error = CannotWrite(errno);
  return false;
}

// Synced before the renames, so that after a crash each name holds either
// the old file or the whole new one: a lone file by itself, a set (the
// numbered pages of an animation) with one sync of the file system of each
// folder it is in, not one for every page.
bool OutputSet::SyncAndClose(std::string* failed_path, std::string* error) {
  const bool alone = fds_.size() == 1;
  std::vector<std::string> synced_folders;
  for (size_t i = 0; i < fds_.size(); ++i) {
    bool ok = true;
    std::string folder = FolderOf(temporaries_[i]);
    if (alone) {
      ok = fsync(fds_[i]) == 0;
    } else if (std::find(synced_folders.begin(), synced_folders.end(), folder) ==
               synced_folders.end()) {
      ok = syncfs(fds_[i]) == 0;
      synced_folders.push_back(folder);
    }
    int saved = errno;
    if (close(fds_[i]) != 0 && ok) {
      ok = false;
      saved = errno;
    }
    fds_[i] = -1;
    if (!ok) {
      *failed_path = finals_[i];
      *error = CannotWrite(saved);
      return false;
    }
  }
  fds_.clear();
  return true;
}

bool OutputSet::Commit(std::string* failed_path, std::string* error) {
  if (!SyncAndClose(failed_path, error)) return false;
  // Before the renames, so that a stream that cannot take its picture
  // (a full device, a reader gone) leaves every file as it was.
  for (const Stream& stream : streams_) {
    if (!WriteIntoStream(stream.path, stream.bytes, error)) {
      *failed_path = stream.path;
      return false;
    }
  }
  streams_.clear();
  while (!temporaries_.empty()) {
    if (rename(temporaries_.front().c_str(), finals_.front().c_str()) != 0) {
      *failed_path = finals_.front();
      *error = CannotWrite(errno);
      return false;
    }
    Forget(temporaries_.front());
    temporaries_.erase(temporaries_.begin());
    finals_.erase(finals_.begin());
  }
  return true;
}

bool MakeFolders(const std::string& folder, std::string* error) {
  std::string path;
  size_t start = 0;
  while (start <= folder.size()) {
    size_t slash = folder.find('/', start);
    if (slash == std::string::npos) slash = folder.size();
    path = folder.substr(0, slash);
    start = slash + 1;
    if (path.empty() || path == "." || path == "..") continue;
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
      *error = std::string("cannot make the folder: ") + std::strerror(errno);
      return false;
    }
  }
  struct stat info;
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    *error = "cannot make the folder: " + std::string(std::strerror(ENOTDIR));
    return false;
  }
  return true;
}

void RemoveStagedOnSignal() {
  struct sigaction action = {};
  action.sa_handler = RemoveStagedAndDie;
  sigemptyset(&action.sa_mask);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}
