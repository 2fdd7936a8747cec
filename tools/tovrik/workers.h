// Files decoded in worker processes. The plug-in's state is process-wide,
// so each file gets a process of its own, forked from the host after the
// plug-in was loaded and initialised; a crash on one file costs that file
// alone. The parent alone prints, so that messages never tear the progress
// bar.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "exit_codes.h"

// What became of one file, as its worker reports it.
struct FileOutcome {
  int exit_code = kExitOk;
  std::string failure;               // "SUBJECT: reason", printed after "tovrik: "; with
                                     // kExitOk, what a run that succeeded left out
  std::vector<std::string> written;  // the outputs written, printed with -v
};

struct WorkerOptions {
  int jobs = 1;
  bool verbose = false;
};

// Runs `work(i)` for every input i in a worker process, at most `jobs` at a
// time. Failures are printed one line each; on a terminal a progress bar
// shows the rest, for more than one input. Answers the worst exit status.
// SIGINT, SIGTERM and SIGHUP are passed on to the workers, which remove
// their unfinished outputs, and then end the host as well.
int RunInWorkers(const std::vector<std::string>& inputs, const WorkerOptions& options,
                 const std::function<FileOutcome(size_t)>& work);

// The cores this process may run on.
int AvailableCores();
