// Outputs that appear whole or not at all. Each file is written beside its
// final place under a hidden temporary name and renamed over it only when
// every file of the set is complete and synced to disk, so an existing
// output is replaced only on success. Temporary files are removed when the
// set is dropped, and by RemoveStagedOnSignal's handler when the process is
// interrupted.
//
// What is not a file is never replaced: standard output and an
// existing character device or FIFO, directly or through a symbolic link,
// are written into as they are, once the set's files are complete; any
// other existing output that is not a regular file is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class OutputSet {
 public:
  OutputSet() = default;
  ~OutputSet();
  OutputSet(const OutputSet&) = delete;
  OutputSet& operator=(const OutputSet&) = delete;

  // Writes `bytes` under a temporary name beside `path`, or keeps them for
  // a `path` that is written into. False with "cannot write: <reason>" in
  // `error`.
  bool Stage(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error);

  // Syncs the staged files (one sync for the set), writes the outputs that
  // are written into, and renames each file into place. False with the path
  // that failed in `failed_path` and the reason in `error`; then no file
  // has been renamed unless the failure was a rename's.
  bool Commit(std::string* failed_path, std::string* error);

  const std::vector<std::string>& paths() const { return paths_; }

 private:
  struct Stream {
    std::string path;
    std::vector<uint8_t> bytes;
  };

  bool SyncAndClose(std::string* failed_path, std::string* error);

  std::vector<std::string> paths_;  // every output, in the order staged
  std::vector<std::string> finals_;
  std::vector<std::string> temporaries_;
  std::vector<int> fds_;  // of the temporaries, open until they are synced
  std::vector<Stream> streams_;
};

// "-" or "/dev/stdout", which name standard output.
bool IsStandardOutput(const std::string& path);

// For a reader that holds `path` open already, as tumbler holds the file it
// asks a thumbnailer for: renaming a new file over it would leave that
// reader with its own empty file. When `path` is an existing regular file,
// not a symbolic link, it is truncated, `bytes` are written into it and
// synced, and `*existed` is true; otherwise nothing is done and `*existed`
// is false, and the output is left to an OutputSet (which replaces a link
// rather than write through it). False with "cannot write: <reason>" in
// `error`.
bool WriteIntoExisting(const std::string& path, const std::vector<uint8_t>& bytes, bool* existed,
                       std::string* error);

// Makes `folder` and any missing parents, as mkdir -p does.
bool MakeFolders(const std::string& folder, std::string* error);

// From now on SIGINT, SIGTERM and SIGHUP remove the temporary files staged in
// this process before it dies of them. For the worker processes.
void RemoveStagedOnSignal();
