// The gdk-pixbuf loader: an MPEG file as the plug-in's pages. In still-frame
// mode it is a GdkPixbuf; in animation mode a GdkPixbufAnimation of every
// page with its delay, looping, as a viewer shows an animated GIF.
#define GDK_PIXBUF_ENABLE_BACKEND
// The animation iterator's entry points still take GTimeVal.
#define GLIB_DISABLE_DEPRECATION_WARNINGS
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmodule.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "desktop_image.h"

// One GdkPixbuf a page, shown for its delay in turn, for ever.
struct TovrikAnimation {
  GdkPixbufAnimation parent;
  // GObject allocates instances as zeroed memory and runs no C++ constructors, so the vectors are
  // held by pointer, created in the init function and deleted in finalize. The list owns one
  // reference to each page.
  std::vector<GdkPixbuf*>* pages;
  std::vector<int>* delays;  // milliseconds, each at least 1
  int period_ms;             // the sum of the delays
};
struct TovrikAnimationClass {
  GdkPixbufAnimationClass parent_class;
};

struct TovrikAnimationIter {
  GdkPixbufAnimationIter parent;
  TovrikAnimation* animation;  // a reference of its own
  // Wall-clock time at which the first page began; the current page is worked out from it at each
  // advance.
  gint64 start_ms;
  int page;
  int into_page_ms;  // how long the page has been shown at the last advance
};
struct TovrikAnimationIterClass {
  GdkPixbufAnimationIterClass parent_class;
};

// The macro declares static init and class_init functions under these prefixes and defines
// get_type and the parent_class pointer. The functions must therefore be defined at global scope,
// outside the unnamed namespace.
G_DEFINE_TYPE(TovrikAnimation, tovrik_animation, GDK_TYPE_PIXBUF_ANIMATION)
G_DEFINE_TYPE(TovrikAnimationIter, tovrik_animation_iter, GDK_TYPE_PIXBUF_ANIMATION_ITER)

