// tovrik thumbnail: the freedesktop thumbnailer entry point. The still frame
// scaled to fit SIZE x SIZE, as PNG, with the thumbnail keys when --uri
// names the original.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "command_support.h"
#include "exit_codes.h"
#include "file_window.h"
#include "opened_image.h"
#include "output_files.h"
#include "output_paths.h"
#include "png_writer.h"
#include "resample.h"
#include "saved_settings.h"
#include "shown_page.h"
#include "still_frame.h"

namespace {

// Writes the still frame of each input as a PNG scaled to fit a square. RunThumbnail sorts the
// names into inputs and outputs, refuses bad combinations before it makes a folder or starts the
// plug-in, and hands each pair to WriteThumbnail by index. That method scales and encodes in
// memory, then either overwrites an output that exists or stages and commits a new one. The image
// stays open beside the bitmap because the thumbnail keys are read from it.
struct ThumbnailOptions {
  std::vector<std::string> files;
  std::string output;
  std::string uri;
  int size = 0;
  int jobs = 1;
  bool exact = false;
  bool as_viewer = false;
  ShowOptions show;
};

// The keys of the thumbnail managing standard that tie a thumbnail to its
// original; a file manager rejects a thumbnail whose MTime is not the file's.
PngText ThumbnailKeys(const std::string& uri, OpenedImage& image) {
  // Sizes here are those of the original, not of the thumbnail. PNG text holds strings, so the
  // numbers are written out in decimal, the modification time through long long whatever the width
  // of its own type.
  PngText keys = {
      {"Thumb::URI", uri},
      {"Thumb::MTime", std::to_string(static_cast<long long>(image.file().modified()))},
      {"Thumb::Size", std::to_string(image.file().size())},
      {"Thumb::Image::Width", std::to_string(image.info().width)},
      {"Thumb::Image::Height", std::to_string(image.info().height)},
      {"Software", "tovrik"},
  };
  // Whole seconds, as file managers show a movie's length.
  if (image.facts().duration > 0) {
    // Rounded to nearest, so 89.5 gives "90". A file with no known duration gets no key rather
    // than a length of 0.
    keys.push_back({"Thumb::Movie::Length", std::to_string(std::llround(image.facts().duration))});
  }
  return keys;
}

FileOutcome WriteThumbnail(const Plugin& plugin, const std::string& input,
                           const std::string& output, const ThumbnailOptions& options,
                           const StillRequest& request) {
  FileOutcome outcome;
  ShownStill still(plugin);
  if (!TakeShownStill(plugin, input, request, options.show, &still, &outcome)) {
    return outcome;
  }
  int shown_width = 0, shown_height = 0, width = 0, height = 0;
  ShownSize(still.show, still.bitmap.width(), still.bitmap.height(), &shown_width, &shown_height);
  // The square is fitted to the size as shown, not as stored, so the thumbnail keeps the display
  // shape: a shown size of 768x576 with a SIZE of 256 gives 256x192.
  FitInSquare(shown_width, shown_height, options.size, &width, &height);
  Picture thumbnail = ShowPage(still.show, still.bitmap.Rows(), width, height);
  // The full-size page is not needed once the thumbnail is drawn; still.image is, for the keys
  // below.
  still.bitmap.Free();
  std::string error;
  std::vector<uint8_t> bytes;
  // Without --uri no keys are written at all, not even the size and time.
  PngText keys = options.uri.empty() ? PngText{} : ThumbnailKeys(options.uri, still.image);
  if (!EncodePng(RowsOf(thumbnail), keys, kSheetPngLevel, &bytes, &error)) {
    return Failed(kExitCannotWrite, output, error);
  }
  // A file manager may hold the output open already and read it through
  // that descriptor: an existing file is written in place, a link replaced.
  bool existed = false;
  // There are three ways on: false is a failed write, true with existed set means the file is
  // finished, and true with existed clear means there was no file to write into, so the staged
  // route below creates it.
  if (!WriteIntoExisting(output, bytes, &existed, &error)) {
    return Failed(kExitCannotWrite, output, error);
  }
  if (existed) {
    // This path skips CommitOutputs, so the written file has to be recorded here.
    outcome.written.push_back(output);
    return outcome;
  }
  OutputSet outputs;
  if (StageOutput(&outputs, output, bytes, &outcome)) CommitOutputs(&outputs, &outcome);
  return outcome;
}

int RunThumbnail(CLI::App* command, ThumbnailOptions& options, const GlobalOptions& global) {
  // A copy, because the two-name form takes its last entry away below while options.files stays as
  // parsed.
  std::vector<std::string> inputs = options.files;
  std::vector<std::string> outputs;
  if (options.output.empty()) {
    if (inputs.size() != 2) {
      return UsageError(*command, "give IN OUT, or several files with -o DIR/");
    }
    // Without -o the names are IN OUT: "a.mpg b.png" leaves a.mpg as the one input and b.png as
    // its output. Any other count is refused, so a list of inputs cannot have its last file taken
    // for the output.
    outputs.push_back(inputs.back());
    inputs.pop_back();
  } else {
    if (!NamesFolder(options.output)) {
      return UsageError(*command, "-o takes a folder (end it with /): " + options.output);
    }
    for (const std::string& input : inputs) {
      outputs.push_back(OutputInFolder(options.output, input, "png"));
    }
  }
  // The same URI would otherwise be stamped on the thumbnails of different originals. A folder
  // given with -o is fine as long as it has one input.
  if (!options.uri.empty() && inputs.size() != 1) {
    return UsageError(*command, "--uri names the one original of one thumbnail");
  }
  // Checked on the sorted lists, after OUT has left the inputs; with OUT still among them it would
  // clash with itself.
  std::string collision = FindCollision(inputs, outputs);
  if (!collision.empty()) return UsageError(*command, collision);
  if (!options.output.empty()) {
    if (int status = PrepareOutputFolder(options.output)) return status;
  }

  RunSettings run;
  run.mode = RunSettings::Mode::kStillFrame;
  SavedPositions saved;
  // There is no position option here, so for long files the saved one is read unless --as-viewer
  // is set.
  if (!options.as_viewer && AnyLongFile(inputs)) ReadSavedPositions(&saved);
  Plugin plugin;
  if (int status = StartPlugin(global, run, &plugin)) return status;
  // The empty first member means no position was asked for, which leaves the choice to the saved
  // position and the two flags.
  const StillRequest request{{}, saved.frame_pos, options.as_viewer, options.exact};
  WorkerOptions workers{options.jobs, global.verbose};
  // Each still puts its own position in force (TakeStill).
  workers.several_per_process = true;
  // Indexes go into inputs, not options.files, which in the two-name form still holds OUT as its
  // last entry.
  return RunInWorkers(inputs, workers, [&](size_t i) {
    return WriteThumbnail(plugin, inputs[i], outputs[i], options, request);
  });
}

}  // namespace

