// Reading UTF-8 from texts the host did not make: file names and the
// captions drawn from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The length of the well-formed UTF-8 sequence at text[i], 1 to 4, with its
// code point in `point`; 0 for a byte that starts none (a continuation
// byte, a sequence cut short, an overlong form, a surrogate, a code point
// past U+10FFFF). `i` is below text.size().
size_t Utf8SequenceAt(const std::string& text, size_t i, uint32_t* point);
