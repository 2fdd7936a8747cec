/*
 * Builds output names purely from strings, apart from one stat call that asks whether the output
 * is an existing folder. The folder forms share one stem taken from the input, so inputs differing
 * only in folder or last extension get equal names, which the collision search reports.
 */
#include "output_paths.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <map>

namespace {

std::string FileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithSlash(const std::string& folder) {
  return !folder.empty() && folder.back() == '/' ? folder : folder + "/";
}

}  // namespace

bool NamesFolder(const std::string& output) {
  if (!output.empty() && output.back() == '/') return true;
  struct stat info;
  return stat(output.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string InputStem(const std::string& input) {
  std::string name = FileName(input);
  size_t dot = name.rfind('.');
  // Only the last extension goes: "a/b.tar.gz" gives "b.tar". A leading dot is kept, so ".mpg"
  // stays whole.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name.empty() ? "out" : name;
}

std::string OutputInFolder(const std::string& folder, const std::string& input,
                           const std::string& extension) {
  return WithSlash(folder) + InputStem(input) + "." + extension;
}

std::string PageOutputInFolder(const std::string& folder, const std::string& input, int page) {
  char number[24];
  // Three digits is a minimum width: page 0 gives "-001.png" and page 999 gives "-1000.png".
  std::snprintf(number, sizeof number, "-%03d.png", page + 1);
  return WithSlash(folder) + InputStem(input) + number;
}

std::string LowerExtension(const std::string& path) {
  std::string name = FileName(path);
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  std::string extension = name.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

std::string FindCollision(const std::vector<std::string>& inputs,
                          const std::vector<std::string>& outputs) {
  std::map<std::string, size_t> first_input;
  for (size_t i = 0; i < outputs.size(); ++i) {
    // emplace leaves an existing entry alone, so `place` still holds the index of the earlier
    // input. Both lists must run in parallel.
    auto [place, fresh] = first_input.emplace(outputs[i], i);
    if (!fresh) {
      return inputs[place->second] + " and " + inputs[i] + " would both write " + outputs[i];
    }
  }
  return "";
}
