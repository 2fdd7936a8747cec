// What the subcommands share: starting the plug-in, reporting usage errors,
// and the options for many files at once.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "commands.h"
#include "plugin.h"
#include "run_settings.h"
#include "workers.h"

// Loads and initialises the plug-in with `run` in force. kExitOk, or the
// exit status after the reason was printed.
int StartPlugin(const GlobalOptions& global, const RunSettings& run, Plugin* plugin);

// Prints "tovrik SUBCOMMAND: message" and a hint; answers kExitUsage.
int UsageError(const CLI::App& command, const std::string& message);

// Adds --jobs to `command`, defaulting to the number of cores.
void AddJobsOption(CLI::App* command, int* jobs);

// Adds --as-viewer to `command`: the plug-in's own pages over the first 4 MiB
// instead of windows of a longer file. `pages`: the command shows several.
void AddAsViewerFlag(CLI::App* command, bool* as_viewer, bool pages);

// Adds --png-level to `command`, defaulting to `default_level`.
void AddPngLevelOption(CLI::App* command, int* level, int default_level);

// Makes the folder that -o DIR/ names. kExitOk, or the printed failure's status.
int PrepareOutputFolder(const std::string& folder);

// "FILE: reason", as failures are printed after "tovrik: ".
std::string Failure(const std::string& subject, const std::string& reason);

// A failed outcome with its status.
FileOutcome Failed(int exit_code, const std::string& subject, const std::string& reason);

class OpenedImage;
class OutputSet;

// In a worker: opens `input` and makes sure the plug-in is in the mode the
// run asked for. False with `outcome` filled in. With `head_only`, a long
// file is opened over its start alone (OpenedImage::OpenHead), for a run
// that takes its frames from windows.
bool OpenForRun(const std::string& input, bool animation, OpenedImage* image, FileOutcome* outcome,
                bool head_only = false);

// Stages `bytes` for `path` in `outputs`; false with `outcome` filled in.
bool StageOutput(OutputSet* outputs, const std::string& path, const std::vector<uint8_t>& bytes,
                 FileOutcome* outcome);

// Renames everything staged into place and lists it in `outcome`.
bool CommitOutputs(OutputSet* outputs, FileOutcome* outcome);
