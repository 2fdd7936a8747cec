// Shared by the tests that run over the generated streams.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace test_streams {

// The generated .m1v, .m2v, .mpg, .vob, .ts and .m2ts files, sorted; empty when none were made.
std::vector<std::filesystem::path> All();

// An MPEG-1 system or MPEG-2 program stream.
bool IsSystemStream(const std::filesystem::path& path);
// A transport stream (the names say so: "-ts-" or "-m2ts-"), whatever the extension.
bool IsTransportStream(const std::filesystem::path& path);

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);

// Runs a shell command and answers what it printed on stdout.
std::string RunCommand(const std::string& command);

// The path in single quotes for a shell command line.
std::string ShellQuoted(const std::filesystem::path& path);

}  // namespace test_streams
