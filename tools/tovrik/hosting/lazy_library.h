// Libraries that only some commands need (the GIF quantizer and its OpenMP,
// the caption fonts, the upscaler) are opened the first time one of their
// functions is called, not when tovrik starts: loading and relocating them
// at start-up cost every still and thumbnail about 0.6 ms and 1.3 MiB of
// resident memory.
//
// Each function tovrik calls in them is defined once, in a *_calls.cpp file
// beside its caller, after the library's own header, by LAZY_CALL:
//
//   LAZY_CALL(kImageQuant, liq_attr*, liq_attr_create, (), ())
//
// defines liq_attr_create() as a call of the library's liq_attr_create; the
// header's declaration checks the type. What follows the arguments ends the
// definition's head (noexcept, where the header has it). A library that cannot be opened (it
// is not installed) ends the process with a message, as it would at start-up.
#pragma once

// The address of `symbol` in the library `soname`, which is opened once.
void* LazySymbol(const char* soname, const char* symbol);

#define LAZY_CALL(soname, result, name, parameters, arguments, ...)                          \
  extern "C" result name parameters __VA_ARGS__ {                                            \
    static const auto real = reinterpret_cast<decltype(&::name)>(LazySymbol(soname, #name)); \
    return real arguments;                                                                   \
  }
