/*
 * Finds the generated streams, tells their kind from the file name alone without opening them, and
 * runs the shell commands that tests compare against. Paths go through ShellQuoted before they are
 * joined into a command for RunCommand.
 */
#include "test_streams.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace test_streams {

namespace fs = std::filesystem;

std::vector<fs::path> All() {
  std::vector<fs::path> streams;
  std::error_code error;
  // With an error code passed in, a missing directory gives an iterator already at its end, so the
  // list stays empty.
  for (const auto& entry : fs::directory_iterator(TOVRIK_STREAM_DIR, error)) {
    std::string extension = entry.path().extension().string();
    if (extension == ".m1v" || extension == ".m2v" || extension == ".mpg" || extension == ".vob" ||
        extension == ".ts" || extension == ".m2ts")
      streams.push_back(entry.path());
  }
  // Directory order is unspecified; sorting keeps runs alike.
  std::sort(streams.begin(), streams.end());
  return streams;
}

bool IsTransportStream(const fs::path& path) {
  std::string name = path.filename().string();
  return name.find("-ts-") != std::string::npos || name.find("-m2ts-") != std::string::npos;
}

bool IsSystemStream(const fs::path& path) {
  return (path.extension() == ".mpg" || path.extension() == ".vob") && !IsTransportStream(path);
}

std::vector<uint8_t> ReadFile(const fs::path& path) {
  // A file that cannot be opened reads as an empty vector.
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return output;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  pclose(pipe);
  return output;
}

std::string ShellQuoted(const fs::path& path) {
  std::string quoted = "'";
  // A quote inside the path closes the string, adds an escaped quote and reopens it: a'b becomes
  // 'a'\''b'.
  for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace test_streams
