// The GIF palette's calls into libimagequant and its OpenMP, opened when a
// GIF is first made.
#include <libimagequant.h>
#include <omp.h>

#include "lazy_library.h"

namespace {
constexpr char kImageQuant[] = "libimagequant.so.0";
// The one libimagequant runs on, so that the thread count set here is its.
constexpr char kOpenMp[] = "libgomp.so.1";
}  // namespace

LAZY_CALL(kImageQuant, liq_attr*, liq_attr_create, (), ())
LAZY_CALL(kImageQuant, void, liq_attr_destroy, (liq_attr * attr), (attr))
LAZY_CALL(kImageQuant, liq_error, liq_set_max_colors, (liq_attr * attr, int colors), (attr, colors))
LAZY_CALL(kImageQuant, liq_error, liq_set_speed, (liq_attr * attr, int speed), (attr, speed))
LAZY_CALL(kImageQuant, liq_histogram*, liq_histogram_create, (const liq_attr* attr), (attr))
LAZY_CALL(kImageQuant, void, liq_histogram_destroy, (liq_histogram * histogram), (histogram))
LAZY_CALL(kImageQuant, liq_error, liq_histogram_add_fixed_color,
          (liq_histogram * histogram, liq_color color, double gamma), (histogram, color, gamma))
LAZY_CALL(kImageQuant, liq_error, liq_histogram_add_colors,
          (liq_histogram * histogram, const liq_attr* attr, const liq_histogram_entry entries[],
           int count, double gamma),
          (histogram, attr, entries, count, gamma))
LAZY_CALL(kImageQuant, liq_error, liq_histogram_quantize,
          (liq_histogram* const histogram, liq_attr* const attr, liq_result** result),
          (histogram, attr, result))
LAZY_CALL(kImageQuant, const liq_palette*, liq_get_palette, (liq_result * result), (result))
LAZY_CALL(kImageQuant, void, liq_result_destroy, (liq_result * result), (result))
// As noexcept as the compiler's own omp.h declares it: GCC's says so, clang's does not.
LAZY_CALL(kOpenMp, void, omp_set_num_threads, (int threads), (threads),
          noexcept(noexcept(::omp_set_num_threads(1))))