namespace {

gint64 Milliseconds(const GTimeVal* time) {
  // Widened before multiplying, since tv_sec may be a 32-bit long. 12 s and 345678 µs give 12345.
  return static_cast<gint64>(time->tv_sec) * 1000 + time->tv_usec / 1000;
}

TovrikAnimation* AsAnimation(GdkPixbufAnimation* animation) {
  return G_TYPE_CHECK_INSTANCE_CAST(animation, tovrik_animation_get_type(), TovrikAnimation);
}

TovrikAnimationIter* AsIter(GdkPixbufAnimationIter* iter) {
  return G_TYPE_CHECK_INSTANCE_CAST(iter, tovrik_animation_iter_get_type(), TovrikAnimationIter);
}

gboolean AnimationIsStatic(GdkPixbufAnimation* animation) {
  return AsAnimation(animation)->pages->size() == 1;
}

GdkPixbuf* AnimationStaticImage(GdkPixbufAnimation* animation) {
  // Borrowed: the animation keeps the reference. front() needs at least one page, which
  // AnimationOf ensures before it hands an animation out.
  return AsAnimation(animation)->pages->front();
}

// The first page's size stands for the whole animation. Either pointer may be null.
void AnimationSize(GdkPixbufAnimation* animation, int* width, int* height) {
  GdkPixbuf* first = AnimationStaticImage(animation);
  if (width) *width = gdk_pixbuf_get_width(first);
  if (height) *height = gdk_pixbuf_get_height(first);
}

GdkPixbufAnimationIter* AnimationIter(GdkPixbufAnimation* animation, const GTimeVal* start) {
  auto* iter =
      static_cast<TovrikAnimationIter*>(g_object_new(tovrik_animation_iter_get_type(), nullptr));
  iter->animation = AsAnimation(animation);
  // Keeps the pages alive for the iterator even if the caller drops the animation first;
  // IterFinalize gives the reference back.
  g_object_ref(animation);
  GTimeVal now;
  if (!start) {
    g_get_current_time(&now);
    start = &now;
  }
  iter->start_ms = Milliseconds(start);
  return &iter->parent;
}

void AnimationFinalize(GObject* object) {
  TovrikAnimation* animation = AsAnimation(GDK_PIXBUF_ANIMATION(object));
  for (GdkPixbuf* page : *animation->pages) g_object_unref(page);
  delete animation->pages;
  delete animation->delays;
  // The parent's finalize comes last, because it goes on to free the instance that holds the
  // fields used above.
  G_OBJECT_CLASS(tovrik_animation_parent_class)->finalize(object);
}

int IterDelay(GdkPixbufAnimationIter* base) {
  TovrikAnimationIter* iter = AsIter(base);
  // -1 tells gdk-pixbuf that the page stays for ever, so a viewer sets no timer. Otherwise the
  // answer is the time left: a delay of 40 ms with 15 already shown gives 25. IterAdvance leaves
  // `into_page_ms` below the page's delay, so the result is at least 1.
  if (iter->animation->pages->size() == 1) return -1;
  return (*iter->animation->delays)[iter->page] - iter->into_page_ms;
}

GdkPixbuf* IterPixbuf(GdkPixbufAnimationIter* base) {
  TovrikAnimationIter* iter = AsIter(base);
  return (*iter->animation->pages)[iter->page];
}

// Every page is decoded before the animation is handed out, so there is never a partly loaded one.
gboolean IterLoading(GdkPixbufAnimationIter*) { return FALSE; }

// Finds the page from the total time elapsed rather than by stepping from the last one, so late or
// skipped calls cause no drift. Returns TRUE only when the page differs, which is the caller's cue
// to redraw.
gboolean IterAdvance(GdkPixbufAnimationIter* base, const GTimeVal* current) {
  TovrikAnimationIter* iter = AsIter(base);
  const TovrikAnimation* animation = iter->animation;
  GTimeVal now;
  if (!current) {
    g_get_current_time(&now);
    current = &now;
  }
  gint64 elapsed = Milliseconds(current) - iter->start_ms;
  if (elapsed < 0) {
    // The clock went back: start again from now.
    iter->start_ms = Milliseconds(current);
    elapsed = 0;
  }
  // With delays of 40, 40 and 100 the period is 180: 250 ms elapsed leave 70, which is page 1 with
  // 30 ms shown. The remainder is below the sum of the delays, so the walk below stops inside the
  // list, and a period of at least 1 rules out a division by zero.
  int into = static_cast<int>(elapsed % animation->period_ms);
  int page = 0;
  while (into >= (*animation->delays)[page]) into -= (*animation->delays)[page++];
  const bool changed = page != iter->page;
  iter->page = page;
  iter->into_page_ms = into;
  return changed;
}

void IterFinalize(GObject* object) {
  TovrikAnimationIter* iter = AsIter(GDK_PIXBUF_ANIMATION_ITER(object));
  g_object_unref(iter->animation);
  G_OBJECT_CLASS(tovrik_animation_iter_parent_class)->finalize(object);
}

void SetError(GError** error, GdkPixbufError code, const std::string& message) {
  // The literal form takes the message as it is, so a percent sign in it is not read as a format.
  // A null `error` is allowed and ignored.
  g_set_error_literal(error, GDK_PIXBUF_ERROR, code, message.c_str());
}

// The page's rows come from malloc, so the pixbuf must give them back through free() and not
// g_free or delete.
void FreePixels(guchar* pixels, gpointer) { std::free(pixels); }

// The page as a pixbuf that owns its rows.
GdkPixbuf* PixbufOf(const DesktopPage& page) {
  // Wraps the block without copying it. FreePixels runs when the last reference to the pixbuf
  // goes, so the caller must not free the rows itself.
  return gdk_pixbuf_new_from_data(page.rgb, GDK_COLORSPACE_RGB, FALSE, 8, page.width, page.height,
                                  static_cast<int>(page.stride), FreePixels, nullptr);
}

std::unique_ptr<DesktopImage> OpenOrFail(std::vector<uint8_t> bytes, const std::string& name,
                                         GError** error) {
  std::string reason;
  std::unique_ptr<DesktopImage> image = DesktopImage::Open(std::move(bytes), name, &reason);
  // Every reason is reported under the corrupt-image code, a plug-in that will not load included;
  // only the text tells them apart.
  if (!image) SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, reason);
  return image;
}