Command AddThumbnailCommand(CLI::App* app) {
  auto options = std::make_shared<ThumbnailOptions>();
  CLI::App* command = app->add_subcommand(
      "thumbnail", "Write a PNG thumbnail of the still frame (the freedesktop thumbnailer)");
  command->add_option("FILES", options->files, "IN OUT, or with -o DIR/ any number of inputs")
      ->required()
      ->type_name("");
  // Required and at least 1, so the 0 that size starts with never reaches FitInSquare.
  command->add_option("-s,--size", options->size, "Largest width and height, in pixels")
      ->required()
      ->type_name("SIZE")
      ->check(CLI::Range(1, 16384));
  command->add_option("-o,--output", options->output, "DIR/ for a thumbnail of each input")
      ->type_name("DIR");
  command
      ->add_option("--uri", options->uri,
                   "The original's URI, stored with its size and mtime as Thumb:: keys")
      ->type_name("URI");
  command->add_flag("--exact", options->exact,
                    "Keep the frame at the saved position even when it is blank (black, white "
                    "or flat); otherwise later frames are tried");
  AddAsViewerFlag(command, &options->as_viewer, false);
  AddShowOptions(command, &options->show);
  AddJobsOption(command, &options->jobs);
  return {command, [command, options](const GlobalOptions& global) {
            return RunThumbnail(command, *options, global);
          }};
}
