// What tovrik's exit status tells a script. Documented in tovrik.1; a batch
// answers the worst status of its files.
#pragma once

enum ExitCode : int {
  kExitOk = 0,
  kExitBadInput = 1,     // a file could not be read, holds nothing the plug-in can show, or
                         // needs more memory than the host could have
  kExitUsage = 2,        // the command line was wrong
  kExitNoPlugin = 3,     // libtovrik.so could not be found or loaded
  kExitCannotWrite = 4,  // an output could not be written
  kExitCrashed = 5,      // the worker decoding a file died
};

// The worse of two statuses, for a batch: a crash outranks a failed write,
// which outranks a bad input.
inline int WorseExit(int a, int b) {
  auto rank = [](int code) {
    switch (code) {
      case kExitOk:
        return 0;
      case kExitBadInput:
        return 1;
      case kExitCannotWrite:
        return 2;
      case kExitCrashed:
        return 3;
      default:
        return 4;
    }
  };
  return rank(a) >= rank(b) ? a : b;
}
