#include "platform/FontFamilies.h"

#include "platform/FontLibraries.h"
#include "platform/FontconfigSupport.h"
#include "platform/InstalledFonts.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace plat {
namespace {

// The language fontconfig matches for a Windows character set; nullptr: every font; "" none.
const char* CharsetLanguage(int32_t Charset) {
  switch (Charset) {
    case DEFAULT_CHARSET: return nullptr;
    case ANSI_CHARSET: return "en";
    case SHIFTJIS_CHARSET: return "ja";
    case 129: return "ko";      // HANGUL_CHARSET
    case 134: return "zh-cn";   // GB2312_CHARSET
    case 136: return "zh-tw";   // CHINESEBIG5_CHARSET
    case 161: return "el";      // GREEK_CHARSET
    case 162: return "tr";      // TURKISH_CHARSET
    case 163: return "vi";      // VIETNAMESE_CHARSET
    case 177: return "he";      // HEBREW_CHARSET
    case 178: return "ar";      // ARABIC_CHARSET
    case 186: return "lt";      // BALTIC_CHARSET
    case 204: return "ru";      // RUSSIAN_CHARSET
    case 222: return "th";      // THAI_CHARSET
    case 238: return "pl";      // EASTEUROPE_CHARSET
    default: return "";
  }
}

bool IsPlainText(const char* Name) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(Name); *p; ++p)
    if (*p < 0x20 || *p > 0x7E) return false;
  return *Name != 0;
}

int CompareNoCase(const std::string& A, const std::string& B) {
  const size_t n = std::min(A.size(), B.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
    if (a >= 'a' && a <= 'z') a -= 32;
    if (b >= 'a' && b <= 'z') b -= 32;
    if (a != b) return a < b ? -1 : 1;
  }
  return A.size() < B.size() ? -1 : (A.size() > B.size() ? 1 : 0);
}

// fontconfig's entry points; only called once FontconfigReady() has said yes.
const TFontconfigLibrary& Fc() { return *FontconfigLibrary(); }

struct FcPatternFree { void operator()(FcPattern* p) const { Fc().FcPatternDestroy(p); } };
struct FcObjectSetFree { void operator()(FcObjectSet* s) const { Fc().FcObjectSetDestroy(s); } };
struct FcFontSetFree { void operator()(FcFontSet* s) const { Fc().FcFontSetDestroy(s); } };

}  // namespace

std::mutex& FontconfigLock() {
  static std::mutex lock;
  return lock;
}

// fontconfig is loaded here, on the first font lookup (FontconfigLibraryError() says why when it
// cannot be). The configuration is released when the program ends, so that leak checkers see no
// memory held by it.
bool FontconfigReady() {
  static const bool ready = [] {
    const TFontconfigLibrary* fc = FontconfigLibrary();
    if (!fc || !fc->FcInit()) return false;
    std::atexit(fc->FcFini);
    return true;
  }();
  return ready;
}

std::vector<std::string> ListFontFamilies(int32_t Charset) {
  std::vector<std::string> out;
  const char* language = CharsetLanguage(Charset);
  if (language && !*language) return out;

  // The Windows names of the alias table whose targets are installed stand beside the
  // installed families, as the substitution of the standard fonts looks for them.
  if (Charset == DEFAULT_CHARSET || Charset == SHIFTJIS_CHARSET)
    for (const std::string& alias : InstalledFontAliases())
      if (Charset == DEFAULT_CHARSET || alias.rfind("MS ", 0) == 0) out.push_back(alias);
  std::lock_guard<std::mutex> guard(FontconfigLock());
  if (!FontconfigReady()) return out;
  std::unique_ptr<FcPattern, FcPatternFree> pattern(Fc().FcPatternCreate());
  if (!pattern) return out;
  if (language) {
    FcLangSet* langs = Fc().FcLangSetCreate();
    if (!langs) return out;
    Fc().FcLangSetAdd(langs, reinterpret_cast<const FcChar8*>(language));
    Fc().FcPatternAddLangSet(pattern.get(), FC_LANG, langs);
    Fc().FcLangSetDestroy(langs);
  }
  std::unique_ptr<FcObjectSet, FcObjectSetFree> objects(Fc().FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!objects) return out;
  std::unique_ptr<FcFontSet, FcFontSetFree> fonts(Fc().FcFontList(nullptr, pattern.get(), objects.get()));
  if (!fonts) return out;

  for (int i = 0; i < fonts->nfont; ++i) {
    // A font may carry its family name in several languages; take the first plain one, as an
    // 8-bit face name would be.
    FcChar8* value = nullptr;
    for (int k = 0; Fc().FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &value) == FcResultMatch; ++k) {
      const char* name = reinterpret_cast<const char*>(value);
      if (IsPlainText(name)) {
        out.emplace_back(name, std::min<size_t>(31, std::char_traits<char>::length(name)));
        break;
      }
    }
  }
  std::sort(out.begin(), out.end(),
            [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) == 0; }),
            out.end());
  return out;
}

std::string MatchFontFamily(const std::string& Family) {
  std::lock_guard<std::mutex> guard(FontconfigLock());
  if (!FontconfigReady()) return {};
  std::unique_ptr<FcPattern, FcPatternFree> pattern(Fc().FcPatternCreate());
  if (!pattern ||
      !Fc().FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(Family.c_str())))
    return {};
  if (!Fc().FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return {};
  Fc().FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcFontSet, FcFontSetFree> fonts(Fc().FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result));
  FcChar8* family = nullptr;
  if (!fonts || fonts->nfont < 1 || Fc().FcPatternGetString(fonts->fonts[0], FC_FAMILY, 0, &family) != FcResultMatch)
    return {};
  return reinterpret_cast<const char*>(family);
}

}  // namespace plat
