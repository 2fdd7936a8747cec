#include "platform/posix/registry/registry_store.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/posix/scoped_fd.h"

void (*RegistryBeforeReplace)() = nullptr;

namespace {

constexpr LONG kErrorReadFault = 30;  // ERROR_READ_FAULT
constexpr char kFileName[] = "registry";
constexpr char kLockName[] = "registry.lock";
constexpr std::string_view kTemporaryPrefix = "registry.tmp-";

LONG WriteStatus(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENOMEM:
      return ERROR_OUTOFMEMORY;
    default:
      return ERROR_WRITE_FAULT;
  }
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry;
  passwd* found = nullptr;
  int error;
  while ((error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::string();
  return found->pw_dir;
}

// Answers 0 or the errno of the first folder that could not be made.
int CreateFolders(const std::string& folder) {
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    std::string part = folder.substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0) {
      int error = errno;
      struct stat info;
      if (stat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return error;
    }
    if (slash == std::string::npos) return 0;
  }
}

LONG ReadWholeFile(const std::string& path, std::string* text) {
  text->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ERROR_SUCCESS;  // nothing saved yet
    return (errno == EACCES || errno == EPERM) ? ERROR_ACCESS_DENIED : kErrorReadFault;
  }
  ScopedFd file(fd);
  char chunk[65536];
  while (true) {
    ssize_t n = read(fd, chunk, sizeof chunk);
    if (n == 0) return ERROR_SUCCESS;
    if (n < 0) {
      if (errno == EINTR) continue;
      return kErrorReadFault;
    }
    text->append(chunk, static_cast<size_t>(n));
  }
}

int WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Leftovers of writers that died before their rename; safe to remove only
// while holding the lock, when no other writer can be midway.
void RemoveStaleTemporaries(const std::string& folder) {
  DIR* listing = opendir(folder.c_str());
  if (!listing) return;
  while (dirent* entry = readdir(listing)) {
    if (std::string_view(entry->d_name).substr(0, kTemporaryPrefix.size()) == kTemporaryPrefix) {
      unlinkat(dirfd(listing), entry->d_name, 0);
    }
  }
  closedir(listing);
}

LONG ReplaceFile(const std::string& folder, const std::string& text) {
  const std::string final_path = folder + "/" + kFileName;
  std::string pattern = folder + "/" + std::string(kTemporaryPrefix) + "XXXXXX";
  std::vector<char> temporary(pattern.begin(), pattern.end());
  temporary.push_back('\0');
  int fd = mkstemp(temporary.data());
  if (fd < 0) return WriteStatus(errno);
  int error = 0;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // mkstemp's mode is narrowed by the umask; the file must be exactly 0600.
  if (fchmod(fd, 0600) != 0) error = errno;
  if (!error) error = WriteAll(fd, text);
  if (!error && fsync(fd) != 0) error = errno;
  if (close(fd) != 0 && !error) error = errno;
  if (!error && RegistryBeforeReplace) RegistryBeforeReplace();
  if (!error && rename(temporary.data(), final_path.c_str()) != 0) error = errno;
  if (error) {
    unlink(temporary.data());
    return WriteStatus(error);
  }
  // Makes the rename itself durable. The new file is in place whatever this
  // answers, and some file systems refuse to sync a folder, so it is not an error.
  int folder_fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd >= 0) {
    fsync(folder_fd);
    close(folder_fd);
  }
  return ERROR_SUCCESS;
}

}  // namespace

std::string RegistryFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string base;
  if (config && config[0] == '/') {
    base = config;
  } else {
    std::string home = HomeFolder();
    if (home.empty()) return std::string();
    base = home + "/.config";
  }
  return base + "/tovrik";
}

LONG ReadRegistryText(std::string* text) {
  text->clear();
  std::string folder = RegistryFolder();
  if (folder.empty()) return ERROR_SUCCESS;
  return ReadWholeFile(folder + "/" + kFileName, text);
}

LONG UpdateRegistryText(const std::function<bool(std::string* text)>& change) {
  std::string folder = RegistryFolder();
  if (folder.empty()) return ERROR_WRITE_FAULT;
  if (int error = CreateFolders(folder)) return WriteStatus(error);
  // The lock lives in a file of its own: the registry file is replaced by
  // rename, so a lock on it would guard a file that is no longer there.
  ScopedFd lock(open((folder + "/" + kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) return WriteStatus(errno);
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return WriteStatus(errno);
  }
  RemoveStaleTemporaries(folder);
  std::string text;
  LONG status = ReadWholeFile(folder + "/" + kFileName, &text);
  // Never write over a file that could not be read: its keys would be lost.
  if (status != ERROR_SUCCESS) return status == ERROR_ACCESS_DENIED ? status : ERROR_WRITE_FAULT;
  if (!change(&text)) return ERROR_SUCCESS;
  return ReplaceFile(folder, text);
}
