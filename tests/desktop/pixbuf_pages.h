// MPEG files through gdk-pixbuf, as GTK programs load them, as pages to judge.
#pragma once

// The animation iterator takes GTimeVal.
#define GLIB_DISABLE_DEPRECATION_WARNINGS
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "reference_pages.h"

inline AdapterPage PageOf(GdkPixbuf* pixbuf, int delay_ms) {
  AdapterPage page;
  page.width = gdk_pixbuf_get_width(pixbuf);
  page.height = gdk_pixbuf_get_height(pixbuf);
  page.delay_ms = delay_ms;
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
  page.rgb.resize(static_cast<size_t>(page.width) * page.height * 3);
  for (int y = 0; y < page.height; ++y)
    for (int x = 0; x < page.width; ++x)
      for (int c = 0; c < 3; ++c)
        page.rgb[(static_cast<size_t>(y) * page.width + x) * 3 + c] =
            pixels[static_cast<size_t>(y) * stride + x * channels + c];
  return page;
}

// The animation's pages in turn, with the delays its iterator gives, until
// it comes back to the first.
inline std::vector<AdapterPage> PagesOf(GdkPixbufAnimation* animation) {
  std::vector<AdapterPage> pages;
  if (gdk_pixbuf_animation_is_static_image(animation)) {
    pages.push_back(PageOf(gdk_pixbuf_animation_get_static_image(animation), -1));
    return pages;
  }
  GTimeVal time = {1000, 0};
  GdkPixbufAnimationIter* iter = gdk_pixbuf_animation_get_iter(animation, &time);
  GdkPixbuf* first = nullptr;
  for (int i = 0; i < 200; ++i) {
    GdkPixbuf* pixbuf = gdk_pixbuf_animation_iter_get_pixbuf(iter);
    if (pixbuf == first) break;
    if (!first) first = pixbuf;
    const int delay = gdk_pixbuf_animation_iter_get_delay_time(iter);
    pages.push_back(PageOf(pixbuf, delay));
    g_time_val_add(&time, static_cast<glong>(delay) * 1000);
    gdk_pixbuf_animation_iter_advance(iter, &time);
  }
  g_object_unref(iter);
  return pages;
}

inline std::string Taken(GError** error) {
  std::string message = *error ? (*error)->message : "failed without a reason";
  g_clear_error(error);
  return message;
}

inline bool SamePages(const std::vector<AdapterPage>& a, const std::vector<AdapterPage>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].rgb != b[i].rgb || a[i].width != b[i].width || a[i].delay_ms != b[i].delay_ms)
      return false;
  return true;
}

// The file three ways: the animation (its pages and delays), the first page
// alone, and an incremental loader fed in pieces as eog feeds it; all three
// must agree.
inline AdapterResult LoadThroughGdkPixbuf(const char* path) {
  AdapterResult result;
  GError* error = nullptr;
  GdkPixbufAnimation* animation = gdk_pixbuf_animation_new_from_file(path, &error);
  if (animation) {
    result.pages = PagesOf(animation);
    g_object_unref(animation);
  } else {
    result.error = Taken(&error);
  }

  GdkPixbuf* still = gdk_pixbuf_new_from_file(path, &error);
  if (still) {
    AdapterPage page = PageOf(still, -1);
    g_object_unref(still);
    if (result.pages.empty() || page.rgb != result.pages[0].rgb)
      result.disagreement = "gdk_pixbuf_new_from_file gave another first page";
  } else {
    std::string message = Taken(&error);
    if (!result.pages.empty()) result.disagreement = "gdk_pixbuf_new_from_file failed: " + message;
  }

  std::ifstream file(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  bool written = true;
  for (size_t at = 0; at < bytes.size() && written; at += 65536) {
    const size_t piece = std::min<size_t>(65536, bytes.size() - at);
    written =
        gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(&bytes[at]), piece, &error);
  }
  bool closed = gdk_pixbuf_loader_close(loader, written ? &error : nullptr);
  GdkPixbufAnimation* loaded =
      written && closed ? gdk_pixbuf_loader_get_animation(loader) : nullptr;
  if (loaded) {
    if (!SamePages(PagesOf(loaded), result.pages))
      result.disagreement = "the incremental loader gave other pages";
  } else if (!g_error_matches(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_UNKNOWN_TYPE)) {
    // Unknown type: gdk-pixbuf did not take the bytes alone for MPEG, which
    // a file taken by its name alone is not.
    std::string message = Taken(&error);
    if (!result.pages.empty()) result.disagreement = "the incremental loader failed: " + message;
  }
  g_clear_error(&error);
  g_object_unref(loader);
  return result;
}
