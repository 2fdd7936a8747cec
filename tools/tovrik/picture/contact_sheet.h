// A contact sheet: pictures laid out in a grid under a title line, each with
// a caption beneath it.
#pragma once

#include <string>
#include <vector>

#include "picture.h"

struct SheetTile {
  Picture picture;
  std::string caption;
};

struct SheetLayout {
  int columns = 0;      // 0: as many as fit the default width, at most 6
  int sheet_width = 0;  // 0: tiles of at most kDefaultTileWidth pixels
};

constexpr int kDefaultTileWidth = 200;
constexpr int kDefaultColumns = 6;
constexpr int kSmallestTileWidth = 16;

// The width in pixels a tile gets, or 0 when `layout` leaves too little room
// for one (`sheet_width` too small for the columns).
int SheetTileWidth(const SheetLayout& layout, int tiles, int picture_width);

// Every tile is scaled to the tile width. Tiles must all have one size.
Picture MakeContactSheet(const std::string& title, const std::vector<SheetTile>& tiles,
                         const SheetLayout& layout);
