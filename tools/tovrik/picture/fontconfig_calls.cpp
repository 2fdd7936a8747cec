// The captions' calls into fontconfig, opened when a caption first needs an
// outline font.
#include <fontconfig/fontconfig.h>

#include "lazy_library.h"

namespace {
constexpr char kFontconfig[] = "libfontconfig.so.1";
}  // namespace

// Each entry gives the return type, name and parameters as fontconfig.h declares them, then the
// parameter names again as arguments. The entries are the calls MatchedFontFile makes in
// label_text.cpp, so another fontconfig call there needs an entry here to be opened the same way.
LAZY_CALL(kFontconfig, FcConfig*, FcInitLoadConfigAndFonts, (), ())
LAZY_CALL(kFontconfig, void, FcConfigDestroy, (FcConfig * config), (config))
LAZY_CALL(kFontconfig, FcBool, FcConfigSubstitute,
          (FcConfig * config, FcPattern* pattern, FcMatchKind kind), (config, pattern, kind))
LAZY_CALL(kFontconfig, void, FcDefaultSubstitute, (FcPattern * pattern), (pattern))
LAZY_CALL(kFontconfig, FcPattern*, FcFontMatch,
          (FcConfig * config, FcPattern* pattern, FcResult* result), (config, pattern, result))
LAZY_CALL(kFontconfig, FcPattern*, FcNameParse, (const FcChar8* name), (name))
LAZY_CALL(kFontconfig, void, FcPatternDestroy, (FcPattern * pattern), (pattern))
LAZY_CALL(kFontconfig, FcResult, FcPatternGetInteger,
          (const FcPattern* pattern, const char* object, int n, int* value),
          (pattern, object, n, value))
LAZY_CALL(kFontconfig, FcResult, FcPatternGetString,
          (const FcPattern* pattern, const char* object, int n, FcChar8** value),
          (pattern, object, n, value))
