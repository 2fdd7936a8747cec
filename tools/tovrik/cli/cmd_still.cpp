// tovrik still: the still-frame page of each file as PNG or BMP.
#include <memory>
#include <string>
#include <vector>

#include "command_support.h"
#include "deinterlace.h"
#include "exit_codes.h"
#include "file_window.h"
#include "opened_image.h"
#include "output_files.h"
#include "output_paths.h"
#include "png_writer.h"
#include "saved_settings.h"
#include "shown_page.h"
#include "still_frame.h"

namespace {

// Writes the still-frame page of each input as a PNG or BMP file. RunStill settles the format and
// one output path for each input, checks the whole set for collisions, makes the folder and starts
// the plug-in, in that order, so a usage error leaves nothing behind. The workers then call
// WriteStill by index: outputs[i] belongs to files[i], and the two lists must stay in step.
struct StillOptions {
  std::vector<std::string> files;
  std::string output;
  std::string format;
  FilePosition at;
  int png_level = kDefaultPngLevel;
  int jobs = 1;
  bool exact = false;
  bool as_viewer = false;
  ShowOptions show;
};

// Takes the page, encodes it in memory and puts the file in place last, so a failed decode or
// encode never touches the output.
FileOutcome WriteStill(const Plugin& plugin, const std::string& input, const std::string& output,
                       const std::string& format, const StillOptions& options,
                       const StillRequest& request) {
  FileOutcome outcome;
  ShownStill still(plugin);
  if (!TakeShownStill(plugin, input, request, options.show, &still, &outcome)) {
    return outcome;
  }
  PageBitmap& bitmap = still.bitmap;
  const PageShow& show = still.show;
  // A .bmp is the plug-in's page byte for byte; a PNG is the page as shown.
  std::string error;
  std::vector<uint8_t> bytes;
  bool encoded = true;
  if (format == "bmp") {
    bytes = BmpFile(bitmap);
  } else if (ShowsAsIs(show, bitmap.width(), bitmap.height())) {
    // Nothing to blend or scale, so the page's own rows are packed without a second picture.
    encoded = EncodePng(bitmap.Rows(), {}, options.png_level, &bytes, &error);
  } else {
    int width = 0, height = 0;
    ShownSize(show, bitmap.width(), bitmap.height(), &width, &height);
    // Blending at the same size can be done a row at a time as the encoder asks for it; a change
    // of size takes the other branch, which builds the whole picture.
    if (show.Blends() && width == bitmap.width() && height == bitmap.height()) {
      // Blended as it is packed: the shown picture is never held whole.
      const PixelRows rows = bitmap.Rows();
      // The rows are read from the bitmap while the encoder runs, so the bitmap must not be freed
      // until EncodePng returns.
      const PngRowWriter blended = [&rows](int y, uint8_t* row) { BlendedRow(rows, y, row); };
      encoded = EncodePng(width, height, blended, rows.bgr, {}, options.png_level, &bytes, &error);
    } else {
      Picture shown = ShowPage(show, bitmap.Rows(), width, height);
      // The shown picture is complete, so the full-size page is let go before encoding to keep the
      // memory peak down.
      bitmap.Free();
      encoded = EncodePng(RowsOf(shown), {}, options.png_level, &bytes, &error);
    }
  }
  if (!encoded) return Failed(kExitCannotWrite, output, error);
  bitmap.Free();
  OutputSet outputs;
  // Commit is tried just when staging worked; otherwise outcome already carries what StageOutput
  // put there.
  if (StageOutput(&outputs, output, bytes, &outcome)) CommitOutputs(&outputs, &outcome);
  return outcome;
}

int RunStill(CLI::App* command, StillOptions& options, const GlobalOptions& global) {
  std::vector<std::string> outputs;
  std::string format = options.format;
  const bool folder = NamesFolder(options.output);
  if (folder) {
    // A folder name has no extension to tell the format, so PNG is the default.
    if (format.empty()) format = "png";
    for (const std::string& input : options.files) {
      outputs.push_back(OutputInFolder(options.output, input, format));
    }
  } else {
    if (options.files.size() > 1) return UsageError(*command, "several files need -o DIR/");
    std::string extension = LowerExtension(options.output);
    if (extension == "png" || extension == "bmp") {
      // The extension counts just when --format is absent: "-o a.png --format bmp" writes BMP data
      // to a.png. With --format given, any other extension is accepted as well.
      if (format.empty()) format = extension;
    } else if (format.empty()) {
      return UsageError(*command, options.output +
                                      ": cannot tell the format from the name (use .png or .bmp, "
                                      "or --format)");
    }
    outputs.push_back(options.output);
  }
  // Looked for across the full lists before the folder is made or a file written, so a clash stops
  // the run as a whole rather than halfway.
  std::string collision = FindCollision(options.files, outputs);
  if (!collision.empty()) return UsageError(*command, collision);
  if (folder) {
    if (int status = PrepareOutputFolder(options.output)) return status;
  }

  RunSettings run;
  run.mode = RunSettings::Mode::kStillFrame;
  run.frame_pos = options.at.percent;
  SavedPositions saved;
  // Saved positions are read just when they could matter: no --as-viewer, no position on the
  // command line and a long file among the inputs. Otherwise the defaults of SavedPositions go
  // into the request.
  if (!options.as_viewer && !options.at.given() && AnyLongFile(options.files)) {
    ReadSavedPositions(&saved);
  }
  Plugin plugin;
  if (int status = StartPlugin(global, run, &plugin)) return status;
  const StillRequest request{options.at, saved.frame_pos, options.as_viewer, options.exact};
  WorkerOptions workers{options.jobs, global.verbose};
  // Each still puts its own position in force (TakeStill).
  workers.several_per_process = true;
  // The lambda borrows outputs, format, request and the plug-in from this frame, so it must not be
  // kept beyond this call.
  return RunInWorkers(options.files, workers, [&](size_t i) {
    return WriteStill(plugin, options.files[i], outputs[i], format, options, request);
  });
}

}  // namespace

Command AddStillCommand(CLI::App* app) {
  // Shared with the returned lambda, since the parser fills the fields after this function ends.
  // The lambda holds command as well, which RunStill needs for usage errors.
  auto options = std::make_shared<StillOptions>();
  CLI::App* command = app->add_subcommand("still", "Write the still-frame page of MPEG files");
  command->add_option("FILE", options->files, "MPEG files")->required()->type_name("");
  command->add_option("-o,--output", options->output, "OUT.png, OUT.bmp, or DIR/ for many files")
      ->required()
      ->type_name("PATH");
  AddPositionOption(command, &options->at,
                    "Take the frame PERCENT (1 to 99) of the way through the file, or at the "
                    "TIME hh:mm:ss[.ff] in it, for this run only (default: the saved setting)");
  command->add_option("--format", options->format, "Picture format, when -o does not tell")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"png", "bmp"}));
  command->add_flag("--exact", options->exact,
                    "Keep the frame at the position even when it is blank (black, white or "
                    "flat); otherwise later frames are tried");
  AddAsViewerFlag(command, &options->as_viewer, false);
  AddShowOptions(command, &options->show);
  AddPngLevelOption(command, &options->png_level, kDefaultPngLevel);
  AddJobsOption(command, &options->jobs);
  return {command, [command, options](const GlobalOptions& global) {
            return RunStill(command, *options, global);
          }};
}
