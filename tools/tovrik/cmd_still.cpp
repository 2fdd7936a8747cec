// tovrik still: the still-frame page of each file as PNG or BMP.
#include <memory>
#include <string>
#include <vector>

#include "command_support.h"
#include "exit_codes.h"
#include "file_window.h"
#include "frame_choice.h"
#include "opened_image.h"
#include "output_files.h"
#include "output_paths.h"
#include "png_writer.h"
#include "shown_page.h"

namespace {

struct StillOptions {
  std::vector<std::string> files;
  std::string output;
  std::string format;
  // 0 means --at was not given, since its range starts at 1.
  int at = 0;
  int png_level = kDefaultPngLevel;
  int jobs = 1;
  bool exact = false;
  bool as_viewer = false;
  ShowOptions show;
};

// Runs in a worker for one input. A page that cannot be decoded counts as a bad input, a picture
// that cannot be encoded as an output that cannot be written.
FileOutcome WriteStill(const Plugin& plugin, const std::string& input, const std::string& output,
                       const std::string& format, const StillOptions& options) {
  FileOutcome outcome;
  OpenedImage image(plugin);
  const int window = options.as_viewer ? 0 : StartWindow(plugin, input, options.at);
  if (!OpenForRun(input, false, &image, &outcome, window)) return outcome;
  PageBitmap bitmap;
  std::string error;
  // OpenForRun has made sure that there is a page 0.
  if (!image.Decode(0, &bitmap, &error)) return Failed(kExitBadInput, input, error);
  if (!options.exact && window == 0) ReplaceBlankFrame(plugin, input, options.at, &bitmap);
  // A .bmp is the plug-in's page byte for byte; a PNG is the page as shown.
  const PageShow show{ReadVideoLook(image.file().data(), image.file().loaded()), options.show};
  std::vector<uint8_t> bytes;
  bool encoded = true;
  if (format == "bmp") {
    // The show options and the PNG level have no effect on a BMP.
    bytes = BmpFile(bitmap);
  } else if (ShowsAsIs(show, bitmap.width(), bitmap.height())) {
    // A page that needs no change is encoded straight from the bitmap's rows, which spares a
    // second picture in memory.
    encoded = EncodePng(bitmap.Rows(), {}, options.png_level, &bytes, &error);
  } else {
    int width = 0, height = 0;
    ShownSize(show, bitmap.width(), bitmap.height(), &width, &height);
    Picture shown = ShowPage(show, bitmap.Rows(), width, height);
    // `shown` now holds the finished picture, so the page can go before encoding and the two need
    // not be held together any longer. It must not go earlier, as ShowPage reads its rows.
    bitmap.Free();
    encoded = EncodePng(RowsOf(shown), {}, options.png_level, &bytes, &error);
  }
  if (!encoded) return Failed(kExitCannotWrite, output, error);
  // For the other two branches this is the first release, and it has to wait until the encoder has
  // read the rows.
  bitmap.Free();
  OutputSet outputs;
  // Both calls fill in `outcome` when they fail, so it is returned whatever happens. Nothing is
  // committed unless staging succeeded.
  if (StageOutput(&outputs, output, bytes, &outcome)) CommitOutputs(&outputs, &outcome);
  return outcome;
}

// Settles the format and all output paths first, then makes the folder and starts the plug-in, so
// a usage error costs neither.
int RunStill(CLI::App* command, StillOptions& options, const GlobalOptions& global) {
  std::vector<std::string> outputs;
  std::string format = options.format;
  const bool folder = NamesFolder(options.output);
  if (folder) {
    // Folder output has no extension to go by, so PNG is the default.
    if (format.empty()) format = "png";
    for (const std::string& input : options.files) {
      outputs.push_back(OutputInFolder(options.output, input, format));
    }
  } else {
    if (options.files.size() > 1) return UsageError(*command, "several files need -o DIR/");
    std::string extension = LowerExtension(options.output);
    if (extension == "png" || extension == "bmp") {
      if (format.empty()) format = extension;
    } else if (format.empty()) {
      // Reached for a name such as shot.dat without --format; with --format bmp the same name is
      // accepted.
      return UsageError(*command, options.output +
                                      ": cannot tell the format from the name (use .png or .bmp, "
                                      "or --format)");
    }
    outputs.push_back(options.output);
  }
  std::string collision = FindCollision(options.files, outputs);
  if (!collision.empty()) return UsageError(*command, collision);
  if (folder) {
    if (int status = PrepareOutputFolder(options.output)) return status;
  }

  // Filled in before StartPlugin, which passes the settings on when it initialises the plug-in. A
  // `frame_pos` of 0 stands for no --at.
  RunSettings run;
  run.mode = RunSettings::Mode::kStillFrame;
  run.frame_pos = options.at;
  Plugin plugin;
  if (int status = StartPlugin(global, run, &plugin)) return status;
  // `outputs` holds one path per input in the same order, so index i pairs them. `format` is final
  // by now and is the same for every file.
  return RunInWorkers(options.files, {options.jobs, global.verbose}, [&](size_t i) {
    return WriteStill(plugin, options.files[i], outputs[i], format, options);
  });
}

}  // namespace

Command AddStillCommand(CLI::App* app) {
  // Shared with the runner below, because parsing fills the fields in after this function has
  // returned and the run reads them later still.
  auto options = std::make_shared<StillOptions>();
  CLI::App* command = app->add_subcommand("still", "Write the still-frame page of MPEG files");
  command->add_option("FILE", options->files, "MPEG files")->required()->type_name("");
  command->add_option("-o,--output", options->output, "OUT.png, OUT.bmp, or DIR/ for many files")
      ->required()
      ->type_name("PATH");
  command
      ->add_option("--at", options->at,
                   "Take the frame PERCENT of the way through the file, for this run only "
                   "(default: the saved setting)")
      ->type_name("PERCENT")
      ->check(CLI::Range(1, 99));
  command->add_option("--format", options->format, "Picture format, when -o does not tell")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"png", "bmp"}));
  command->add_flag("--exact", options->exact,
                    "Keep the frame at the position even when it is blank (black, white or "
                    "flat); otherwise later frames are tried");
  command->add_flag("--as-viewer", options->as_viewer,
                    "Take --at over the plug-in's own pages, in the first 4 MiB, as an image "
                    "viewer shows the file");
  AddShowOptions(command, &options->show);
  AddPngLevelOption(command, &options->png_level, kDefaultPngLevel);
  // Sets `jobs` to the core count at once, so the initial 1 does not survive to the run unless -j
  // asks for it.
  AddJobsOption(command, &options->jobs);
  return {command, [command, options](const GlobalOptions& global) {
            return RunStill(command, *options, global);
          }};
}
