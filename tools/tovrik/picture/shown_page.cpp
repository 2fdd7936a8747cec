#include "shown_page.h"

#include "deinterlace.h"
#include "resample.h"

void AddShowOptions(CLI::App* command, ShowOptions* options) {
  command->add_flag("--square-pixels", options->square_pixels,
                    "Keep the coded size: take the samples as square, not the display shape");
  command->add_flag("--no-deinterlace", options->keep_woven,
                    "Keep interlaced frames woven from their two fields; by default the fields "
                    "are blended");
}

void ShownSize(const PageShow& show, int width, int height, int* shown_width, int* shown_height) {
  DisplaySize(show.look, show.options.square_pixels, width, height, shown_width, shown_height);
}

bool ShowsAsIs(const PageShow& show, int width, int height) {
  int shown_width = 0, shown_height = 0;
  ShownSize(show, width, height, &shown_width, &shown_height);
  return !show.Blends() && shown_width == width && shown_height == height;
}

Picture ShowPage(const PageShow& show, const PixelRows& rows, int width, int height) {
  if (!show.Blends()) return Resample(rows, width, height);
  // Blended at full size: the fields are lines apart only there. A scaler
  // that reads the rows in turn takes them blended as it goes.
  if (ScalesRowByRow(rows.width, rows.height, width, height)) {
    // Blended in the plug-in's order of the channels, put right once scaled.
    return ResampleRows(
        rows.width, rows.height, [&rows](int y, uint8_t* out) { BlendedRow(rows, y, out); },
        rows.bgr, width, height);
  }
  Picture blended = Deinterlaced(rows);
  // At the frame's own size the blend is the picture: no copy as large.
  if (width == blended.width && height == blended.height) return blended;
  return Resample(RowsOf(blended), width, height);
}
