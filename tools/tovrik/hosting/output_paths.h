// Where outputs go: one named file, or a folder that takes one file per
// input (or per page) named after the input.
#pragma once

#include <string>
#include <vector>

// "-o DIR/" or an existing folder.
bool NamesFolder(const std::string& output);

// The input's file name without its folder and its last extension.
std::string InputStem(const std::string& input);

// FOLDER/STEM.EXTENSION
std::string OutputInFolder(const std::string& folder, const std::string& input,
                           const std::string& extension);

// FOLDER/STEM-NNN.png, `page` counted from 0 and numbered from 1.
std::string PageOutputInFolder(const std::string& folder, const std::string& input, int page);

// The extension of `path`, lower case, without the dot; empty when none.
std::string LowerExtension(const std::string& path);

// A message naming two inputs that would write the same output, or empty.
std::string FindCollision(const std::vector<std::string>& inputs,
                          const std::vector<std::string>& outputs);
