// Shared by the tests that run over the generated streams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_streams {

// The generated .m1v, .m2v, .mpg and .vob files, sorted; empty when none were made.
std::vector<std::filesystem::path> All();

bool IsSystemStream(const std::filesystem::path& path);

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// Runs a shell command and answers what it printed on stdout.
std::string RunCommand(const std::string& command);

// The path in single quotes for a shell command line.
std::string ShellQuoted(const std::filesystem::path& path);

}  // namespace test_streams
