// tovrik anim: the animation pages of each file as an animated GIF with each
// page's delay, or as numbered PNGs.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "animated_gif.h"
#include "command_support.h"
#include "exit_codes.h"
#include "opened_image.h"
#include "output_files.h"
#include "output_paths.h"
#include "png_writer.h"
#include "resample.h"

namespace {

// Zero for `frames`, `fps` or `width` means the option was not given, as their ranges start at 1.
// An empty `format` means PNG pages in a folder.
struct AnimOptions {
  std::vector<std::string> files;
  std::string output;
  std::string format;
  int frames = 0;
  int fps = 0;
  int width = 0;
  int jobs = 1;
};

// Where one input's results go: a GIF, or a folder of numbered pages.
struct AnimTarget {
  std::string input;
  std::string gif;  // empty when the pages go to `folder`
  std::string folder;
};

// Scaled to `width` pixels across, keeping its shape; unchanged for 0.
Picture ScaledToWidth(const Picture& page, int width) {
  if (width <= 0 || width == page.width) return page;
  // 720x576 scaled to 360 gives 288 rows. A very wide page could round to 0 rows (1000x100 at
  // width 1 gives 0.1), so at least one is kept.
  int height = std::max(
      1, static_cast<int>(std::lround(static_cast<double>(page.height) * width / page.width)));
  return Resample(page, width, height);
}

std::string SizeText(const Picture& picture) {
  return std::to_string(picture.width) + "x" + std::to_string(picture.height);
}

// Runs in a worker for one input. Every early return comes before CommitOutputs, so a page that
// fails late in the file leaves none of the earlier ones renamed into place.
FileOutcome WriteAnimation(const Plugin& plugin, const AnimTarget& target, int width,
                           int quantizer_threads) {
  SetQuantizerThreads(quantizer_threads);
  FileOutcome outcome;
  OpenedImage image(plugin);
  if (!OpenForRun(target.input, true, &image, &outcome)) return outcome;
  // Pages bound for PNG files are written as they come; a GIF needs them all.
  OutputSet outputs;
  // `pages` and `delays` grow together, one entry per page, and only for a GIF. PNG files carry no
  // delay, so there it is read and dropped.
  std::vector<Picture> pages;
  std::vector<int> delays;
  std::vector<uint8_t> bytes;
  std::string error;
  for (int page = 0; page < image.page_count(); ++page) {
    int delay_ms = 0;
    PageBitmap bitmap;
    if (!image.PageDelay(page, &delay_ms, &error) || !image.Decode(page, &bitmap, &error)) {
      return Failed(kExitBadInput, target.input, error);
    }
    Picture picture = ScaledToWidth(bitmap.ToPicture(), width);
    if (target.gif.empty()) {
      std::string path = PageOutputInFolder(target.folder, target.input, page);
      if (!EncodePng(picture, {}, &bytes, &error)) return Failed(kExitCannotWrite, path, error);
      if (!StageOutput(&outputs, path, bytes, &outcome)) return outcome;
    } else {
      // The stream may change its picture size on the way: one GIF cannot show that.
      if (!pages.empty() &&
          (picture.width != pages[0].width || picture.height != pages[0].height)) {
        // Sizes are compared after scaling. At --width 360, pages of 720x576 and 360x288 both come
        // to 360x288 and pass, while 720x576 and 720x480 give 288 and 240 rows and are refused.
        return Failed(kExitBadInput, target.input,
                      "the pages differ in size (page 1 " + SizeText(pages[0]) + ", page " +
                          std::to_string(page + 1) + " " + SizeText(picture) +
                          "): write them as PNGs with -o DIR/");
      }
      // Moved only after the size check, because the message above still reads `picture`.
      pages.push_back(std::move(picture));
      delays.push_back(delay_ms);
    }
  }
  if (!target.gif.empty()) {
    if (!EncodeAnimatedGif(pages, delays, &bytes, &error)) {
      return Failed(kExitCannotWrite, target.gif, error);
    }
    if (!StageOutput(&outputs, target.gif, bytes, &outcome)) return outcome;
  }
  // The result needs no test: on failure CommitOutputs has already put the reason and status into
  // `outcome`.
  CommitOutputs(&outputs, &outcome);
  return outcome;
}

// Settles all targets and rejects usage errors before it makes the folder or loads the plug-in, so
// a wrong command line leaves nothing behind on disk.
int RunAnim(CLI::App* command, AnimOptions& options, const GlobalOptions& global) {
  std::vector<AnimTarget> targets;
  std::vector<std::string> first_outputs;
  const bool folder = NamesFolder(options.output);
  if (folder) {
    const bool gif = options.format == "gif";
    for (const std::string& input : options.files) {
      AnimTarget target{input, "", ""};
      if (gif) {
        target.gif = OutputInFolder(options.output, input, "gif");
      } else {
        target.folder = options.output;
      }
      targets.push_back(target);
      // Page counts are not known before the files are opened, so the first page's name stands for
      // the whole numbered series in the collision check.
      first_outputs.push_back(gif ? target.gif : PageOutputInFolder(options.output, input, 0));
    }
  } else {
    if (options.files.size() > 1) return UsageError(*command, "several files need -o DIR/");
    // Without a folder the result is one GIF. Another extension passes only with --format gif, so
    // -o clip.dat needs it.
    if (LowerExtension(options.output) != "gif" && options.format != "gif") {
      return UsageError(*command, options.output +
                                      ": an animation is written as .gif, or as numbered PNGs "
                                      "with -o DIR/");
    }
    targets.push_back({options.files[0], options.output, ""});
    first_outputs.push_back(options.output);
  }
  std::string collision = FindCollision(options.files, first_outputs);
  if (!collision.empty()) return UsageError(*command, collision);
  if (folder) {
    // kExitOk is 0, so a non-zero status is a failure and ends the run here.
    if (int status = PrepareOutputFolder(options.output)) return status;
  }

  RunSettings run;
  run.mode = RunSettings::Mode::kAnimation;
  run.animate_pos = options.frames;
  run.animate_speed_pos = options.fps;
  Plugin plugin;
  if (int status = StartPlugin(global, run, &plugin)) return status;
  // No more workers than files, and the cores are shared out among them. With 8 cores, -j 8 and 2
  // files, there are 2 workers of 4 quantizer threads; with 4 files, 4 workers of 2.
  const int workers = std::max(1, std::min(options.jobs, static_cast<int>(targets.size())));
  const int threads = std::min(4, AvailableCores() / workers);
  // `targets` was filled in the order of `options.files`, so index i names the same input in both.
  return RunInWorkers(options.files, {options.jobs, global.verbose}, [&](size_t i) {
    return WriteAnimation(plugin, targets[i], options.width, threads);
  });
}

}  // namespace

