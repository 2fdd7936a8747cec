// Texts as JSON string literals.
#pragma once

#include <string>

// Quoted and escaped; bytes that are not UTF-8 become U+FFFD, so the result
// is valid JSON whatever a file name holds.
std::string JsonString(const std::string& text);