GdkPixbuf* DecodeOrFail(DesktopImage* image, int index, int* delay_ms, GError** error) {
  DesktopPage page;
  std::string reason;
  if (!image->DecodePage(index, &page, &reason)) {
    SetError(error, GDK_PIXBUF_ERROR_CORRUPT_IMAGE, reason);
    return nullptr;
  }
  // Still-frame callers pass null here, having no use for a delay.
  if (delay_ms) *delay_ms = page.delay_ms;
  return PixbufOf(page);
}

// Every page, as `tovrik anim` takes them: one that fails fails the file.
GdkPixbufAnimation* AnimationOf(DesktopImage* image, GError** error) {
  auto* animation =
      static_cast<TovrikAnimation*>(g_object_new(tovrik_animation_get_type(), nullptr));
  // Outside animation mode only page 0 is taken, whatever the page count.
  const int count = image->animated() ? image->page_count() : 1;
  for (int index = 0; index < count; ++index) {
    int delay_ms = -1;
    GdkPixbuf* page = DecodeOrFail(image, index, &delay_ms, error);
    if (!page) {
      // Dropping the only reference runs AnimationFinalize, which also releases the pages decoded
      // so far.
      g_object_unref(animation);
      return nullptr;
    }
    // The list takes over the reference DecodeOrFail returned, so there is no unref here.
    animation->pages->push_back(page);
    // A page of no time would stall the iterator's walk through them.
    animation->delays->push_back(delay_ms > 0 ? delay_ms : 1);
    // Adds the delay as stored, after it was raised to 1, so the period equals exactly what the
    // iterator's walk subtracts.
    animation->period_ms += animation->delays->back();
  }
  return GDK_PIXBUF_ANIMATION(animation);
}

// The start of an open file, as much as the plug-in reads, and its name
// when the descriptor tells it.
bool ReadHead(FILE* file, std::vector<uint8_t>* bytes, std::string* name, GError** error) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fileno(file));
  char path[PATH_MAX];
  ssize_t length = readlink(link, path, sizeof path - 1);
  // readlink writes no terminating NUL, so the length has to come from its result. On failure that
  // is -1 and the name stays empty.
  if (length > 0) name->assign(path, static_cast<size_t>(length));
  bytes->resize(kDesktopReadLimit);
  size_t read = std::fread(bytes->data(), 1, bytes->size(), file);
  // A short read is normal for a file under the limit; only ferror tells a failed read from the
  // end of the file.
  if (read < bytes->size() && std::ferror(file)) {
    SetError(error, GDK_PIXBUF_ERROR_FAILED, "cannot read the file");
    return false;
  }
  bytes->resize(read);
  return true;
}

// Called from C code, which C++ exceptions must not cross, so running out of memory becomes a
// GError here.
GdkPixbuf* Load(FILE* file, GError** error) {
  try {
    std::vector<uint8_t> bytes;
    std::string name;
    if (!ReadHead(file, &bytes, &name, error)) return nullptr;
    std::unique_ptr<DesktopImage> image = OpenOrFail(std::move(bytes), name, error);
    // The image closes on return; the pixbuf has rows of its own and does not need it.
    return image ? DecodeOrFail(image.get(), 0, nullptr, error) : nullptr;
  } catch (const std::bad_alloc&) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the file");
    return nullptr;
  }
}

GdkPixbufAnimation* LoadAnimation(FILE* file, GError** error) {
  try {
    std::vector<uint8_t> bytes;
    std::string name;
    if (!ReadHead(file, &bytes, &name, error)) return nullptr;
    std::unique_ptr<DesktopImage> image = OpenOrFail(std::move(bytes), name, error);
    return image ? AnimationOf(image.get(), error) : nullptr;
  } catch (const std::bad_alloc&) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the file");
    return nullptr;
  }
}