Command AddAnimCommand(CLI::App* app) {
  // CLI11 writes into these fields during parsing, after this function has returned. The runner's
  // copy of the shared pointer keeps them alive until then and through the run.
  auto options = std::make_shared<AnimOptions>();
  CLI::App* command = app->add_subcommand(
      "anim", "Write the animation pages of MPEG files as an animated GIF or numbered PNGs");
  command->add_option("FILE", options->files, "MPEG files")->required()->type_name("");
  command
      ->add_option("-o,--output", options->output,
                   "OUT.gif, or DIR/ for numbered PNGs (STEM-001.png, ...)")
      ->required()
      ->type_name("PATH");
  command
      ->add_option("--frames", options->frames,
                   "Number of animation frames, for this run only (default: saved setting)")
      ->type_name("N")
      ->check(CLI::Range(1, 99));
  command
      ->add_option("--fps", options->fps,
                   "Frames per second, for this run only (default: saved setting)")
      ->type_name("N")
      ->check(CLI::Range(1, 30));
  command->add_option("--width", options->width, "Scale the pages to W pixels across")
      ->type_name("W")
      ->check(CLI::Range(1, 16384));
  command->add_option("--format", options->format, "With -o DIR/: png pages (default) or gif")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"png", "gif"}));
  // Replaces the initial 1 in `jobs` with the core count, which parsing may then override.
  AddJobsOption(command, &options->jobs);
  return {command, [command, options](const GlobalOptions& global) {
            return RunAnim(command, *options, global);
          }};
}
