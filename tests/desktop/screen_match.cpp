// Finds a page in a screenshot of a viewer's window: where the page shows at
// its own size, by PSNR over all of it. Given several pages (an animation's),
// finds the one that shows. All pictures are binary PPM (P6) files, as
// ImageMagick writes them.
//
//   tovrik_screen_match SHOT.ppm PAGE.ppm...
//
// Prints which page shows, where and how well, and exits 0, when one is there
// at 30 dB or better and the window is not flat; else exits 1.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct Rgb {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
  const unsigned char* At(int x, int y) const { return &pixels[(size_t(y) * width + x) * 3]; }
};

bool ReadPpm(const char* path, Rgb* picture) {
  std::ifstream file(path, std::ios::binary);
  std::string magic;
  int maximum = 0;
  file >> magic >> picture->width >> picture->height >> maximum;
  if (magic != "P6" || maximum != 255 || picture->width <= 0 || picture->height <= 0) return false;
  file.get();
  picture->pixels.resize(size_t(picture->width) * picture->height * 3);
  file.read(reinterpret_cast<char*>(picture->pixels.data()), picture->pixels.size());
  return bool(file);
}

// A quick look at a few points before the whole page is measured.
bool RoughlyThere(const Rgb& shot, const Rgb& page, int left, int top) {
  constexpr int kSteps = 8;
  for (int j = 0; j < kSteps; ++j) {
    for (int i = 0; i < kSteps; ++i) {
      const int x = (page.width - 1) * i / (kSteps - 1), y = (page.height - 1) * j / (kSteps - 1);
      const unsigned char* a = shot.At(left + x, top + y);
      const unsigned char* b = page.At(x, y);
      for (int c = 0; c < 3; ++c)
        if (std::abs(a[c] - b[c]) > 40) return false;
    }
  }
  return true;
}

double Psnr(const Rgb& shot, const Rgb& page, int left, int top) {
  double squares = 0;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) {
      const unsigned char* a = shot.At(left + x, top + y);
      const unsigned char* b = page.At(x, y);
      for (int c = 0; c < 3; ++c) squares += double(a[c] - b[c]) * (a[c] - b[c]);
    }
  }
  const double mean = squares / (double(page.width) * page.height * 3);
  return mean == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mean);
}

double Deviation(const Rgb& picture) {
  double sum = 0, squares = 0;
  for (unsigned char value : picture.pixels) {
    sum += value;
    squares += double(value) * value;
  }
  const double count = double(picture.pixels.size());
  return std::sqrt(squares / count - (sum / count) * (sum / count));
}

}  // namespace

int main(int argc, char** argv) {
  Rgb shot;
  std::vector<Rgb> pages(argc > 2 ? argc - 2 : 0);
  bool read = argc >= 3 && ReadPpm(argv[1], &shot);
  for (size_t i = 0; read && i < pages.size(); ++i) read = ReadPpm(argv[2 + i], &pages[i]);
  if (!read) {
    std::fprintf(stderr, "usage: %s SHOT.ppm PAGE.ppm... (binary PPM files)\n", argv[0]);
    return 2;
  }
  if (Deviation(shot) < 5) {
    std::printf("the window is blank\n");
    return 1;
  }
  double best = 0;
  int best_page = -1, best_x = -1, best_y = -1;
  for (size_t i = 0; i < pages.size(); ++i) {
    const Rgb& page = pages[i];
    for (int top = 0; top + page.height <= shot.height; ++top) {
      for (int left = 0; left + page.width <= shot.width; ++left) {
        if (!RoughlyThere(shot, page, left, top)) continue;
        const double psnr = Psnr(shot, page, left, top);
        if (psnr > best) {
          best = psnr;
          best_page = static_cast<int>(i);
          best_x = left;
          best_y = top;
        }
      }
    }
  }
  if (best < 30) {
    std::printf("no page is in the %dx%d window (best %.1f dB)\n", shot.width, shot.height, best);
    return 1;
  }
  const Rgb& page = pages[best_page];
  std::printf("page %d of %zu (%dx%d) shows at %d,%d in the %dx%d window, PSNR %.1f dB\n",
              best_page + 1, pages.size(), page.width, page.height, best_x, best_y, shot.width,
              shot.height, best);
  return 0;
}