// Carries one load from BeginLoad through the increments to StopLoad. gdk-pixbuf holds it as an
// opaque context in between, and StopLoad deletes it.
struct IncrementalLoad {
  GdkPixbufModuleSizeFunc size_func;
  GdkPixbufModulePreparedFunc prepared_func;
  GdkPixbufModuleUpdatedFunc updated_func;
  gpointer user_data;
  std::vector<uint8_t> bytes;  // only what the plug-in will read
};

gpointer BeginLoad(GdkPixbufModuleSizeFunc size_func, GdkPixbufModulePreparedFunc prepared_func,
                   GdkPixbufModuleUpdatedFunc updated_func, gpointer user_data, GError** error) {
  auto* load =
      new (std::nothrow) IncrementalLoad{size_func, prepared_func, updated_func, user_data, {}};
  if (!load) SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory");
  return load;
}

gboolean LoadIncrement(gpointer context, const guchar* data, guint size, GError** error) {
  auto* load = static_cast<IncrementalLoad*>(context);
  // The buffer never grows past the limit, so this cannot wrap. With 100 bytes of room and 200
  // arriving, the first 100 are kept; the rest are dropped and the call still succeeds, so the
  // caller can go on feeding the file.
  const size_t room = kDesktopReadLimit - load->bytes.size();
  try {
    load->bytes.insert(load->bytes.end(), data, data + (size < room ? size : room));
  } catch (const std::bad_alloc&) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the file");
    return FALSE;
  }
  return TRUE;
}

gboolean StopLoad(gpointer context, GError** error) {
  // Takes the context back, so it is deleted on every way out, failures included.
  std::unique_ptr<IncrementalLoad> load(static_cast<IncrementalLoad*>(context));
  try {
    // Bytes fed in pieces come without a file name, hence the empty one.
    std::unique_ptr<DesktopImage> image = OpenOrFail(std::move(load->bytes), "", error);
    if (!image) return FALSE;
    int width = image->width();
    int height = image->height();
    if (load->size_func) {
      load->size_func(&width, &height, load->user_data);
      // A caller that asks for no pixels wants only the size.
      if (width == 0 || height == 0) return TRUE;
    }
    // Ownership differs between the two cases: `first` is borrowed from the animation when there
    // is one, and is our own reference otherwise. The release at the end follows the same split.
    GdkPixbufAnimation* animation = nullptr;
    GdkPixbuf* first = nullptr;
    if (image->animated()) {
      animation = AnimationOf(image.get(), error);
      if (!animation) return FALSE;
      first = gdk_pixbuf_animation_get_static_image(animation);
    } else {
      first = DecodeOrFail(image.get(), 0, nullptr, error);
      if (!first) return FALSE;
    }
    // Prepared must come before updated, since it introduces the pixbuf that the update refers to.
    // A still passes a null animation. A receiver that keeps either object needs a reference of
    // its own, as ours is dropped below.
    if (load->prepared_func) load->prepared_func(first, animation, load->user_data);
    if (load->updated_func) {
      load->updated_func(first, 0, 0, gdk_pixbuf_get_width(first), gdk_pixbuf_get_height(first),
                         load->user_data);
    }
    // Releasing both in the animated case would take away a reference the animation still holds.
    if (animation) {
      g_object_unref(animation);
    } else {
      g_object_unref(first);
    }
    return TRUE;
  } catch (const std::bad_alloc&) {
    SetError(error, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the file");
    return FALSE;
  }
}

// gdk-pixbuf's patterns are NUL-terminated: 'z' in the mask stands for a zero
// byte, 'x' for any byte, ' ' for the byte given.
std::string TransportPattern(size_t first, size_t packet, bool mask) {
  // Reaches just to the third sync byte: `first` 4 and packets of 192 make 389 characters, with
  // 'G' (0x47, the transport sync byte) at 4, 196 and 388. The '.' filler is ignored under 'x' but
  // must not be NUL, which would end the pattern early.
  std::string pattern(first + 2 * packet + 1, mask ? 'x' : '.');
  for (int i = 0; i < 3; ++i) pattern[first + packet * i] = mask ? ' ' : 'G';
  return pattern;
}

}  // namespace

