/*
 * Carries out the steps the subcommands have in common and turns their failures into exit codes.
 * Before the workers start, a failure is printed to stderr and answered as a status. In a worker,
 * nothing is printed here: the failure replaces the FileOutcome and the call answers false, so the
 * caller can return that outcome at once. A worker calls OpenForRun first, then StageOutput for
 * its results, and CommitOutputs last.
 */
#include "command_support.h"

#include <cstdio>

#include "exit_codes.h"
#include "opened_image.h"
#include "output_files.h"
#include "png_writer.h"

// Loading and initialising fail with different statuses: kExitNoPlugin for the first,
// kExitCannotWrite for the second. `run` is handed over at initialisation, so it must be filled in
// before this call.
int StartPlugin(const GlobalOptions& global, const RunSettings& run, Plugin* plugin) {
  std::string error;
  if (!LoadPlugin(global.plugin_path, plugin, &error)) {
    std::fprintf(stderr, "tovrik: %s\n", error.c_str());
    return kExitNoPlugin;
  }
  if (!InitPlugin(*plugin, run, &error)) {
    std::fprintf(stderr, "tovrik: %s\n", error.c_str());
    return kExitCannotWrite;
  }
  return kExitOk;
}

int UsageError(const CLI::App& command, const std::string& message) {
  std::fprintf(stderr, "tovrik %s: %s\nRun with --help for more information.\n",
               command.get_name().c_str(), message.c_str());
  return kExitUsage;
}

// Stores the core count in `*jobs` at once, so it stands when -j is absent; default_str only words
// the help. CLI11 keeps a reference to `*jobs`, which must therefore outlive parsing.
void AddJobsOption(CLI::App* command, int* jobs) {
  *jobs = AvailableCores();
  command->add_option("-j,--jobs", *jobs, "Files decoded at once, each in a worker process")
      ->type_name("N")
      ->check(CLI::Range(1, 1024))
      ->default_str("the number of cores");
}

void AddAsViewerFlag(CLI::App* command, bool* as_viewer, bool pages) {
  command->add_flag("--as-viewer", *as_viewer,
                    pages ? "Keep to the plug-in's own pages over the first 4 MiB, as an image "
                            "viewer shows the file, instead of windows spread over a longer file"
                          : "Keep to the plug-in's own page over the first 4 MiB, as an image "
                            "viewer shows the file, instead of a window of a longer file at the "
                            "position");
}

void AddPngLevelOption(CLI::App* command, int* level, int default_level) {
  *level = default_level;
  command
      ->add_option("--png-level", *level,
                   "PNG compression, 0 to 9: 0 stores, 1 packs runs fast, 2 to 9 search "
                   "longer and longer for repeats (6: seven times the time of 1 for a video "
                   "frame 7% smaller; drawn pictures gain more)")
      ->type_name("N")
      ->check(CLI::Range(kSmallestPngLevel, kLargestPngLevel))
      ->default_str(std::to_string(default_level));
}

int PrepareOutputFolder(const std::string& folder) {
  std::string error;
  if (MakeFolders(folder, &error)) return kExitOk;
  std::fprintf(stderr, "tovrik: %s: %s\n", folder.c_str(), error.c_str());
  return kExitCannotWrite;
}

std::string Failure(const std::string& subject, const std::string& reason) {
  return subject + ": " + reason;
}

FileOutcome Failed(int exit_code, const std::string& subject, const std::string& reason) {
  FileOutcome outcome;
  outcome.exit_code = exit_code;
  outcome.failure = Failure(subject, reason);
  return outcome;
}

bool OpenForRun(const std::string& input, bool animation, OpenedImage* image, FileOutcome* outcome,
                bool head_only) {
  std::string error;
  if (!(head_only ? image->OpenHead(input, &error) : image->Open(input, &error))) {
    *outcome = Failed(kExitBadInput, input, error);
    return false;
  }
  // The flags are compared as a whole, so a still run accepts none at all. The page count is
  // checked along with them, which lets callers decode page 0 without asking again.
  const uint32_t wanted = animation ? OpenedImage::kAnimationFlags : 0;
  if (image->info().image_flags != wanted || image->page_count() < 1) {
    *outcome = Failed(kExitBadInput, input,
                      std::string("the plug-in did not take this run's settings (") +
                          (animation ? "animation" : "still frame") + " mode)");
    return false;
  }
  return true;
}

bool StageOutput(OutputSet* outputs, const std::string& path, const std::vector<uint8_t>& bytes,
                 FileOutcome* outcome) {
  std::string error;
  if (outputs->Stage(path, bytes, &error)) return true;
  *outcome = Failed(kExitCannotWrite, path, error);
  return false;
}

bool CommitOutputs(OutputSet* outputs, FileOutcome* outcome) {
  // Copied before Commit, so the list reported as written does not depend on what Commit leaves in
  // `outputs`.
  std::vector<std::string> paths = outputs->paths();
  std::string failed_path, error;
  if (!outputs->Commit(&failed_path, &error)) {
    *outcome = Failed(kExitCannotWrite, failed_path, error);
    return false;
  }
  outcome->written = paths;
  return true;
}
