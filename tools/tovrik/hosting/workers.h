// Files decoded in worker processes, forked from the host after the plug-in
// was loaded and initialised. The plug-in's state is process-wide, so a
// worker does one file at a time; by default each file gets a process of
// its own. A crash costs the file it happened on alone: the others go on,
// in a new worker if need be. The parent alone prints, so that messages
// never tear the progress bar.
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
  // A worker takes file after file, which spares a process start and its
  // first touches of memory for every file. Only for work that puts in
  // force all the plug-in settings it relies on, whatever the file before
  // it in the same process left.
  bool several_per_process = false;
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
