// tovrik anim: the animation pages of each file as an animated GIF with each
// page's delay, or as numbered PNGs.
#include <algorithm>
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
#include "page_source.h"
#include "png_writer.h"
#include "resample.h"
#include "run_settings.h"
#include "saved_settings.h"
#include "shown_page.h"

namespace {

struct AnimOptions {
  std::vector<std::string> files;
  std::string output;
  std::string format;
  int frames = 0;
  int fps = 0;
  int width = 0;
  int png_level = kDefaultPngLevel;
  int jobs = 1;
  bool as_viewer = false;
  ShowOptions show;
};

// Where one input's results go: a GIF, or a folder of numbered pages.
struct AnimTarget {
  std::string input;
  std::string gif;  // empty when the pages go to `folder`
  std::string folder;
};

// A GIF's palette and frame deltas are worked out at the size it is shown
// at, and few want a GIF wider than this: the pages of a larger stream are
// scaled down to it unless --width says otherwise.
constexpr int kDefaultGifWidth = 480;

// The width pages are written at: --width when given, else the source's,
// capped for a GIF.
int OutputWidth(int requested, int source_width, bool gif) {
  if (requested > 0) return requested;
  return gif ? std::min(kDefaultGifWidth, source_width) : source_width;
}

// The page as shown, at `to_width` pixels across; the plug-in's block is
// given back as soon as it has been read.
Picture PageAtWidth(const PageShow& show, PageBitmap* bitmap, int to_width) {
  int width = 0, height = 0;
  ShownSize(show, bitmap->width(), bitmap->height(), &width, &height);
  Picture picture = ShowPage(show, bitmap->Rows(), to_width, ScaledHeight(width, height, to_width));
  bitmap->Free();
  return picture;
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

FileOutcome WriteAnimation(const Plugin& plugin, const AnimTarget& target,
                           const AnimOptions& options, int frames) {
  FileOutcome outcome;
  OpenedImage image(plugin);
  if (!OpenForRun(target.input, true, &image, &outcome)) return outcome;
  const PageShow show{ReadVideoLook(image.file().facts()), options.show};
  // A long file: `frames` pages spread over all of it, one window each, at
  // the plug-in's delay.
  PageSource source(plugin, &image);
  FrameRequest request;
  request.frames = frames;
  request.as_viewer = options.as_viewer;
  request.delays = true;
  std::string error;
  if (!source.Start(request, &error)) return Failed(kExitBadInput, target.input, error);
  // Pages bound for PNG files are written as they come; a GIF keeps each
  // page, scaled to its size, until the palette is known.
  const bool to_gif = !target.gif.empty();
  std::unique_ptr<AnimatedGif> gif;
  if (to_gif) gif = std::make_unique<AnimatedGif>();
  OutputSet outputs;
  std::vector<uint8_t> bytes;
  int first_width = 0, first_height = 0;
  int written = 0;  // pages so far; a page left out takes no number
  // False with `outcome` filled in.
  const auto add_page = [&](int delay_ms, PageBitmap* bitmap) {
    const int page = written++;
    int shown_width = 0, shown_height = 0;
    ShownSize(show, bitmap->width(), bitmap->height(), &shown_width, &shown_height);
    const int width = OutputWidth(options.width, shown_width, to_gif);
    if (!to_gif) {
      std::string path = PageOutputInFolder(target.folder, target.input, page);
      bool encoded = false;
      if (width == bitmap->width() && ShowsAsIs(show, bitmap->width(), bitmap->height())) {
        encoded = EncodePng(bitmap->Rows(), {}, options.png_level, &bytes, &error);
      } else {
        Picture scaled = PageAtWidth(show, bitmap, width);
        encoded = EncodePng(RowsOf(scaled), {}, options.png_level, &bytes, &error);
      }
      bitmap->Free();
      if (!encoded) {
        outcome = Failed(kExitCannotWrite, path, error);
        return false;
      }
      return StageOutput(&outputs, path, bytes, &outcome);
    }
    // The stream may change its picture size on the way: one GIF cannot show that.
    if (page == 0) {
      first_width = bitmap->width();
      first_height = bitmap->height();
    } else if (bitmap->width() != first_width || bitmap->height() != first_height) {
      outcome = Failed(kExitBadInput, target.input,
                       "the pages differ in size (page 1 " + SizeText(first_width, first_height) +
                           ", page " + std::to_string(page + 1) + " " +
                           SizeText(bitmap->width(), bitmap->height()) +
                           "): write them as PNGs with -o DIR/");
      return false;
    }
    if (!gif->Add(PageAtWidth(show, bitmap, width), delay_ms, &error)) {
      outcome = Failed(kExitCannotWrite, target.gif, error);
      return false;
    }
    return true;
  };
  // The page before's picture again: its PNG, or the GIF's frame before.
  const auto add_repeat = [&](int delay_ms) {
    const int page = written++;
    if (to_gif) {
      gif->AddRepeat(delay_ms);
      return true;
    }
    return StageOutput(&outputs, PageOutputInFolder(target.folder, target.input, page), bytes,
                       &outcome);
  };
  if (source.windowed()) {
    if (!source.TakeWindowFrames([&](SourcedFrame* frame) {
          return frame->repeats ? add_repeat(frame->delay_ms)
                                : add_page(frame->delay_ms, &frame->bitmap);
        })) {
      return outcome;
    }
    if (!source.windowed()) {
      // No window held a picture: the plug-in's own pages, as a viewer shows the file.
      RunSettings run;
      run.mode = RunSettings::Mode::kAnimation;
      run.animate_pos = frames;
      run.animate_speed_pos = options.fps;
      if (!source.Restart(run, &error)) return Failed(kExitBadInput, target.input, error);
    }
  }
  for (int page = 0; !source.windowed() && page < image.page_count(); ++page) {
    SourcedFrame frame;
    if (!source.DecodePage(page, &frame, &error)) {
      return Failed(kExitBadInput, target.input, error);
    }
    if (!add_page(frame.delay_ms, &frame.bitmap)) return outcome;
  }
  const int left_out = source.left_out();
  if (to_gif) {
    if (!gif->Encode(&bytes, &error)) return Failed(kExitCannotWrite, target.gif, error);
    gif.reset();
    if (!StageOutput(&outputs, target.gif, bytes, &outcome)) return outcome;
  }
  CommitOutputs(&outputs, &outcome);
  if (outcome.exit_code == kExitOk && left_out > 0) {
    outcome.failure = target.input + ": " + std::to_string(left_out) + " of " +
                      std::to_string(frames) + " positions hold no picture; they are left out";
  }
  return outcome;
}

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
      first_outputs.push_back(gif ? target.gif : PageOutputInFolder(options.output, input, 0));
    }
  } else {
    if (options.files.size() > 1) return UsageError(*command, "several files need -o DIR/");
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
    if (int status = PrepareOutputFolder(options.output)) return status;
  }

  RunSettings run;
  run.mode = RunSettings::Mode::kAnimation;
  run.animate_pos = options.frames;
  run.animate_speed_pos = options.fps;
  SavedPositions saved;
  if (!options.as_viewer && options.frames == 0 && AnyLongFile(options.files)) {
    ReadSavedPositions(&saved);
  }
  const int frames = options.frames ? options.frames : saved.frames;
  Plugin plugin;
  if (int status = StartPlugin(global, run, &plugin)) return status;
  return RunInWorkers(options.files, {options.jobs, global.verbose}, [&](size_t i) {
    return WriteAnimation(plugin, targets[i], options, frames);
  });
}

}  // namespace

Command AddAnimCommand(CLI::App* app) {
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
  command
      ->add_option("--width", options->width,
                   "Scale the pages to W pixels across (default: a GIF at most 480, PNGs as "
                   "they are)")
      ->type_name("W")
      ->check(CLI::Range(1, 16384));
  command->add_option("--format", options->format, "With -o DIR/: png pages (default) or gif")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"png", "gif"}));
  AddAsViewerFlag(command, &options->as_viewer, true);
  AddShowOptions(command, &options->show);
  AddPngLevelOption(command, &options->png_level, kDefaultPngLevel);
  AddJobsOption(command, &options->jobs);
  return {command, [command, options](const GlobalOptions& global) {
            return RunAnim(command, *options, global);
          }};
}
