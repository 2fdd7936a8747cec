/*
 * Settles all sizes before drawing: columns give the tile width, that gives the tile and caption
 * heights, and these the sheet's size. Only then is the sheet filled with the background and each
 * picture resampled and copied to its cell. Those row copies are not clipped, so the sizes and the
 * cell positions must be changed together.
 */
#include "contact_sheet.h"

#include <algorithm>

#include "label_text.h"
#include "resample.h"

namespace {

constexpr int kMargin = 12;
constexpr int kGap = 8;
constexpr int kCaptionGap = 4;
constexpr Rgb kBackground{32, 32, 32};
constexpr Rgb kTitleColor{240, 240, 240};
constexpr Rgb kCaptionColor{200, 200, 200};

// Never more columns than tiles, yet at least 1, since callers divide by the result.
int Columns(const SheetLayout& layout, int tiles) {
  int columns = layout.columns > 0 ? layout.columns : kDefaultColumns;
  return std::max(1, std::min(columns, tiles));
}

// Twice the font's size when it fits the tile, else its own size.
int CaptionScale(const std::vector<SheetTile>& tiles, int tile_width) {
  // One caption too wide brings them all down to scale 1, as all cells share one height.
  for (const SheetTile& tile : tiles) {
    if (LabelWidth(tile.caption, 2) > tile_width) return 1;
  }
  return 2;
}

}  // namespace

int SheetTileWidth(const SheetLayout& layout, int tiles, int picture_width) {
  const int columns = Columns(layout, tiles);
  if (layout.sheet_width <= 0) return std::min(picture_width, kDefaultTileWidth);
  // A 640 pixel sheet of 6 columns leaves (640 - 24 - 40) / 6 = 96 pixels a tile.
  int width = (layout.sheet_width - 2 * kMargin - (columns - 1) * kGap) / columns;
  return width >= kSmallestTileWidth ? width : 0;
}

Picture MakeContactSheet(const std::string& title, const std::vector<SheetTile>& tiles,
                         const SheetLayout& layout) {
  const int count = static_cast<int>(tiles.size());
  const int columns = Columns(layout, count);
  // Rounded up, so that a part-filled last row counts: 7 tiles in 6 columns take 2 rows.
  const int rows = (count + columns - 1) / columns;
  // Needs at least one tile; the first one's shape sets the height of all.
  const Picture& first = tiles.front().picture;
  const int tile_width = std::max(1, SheetTileWidth(layout, count, first.width));
  const int tile_height = ScaledHeight(first.width, first.height, tile_width);
  const int caption_scale = CaptionScale(tiles, tile_width);
  const int cell_height = tile_height + kCaptionGap + LabelHeight(caption_scale);

  int width = layout.sheet_width > 0 ? layout.sheet_width
                                     : 2 * kMargin + columns * tile_width + (columns - 1) * kGap;
  int title_scale = LabelWidth(title, 2) <= width - 2 * kMargin ? 2 : 1;
  // Holds the gap below the title too, so the grid starts right after it.
  int title_height = LabelHeight(title_scale) + kGap;
  int height = 2 * kMargin + title_height + rows * cell_height + (rows - 1) * kGap;

  Picture sheet(width, height);
  for (size_t i = 0; i < sheet.rgb.size(); i += 3) {
    sheet.rgb[i] = kBackground.r;
    sheet.rgb[i + 1] = kBackground.g;
    sheet.rgb[i + 2] = kBackground.b;
  }
  DrawLabel(&sheet, kMargin, kMargin, title, title_scale, kTitleColor);
  for (int i = 0; i < count; ++i) {
    const int x = kMargin + (i % columns) * (tile_width + kGap);
    const int y = kMargin + title_height + (i / columns) * (cell_height + kGap);
    Picture scaled = Resample(RowsOf(tiles[i].picture), tile_width, tile_height);
    for (int row = 0; row < tile_height; ++row) {
      std::copy(scaled.Row(row), scaled.Row(row) + scaled.Stride(), sheet.Row(y + row) + 3 * x);
    }
    DrawLabel(&sheet, x, y + tile_height + kCaptionGap, tiles[i].caption, caption_scale,
              kCaptionColor);
  }
  return sheet;
}
