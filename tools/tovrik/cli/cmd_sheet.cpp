// tovrik sheet: a contact sheet of a file's animation pages, each captioned
// with the picture it shows and that picture's time.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "command_support.h"
#include "contact_sheet.h"
#include "exit_codes.h"
#include "host/settings.h"
#include "opened_image.h"
#include "output_files.h"
#include "output_paths.h"
#include "page_pictures.h"
#include "page_source.h"
#include "png_writer.h"
#include "resample.h"
#include "run_settings.h"
#include "saved_settings.h"
#include "shown_page.h"

namespace {

struct SheetOptions {
  std::string file;
  std::string output;
  int columns = 0;
  int frames = 0;
  int width = 0;
  int png_level = kSheetPngLevel;
  bool as_viewer = false;
  ShowOptions show;
};

std::string FileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Caption(OpenedImage& image, int page) {
  PagePicture shown = AnimationPagePicture(image.facts(), page, image.page_count());
  if (shown.number == 0) return "page " + std::to_string(page + 1);
  std::string caption = "#" + std::to_string(shown.number);
  if (shown.seconds >= 0) caption += "  " + FormatSeconds(shown.seconds);
  return caption;
}

// The file's length: its duration when windows spread over it, else the
// pictures the plug-in reads.
std::string Title(const std::string& path, OpenedImage& image, double duration) {
  std::string title = FileName(path) + "  " + std::to_string(image.info().width) + "x" +
                      std::to_string(image.info().height) + "  ";
  if (duration >= 0) return title + (duration > 0 ? FormatSeconds(duration) : "");
  title += std::to_string(image.facts().pictures.size()) + " pictures";
  if (image.facts().frame_rate > 0) {
    title += ", " + FormatSeconds(image.facts().pictures.size() / image.facts().frame_rate);
  }
  return title;
}

// Two pages that are the same bitmap show the same frame, whatever the
// pictures were predicted to be.
uint64_t BitmapHash(const PageBitmap& bitmap) {
  uint64_t hash = 0xCBF29CE484222325u;
  for (size_t i = 0; i < bitmap.size(); ++i) hash = (hash ^ bitmap.bytes()[i]) * 0x100000001B3u;
  return hash;
}

// The tiles of a sheet, each scaled as it comes, so that no page is kept at full size.
class SheetTiles {
 public:
  SheetTiles(const PageShow& show, const SheetLayout& layout, int planned)
      : show_(show), layout_(layout), planned_(planned) {}

  void Add(PageBitmap* bitmap, const std::string& caption) {
    int shown_width = 0, shown_height = 0;
    ShownSize(show_, bitmap->width(), bitmap->height(), &shown_width, &shown_height);
    const int tile_width = std::max(1, SheetTileWidth(layout_, planned_, shown_width));
    Picture tile = ShowPage(show_, bitmap->Rows(), tile_width,
                            ScaledHeight(shown_width, shown_height, tile_width));
    bitmap->Free();
    captions_ += (tiles_.empty() ? "" : "\n") + caption;
    tiles_.push_back({std::move(tile), caption});
  }
  const std::vector<SheetTile>& tiles() const { return tiles_; }
  const std::string& captions() const { return captions_; }

