/*
 * Finds one function of a library at run time, or ends the process with the loader's message, so
 * callers never get null.
 */
#include "lazy_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "exit_codes.h"

namespace {

[[noreturn]] void CannotLoad(const char* what) {
  std::fprintf(stderr, "tovrik: cannot open a library it needs: %s\n", what);
  std::exit(kExitNoPlugin);
}

}  // namespace

void* LazySymbol(const char* soname, const char* symbol) {
  // RTLD_NODELETE: the functions stay callable from exit handlers.
  void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (library == nullptr) CannotLoad(dlerror());
  void* address = dlsym(library, symbol);
  if (address == nullptr) CannotLoad(dlerror());
  // The library handle is never closed, as callers keep this address.
  return address;
}