static void tovrik_animation_init(TovrikAnimation* animation) {
  animation->pages = new std::vector<GdkPixbuf*>;
  animation->delays = new std::vector<int>;
  animation->period_ms = 0;
}

// Runs once for the type, before its first instance exists. Entries not set here keep the parent
// class's behaviour.
static void tovrik_animation_class_init(TovrikAnimationClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = AnimationFinalize;
  GdkPixbufAnimationClass* animation = GDK_PIXBUF_ANIMATION_CLASS(klass);
  animation->is_static_image = AnimationIsStatic;
  animation->get_static_image = AnimationStaticImage;
  animation->get_size = AnimationSize;
  animation->get_iter = AnimationIter;
}

// AnimationIter sets the animation and the start time right after this; page 0 is already right
// for a fresh start.
static void tovrik_animation_iter_init(TovrikAnimationIter* iter) {
  iter->animation = nullptr;
  iter->start_ms = 0;
  iter->page = 0;
  iter->into_page_ms = 0;
}

static void tovrik_animation_iter_class_init(TovrikAnimationIterClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = IterFinalize;
  GdkPixbufAnimationIterClass* iter = GDK_PIXBUF_ANIMATION_ITER_CLASS(klass);
  iter->get_delay_time = IterDelay;
  iter->get_pixbuf = IterPixbuf;
  iter->on_currently_loading_frame = IterLoading;
  iter->advance = IterAdvance;
}

extern "C" {

// gdk-pixbuf finds this function by its plain name in the loaded module, which is why it is
// exported with C linkage. The first two entries serve whole files, the last three data that
// arrives in pieces.
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module) {
  module->load = Load;
  module->load_animation = LoadAnimation;
  module->begin_load = BeginLoad;
  module->load_increment = LoadIncrement;
  module->stop_load = StopLoad;
}

G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info) {
  // Everything handed over here is static because `info` keeps only pointers, which are used after
  // this function returns.
  static std::string transport = TransportPattern(0, 188, false);
  static std::string transport_mask = TransportPattern(0, 188, true);
  static std::string timestamped = TransportPattern(4, 192, false);
  static std::string timestamped_mask = TransportPattern(4, 192, true);
  // The last number is the match's relevance: a start code counts for 100 and sync bytes in step
  // for 80. In "zz\x01\xba" the two z's only hold the place of zero bytes, so the data 00 00 01 BA
  // matches.
  static GdkPixbufModulePattern signature[] = {
      {const_cast<char*>("zz\x01\xba"), const_cast<char*>("zz  "), 100},  // pack header
      {const_cast<char*>("zz\x01\xb3"), const_cast<char*>("zz  "), 100},  // sequence header
      {&transport[0], &transport_mask[0], 80},
      {&timestamped[0], &timestamped_mask[0], 80},
      {nullptr, nullptr, 0},
  };
  // As the thumbnailer entry takes them.
  static const gchar* mime_types[] = {"video/mpeg",
                                      "video/x-mpeg",
                                      "video/mpeg-system",
                                      "video/x-mpeg-system",
                                      "video/x-mpeg2",
                                      "video/mp2p",
                                      "video/mp1s",
                                      "video/mpv",
                                      "video/mp2t",
                                      "video/vnd.dlna.mpeg-tts",
                                      nullptr};
  static const gchar* extensions[] = {"mpg", "mpeg", "mpe",  "m1v", "m2v", "mpv",
                                      "vob", "ts",   "m2ts", "mts", "m2t", nullptr};
  info->name = const_cast<gchar*>("mpeg");
  info->signature = signature;
  info->description = const_cast<gchar*>("MPEG video (Tovrik)");
  info->mime_types = const_cast<gchar**>(mime_types);
  info->extensions = const_cast<gchar**>(extensions);
  // Calls into the plug-in are serialised by the adapter itself.
  info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
  info->license = const_cast<gchar*>("MIT");
}

}  // extern "C"