 private:
  const PageShow& show_;
  const SheetLayout& layout_;
  const int planned_;
  std::vector<SheetTile> tiles_;
  std::string captions_;
};

// Tiles of `wanted` distinct pictures among the plug-in's own pages. The
// plug-in spaces `wanted` pages too closely to show a new picture on each
// (a page shows the newest I- or P-picture up to its target), so it is
// started again with as many pages as it gives, and the sheet chooses.
bool AddPageTiles(PageSource* source, int wanted, OpenedImage* image, const PageShow& show,
                  const SheetLayout& layout, std::unique_ptr<SheetTiles>* tiles,
                  std::string* error) {
  RunSettings run;
  run.mode = RunSettings::Mode::kAnimation;
  run.animate_pos = kAnimatePosRange.high;
  if (!source->Restart(run, error)) return false;
  const std::vector<int> pages = DistinctPages(image->facts(), image->page_count(), wanted);
  *tiles = std::make_unique<SheetTiles>(show, layout, static_cast<int>(pages.size()));
  uint64_t last_hash = 0;
  for (const int page : pages) {
    SourcedFrame frame;
    if (!source->DecodePage(page, &frame, error)) return false;
    const uint64_t hash = BitmapHash(frame.bitmap);
    if (!(*tiles)->tiles().empty() && hash == last_hash) continue;
    last_hash = hash;
    (*tiles)->Add(&frame.bitmap, Caption(*image, page));
  }
  return true;
}

FileOutcome WriteSheet(const Plugin& plugin, const SheetOptions& options, int frames) {
  FileOutcome outcome;
  OpenedImage image(plugin);
  if (!OpenForRun(options.file, true, &image, &outcome)) return outcome;
  const PageShow show{ReadVideoLook(image.file().facts()), options.show};
  SheetLayout layout;
  layout.columns = options.columns;
  layout.sheet_width = options.width;
  // A long file: `frames` pictures spread over all of it, one window each,
  // captioned with their times in the file.
  PageSource source(plugin, &image);
  FrameRequest request;
  request.frames = frames;
  request.as_viewer = options.as_viewer;
  request.timed = true;
  request.distinct = true;
  std::unique_ptr<SheetTiles> tiles;
  std::string error;
  if (!source.Start(request, &error)) return Failed(kExitBadInput, options.file, error);
  if (source.windowed()) {
    tiles = std::make_unique<SheetTiles>(show, layout, frames);
    source.TakeWindowFrames([&tiles](SourcedFrame* frame) {
      tiles->Add(&frame->bitmap, frame->seconds >= 0 ? FormatSeconds(frame->seconds)
                                                     : "page " + std::to_string(frame->page + 1));
      return true;
    });
  }
  // No windows, or none held a picture: the plug-in's own pages, as a viewer shows the file.
  const bool windowed = source.windowed();
  if (!windowed) {
    const int wanted = frames > 0 ? frames : image.page_count();
    if (!AddPageTiles(&source, wanted, &image, show, layout, &tiles, &error)) {
      return Failed(kExitBadInput, options.file, error);
    }
  }
  const int left_out = source.left_out();
  const double duration = windowed ? source.windows().Duration() : -1;
  Picture sheet = MakeContactSheet(Title(options.file, image, duration), tiles->tiles(), layout);
  std::vector<uint8_t> bytes;
  // The captions as text too, one a line, for whoever reads the sheet by machine.
  if (!EncodePng(RowsOf(sheet), {{"Comment", tiles->captions()}}, options.png_level, &bytes,
                 &error)) {
    return Failed(kExitCannotWrite, options.output, error);
  }
  OutputSet outputs;
  if (StageOutput(&outputs, options.output, bytes, &outcome)) CommitOutputs(&outputs, &outcome);
  if (outcome.exit_code == kExitOk && left_out > 0) {
    outcome.failure = options.file + ": " + std::to_string(left_out) + " of " +
                      std::to_string(frames) +
                      " positions hold no picture; the sheet leaves them out";
  }
  return outcome;
}

int RunSheet(CLI::App* command, const SheetOptions& options, const GlobalOptions& global) {
  if (NamesFolder(options.output) || LowerExtension(options.output) != "png") {
    return UsageError(*command, options.output + ": a contact sheet is written as .png");
  }
  SheetLayout layout;
  layout.columns = options.columns;
  layout.sheet_width = options.width;
  const int most_columns = options.columns > 0 ? options.columns : kDefaultColumns;
  if (options.width > 0 && SheetTileWidth(layout, most_columns, kDefaultTileWidth) == 0) {
    return UsageError(*command, "--width " + std::to_string(options.width) + " leaves less than " +
                                    std::to_string(kSmallestTileWidth) + " pixels a picture for " +
                                    std::to_string(most_columns) + " columns");
  }
  RunSettings run;
  run.mode = RunSettings::Mode::kAnimation;
  run.animate_pos = options.frames;
  SavedPositions saved;
  if (!options.as_viewer && options.frames == 0 && AnyLongFile({options.file})) {
    ReadSavedPositions(&saved);
  }
  const int frames = options.frames ? options.frames : saved.frames;
  Plugin plugin;
  if (int status = StartPlugin(global, run, &plugin)) return status;
  return RunInWorkers({options.file}, {1, global.verbose},
                      [&](size_t) { return WriteSheet(plugin, options, frames); });
}

}  // namespace

Command AddSheetCommand(CLI::App* app) {
  auto options = std::make_shared<SheetOptions>();
  CLI::App* command = app->add_subcommand(
      "sheet", "Write a contact sheet: the animation pages in a grid, captioned");
  command->add_option("FILE", options->file, "MPEG file")->required()->type_name("");
  command->add_option("-o,--output", options->output, "OUT.png")->required()->type_name("PATH");
  command->add_option("--cols", options->columns, "Pictures a row (default 6)")
      ->type_name("N")
      ->check(CLI::Range(1, 99));
  command
      ->add_option("--frames", options->frames,
                   "Number of pages, for this run only (default: saved setting)")
      ->type_name("N")
      ->check(CLI::Range(1, 99));
  command
      ->add_option("--width", options->width,
                   "Width of the sheet in pixels (default: pictures at most 200 wide)")
      ->type_name("W")
      ->check(CLI::Range(1, 65535));
  AddAsViewerFlag(command, &options->as_viewer, true);
  AddShowOptions(command, &options->show);
  AddPngLevelOption(command, &options->png_level, kSheetPngLevel);
  return {command, [command, options](const GlobalOptions& global) {
            return RunSheet(command, *options, global);
          }};
}
