/*
 * Finds installed font files through fontconfig by family name, alias or language, reads raw sfnt
 * bytes from those files, and turns glyphs into metrics and native outline records through
 * FreeType. Every fontconfig lookup runs under FontconfigLock(), and its result, found or not, is
 * kept in a cache guarded by that lock. Glyph work takes the FreeType face cache's own lock
 * instead. A candidate file is accepted only after its header shows an sfnt face at the requested
 * index. A loaded outline is walked contour by contour into size-prefixed polygons holding line,
 * quadratic and cubic records.
 */
#include "platform/InstalledFonts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/FontLibraries.h"
#include "platform/FontconfigSupport.h"

namespace plat {
namespace {

// One substitution rule: a requested family name and the installed families that may stand for it,
// in order of preference.
struct AliasEntry {
  const char* Name;
  std::vector<std::string> Targets;
};

// Built once on first use. Lookups compare names without regard to ASCII case.
const std::vector<AliasEntry>& AliasTable() {
  static const std::vector<AliasEntry> table = {
      {"Arial", {"Liberation Sans"}},
      {"Times New Roman", {"Liberation Serif"}},
      {"Courier New", {"Liberation Mono"}},
      {"Courier", {"Liberation Mono"}},
      {"Symbol", {"DejaVu Sans"}},
      {"MS UI Gothic", {"IPAGothic", "IPAPGothic"}},
      {"MS Mincho", {"IPAMincho", "IPAPMincho"}},
  };
  return table;
}

// Compares two names with ASCII letters folded to upper case. Bytes of 128 and above must match
// exactly, and strings of different lengths never match.
bool EqualNoCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size()) return false;
  for (size_t i = 0; i < A.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(A[i]), b = static_cast<unsigned char>(B[i]);
    if (a >= 'a' && a <= 'z') a -= 32;
    if (b >= 'a' && b <= 'z') b -= 32;
    if (a != b) return false;
  }
  return true;
}

// fontconfig's entry points; only called once FontconfigReady() has said yes.
const TFontconfigLibrary& Fc() { return *FontconfigLibrary(); }
// FreeType's entry points; only called once FreeTypeLibrary() has loaded them.
const TFreeTypeLibrary& Ft() { return *FreeTypeLibrary(); }

// Deleters that let unique_ptr release fontconfig objects on every return path.
struct FcPatternFree { void operator()(FcPattern* p) const { Fc().FcPatternDestroy(p); } };
struct FcObjectSetFree { void operator()(FcObjectSet* s) const { Fc().FcObjectSetDestroy(s); } };
struct FcFontSetFree { void operator()(FcFontSet* s) const { Fc().FcFontSetDestroy(s); } };

// fontconfig takes strings as FcChar8 pointers; this only reinterprets the bytes.
const FcChar8* U8(const char* s) { return reinterpret_cast<const FcChar8*>(s); }

// Whether fontconfig lists a font of the family (the caller holds the lock).
bool FamilyInstalledLocked(const std::string& Family) {
  // Any failure to build the pattern, object set or list counts as "not installed".
  std::unique_ptr<FcPattern, FcPatternFree> pattern(Fc().FcPatternCreate());
  if (!pattern) return false;
  Fc().FcPatternAddString(pattern.get(), FC_FAMILY, U8(Family.c_str()));
  // Only the file property is requested, because the caller needs nothing but whether the list is
  // empty.
  std::unique_ptr<FcObjectSet, FcObjectSetFree> objects(Fc().FcObjectSetBuild(FC_FILE, nullptr));
  if (!objects) return false;
  std::unique_ptr<FcFontSet, FcFontSetFree> fonts(Fc().FcFontList(nullptr, pattern.get(), objects.get()));
  return fonts && fonts->nfont > 0;
}

// ---- files --------------------------------------------------------------------------------

class FileReader {
 public:
  // A failed open, a failed fstat or a file that is not regular leaves size_ at 0, so Ok() reports
  // false.
  explicit FileReader(const std::string& Path) {
    fd_ = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = st.st_size;
  }
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  // An empty file counts as unusable, so callers can treat Ok() as "there are bytes to read".
  bool Ok() const { return fd_ >= 0 && size_ > 0; }
  int64_t Size() const { return size_; }
  // Reads exactly Count bytes at Offset; false when they are not all there.
  bool Read(int64_t Offset, void* Buffer, int64_t Count) const {
    if (Offset < 0 || Count < 0 || Offset > size_ || Count > size_ - Offset) return false;
    auto* p = static_cast<char*>(Buffer);
    while (Count > 0) {
      // Reads in pieces of at most 1 GiB. A short read advances the position and loops.
      const ssize_t n = ::pread(fd_, p, static_cast<size_t>(std::min<int64_t>(Count, 1 << 30)), Offset);
      // An error, or end of file before Count bytes arrive, fails the whole read.
      if (n <= 0) return false;
      p += n;
      Offset += n;
      Count -= n;
    }
    return true;
  }
  // Reads a big-endian 32-bit value, the byte order sfnt files use. For example, bytes 00 01 00 00
  // give 0x00010000.
  bool U32(int64_t Offset, uint32_t& Value) const {
    unsigned char b[4];
    if (!Read(Offset, b, 4)) return false;
    Value = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    return true;
  }

 private:
  int fd_ = -1;
  int64_t size_ = 0;
};

// Packs a four-character tag into the big-endian value the file stores, so that it compares
// directly with a value read by U32.
constexpr uint32_t TagValue(const char (&T)[5]) {
  return (uint32_t(uint8_t(T[0])) << 24) | (uint32_t(uint8_t(T[1])) << 16) | (uint32_t(uint8_t(T[2])) << 8) |
         uint32_t(uint8_t(T[3]));
}

// The sfnt version values accepted: 0x00010000 and the tags true, OTTO and typ1. Anything else at
// the face start is rejected.
bool IsSfntVersion(uint32_t V) {
  return V == 0x00010000 || V == TagValue("true") || V == TagValue("OTTO") || V == TagValue("typ1");
}

// Where the face's own offset table starts: 0 for a plain font, the collection's entry for a
// member; -1 when the file is no sfnt font or has no such member.
int64_t FaceStart(const FileReader& F, int32_t Index, bool& Collection) {
  uint32_t tag = 0;
  Collection = false;
  if (!F.U32(0, tag)) return -1;
  int64_t start = 0;
  // In a collection header the face count sits at byte 8 and the offsets table starts at byte 12.
  // Index 2 therefore reads its offset at byte 20, and it needs a count of at least 3.
  if (tag == TagValue("ttcf")) {
    Collection = true;
    uint32_t count = 0, offset = 0;
    if (Index < 0 || !F.U32(8, count) || static_cast<uint32_t>(Index) >= count ||
        !F.U32(12 + 4 * static_cast<int64_t>(Index), offset))
      return -1;
    start = offset;
  } else if (Index != 0) {
    return -1;
  }
  uint32_t version = 0;
  // The offset from a collection entry is trusted only after it points at a valid sfnt version.
  if (!F.U32(start, version) || !IsSfntVersion(version)) return -1;
  return start;
}

// ---- FreeType -----------------------------------------------------------------------------

class FreeTypeFaces {
 public:
  // Runs when the static instance is destroyed. Faces are released before the library that owns
  // them.
  ~FreeTypeFaces() {
    for (auto& [key, face] : faces_) Ft().FT_Done_Face(face);
    if (library_) Ft().FT_Done_FreeType(library_);
  }
  std::mutex& Lock() { return lock_; }
  // The open face for a file and index (the caller holds the lock); nullptr when it cannot be read.
  FT_Face Get(const FontFace& Face) {
    // The library is set up on first use. When the FreeType entry points are missing or setup
    // fails, library_ stays null, the call returns null, and the next call tries again.
    if (!library_ && (!FreeTypeLibrary() || Ft().FT_Init_FreeType(&library_) != 0)) {
      library_ = nullptr;
      return nullptr;
    }
    const auto key = std::make_pair(Face.File, Face.Index);
    if (auto it = faces_.find(key); it != faces_.end()) return it->second;
    // The cache holds at most 8 open faces. When it is full, all of them are closed together
    // before the new one is opened, so a pointer handed out earlier must not be kept past the next
    // Get.
    if (faces_.size() >= 8) {
      for (auto& [k, f] : faces_) Ft().FT_Done_Face(f);
      faces_.clear();
    }
    FT_Face face = nullptr;
    // A face that fails to open is not cached, so later calls try it again.
    if (Ft().FT_New_Face(library_, Face.File.c_str(), Face.Index, &face) != 0) return nullptr;
    faces_[key] = face;
    return face;
  }

 private:
  std::mutex lock_;
  FT_Library library_ = nullptr;
  // Open faces keyed by file path and face index.
  std::map<std::pair<std::string, int32_t>, FT_Face> faces_;
};

// One process-wide face cache, shared by every glyph call. Its mutex serializes them.
FreeTypeFaces& Faces() {
  static FreeTypeFaces faces;
  return faces;
}

// Writes native outline records from the decomposed segments of an outline.
class NativeOutlineWriter {
 public:
  // Closes any open polygon, then writes a 16-byte header: a placeholder size, the polygon type
  // and the start point. EndPolygon later fills in the size.
  void StartPolygon(const FT_Vector& P) {
    EndPolygon();
    polygon_ = out_.size();
    // Placeholder for the polygon's byte count. EndPolygon patches it.
    U32(0);
    U32(TT_POLYGON_TYPE);
    Point(P);
    open_ = true;
  }
  void Line(const FT_Vector& P) {
    Record(TT_PRIM_LINE);
    Point(P);
  }
  // A quadratic segment; Implied: its end is the midpoint between this control point and the
  // next one, which the record leaves out.
  void Conic(const FT_Vector& Control, const FT_Vector& To, bool Implied) {
    // Consecutive quadratic points share one record only while chain_ is set, that is, only when
    // the previous segment's end was implied.
    Record(TT_PRIM_QSPLINE);
    Point(Control);
    if (Implied) {
      // Leaving the end point out lets the next conic continue the same record, which then reads
      // as a chain of implied midpoints.
      chain_ = true;
    } else {
      // An explicit end point finishes the spline, so the next conic starts a new record.
      Point(To);
      chain_ = false;
    }
  }
  void Cubic(const FT_Vector& C1, const FT_Vector& C2, const FT_Vector& To) {
    Record(TT_PRIM_CSPLINE);
    Point(C1);
    Point(C2);
    Point(To);
  }
  void EndPolygon() {
    if (!open_) return;
    EndRecord();
    // The count covers the header and every record of the polygon. The header is written 16 bytes
    // before the first record.
    const uint32_t cb = static_cast<uint32_t>(out_.size() - polygon_);
    // Writes the size little-endian into the placeholder left by StartPolygon.
    for (int k = 0; k < 4; ++k) out_[polygon_ + k] = static_cast<uint8_t>(cb >> (8 * k));
    open_ = false;
  }
  const std::vector<uint8_t>& Bytes() const { return out_; }

 private:
  void Record(uint16_t Type) {
    // A segment of the same type is appended to the open record: runs of lines or cubics always
    // merge, and quadratic ones merge only while chained. Otherwise the open record is closed and
    // a new one is started.
    if (record_ != SIZE_MAX && type_ == Type && (Type != TT_PRIM_QSPLINE || chain_)) return;
    EndRecord();
    record_ = out_.size();
    type_ = Type;
    count_ = 0;
    U16(Type);
    U16(0);
  }
  void EndRecord() {
    if (record_ == SIZE_MAX) return;
    // Patches the little-endian point count into the record's second word.
    out_[record_ + 2] = static_cast<uint8_t>(count_);
    out_[record_ + 3] = static_cast<uint8_t>(count_ >> 8);
    record_ = SIZE_MAX;
    chain_ = false;
  }
  void U16(uint32_t V) {
    out_.push_back(static_cast<uint8_t>(V));
    out_.push_back(static_cast<uint8_t>(V >> 8));
  }
  void U32(uint32_t V) {
    U16(V & 0xFFFF);
    U16(V >> 16);
  }
  // A 26.6 pixel value as 16.16: the fraction word, then the integer word.
  void Fixed(FT_Pos V) {
    // Multiplying by 1024 turns 26.6 (64 per pixel) into 16.16 (65536 per pixel). For example, 96,
    // which is 1.5 px, gives 98304 = 0x18000. Results past the int32 range are clamped.
    const int64_t v = std::clamp<int64_t>(static_cast<int64_t>(V) * 1024, INT32_MIN, INT32_MAX);
    U32(static_cast<uint32_t>(static_cast<int32_t>(v)));
  }
  void Point(const FT_Vector& P) {
    Fixed(P.x);
    Fixed(P.y);
    // The polygon start point is written while no record is open and so is not counted.
    if (record_ != SIZE_MAX) {
      ++count_;
      // A record holds at most 65535 points; a longer run continues in a new record.
      if (count_ == 0xFFFF) EndRecord();
    }
  }

  // Output bytes, little-endian throughout.
  std::vector<uint8_t> out_;
  // Offset of the open polygon's header, used to patch its size.
  size_t polygon_ = 0;
  // Offset of the open record's header, or SIZE_MAX when none is open.
  size_t record_ = SIZE_MAX;
  uint16_t type_ = 0;
  // Points written into the open record.
  uint32_t count_ = 0;
  bool open_ = false;
  // Set after a quadratic point whose end was implied, so the next quadratic segment joins the
  // same record.
  bool chain_ = false;
};

// Integer midpoint, truncated toward zero.
FT_Vector Mid(const FT_Vector& A, const FT_Vector& B) { return {(A.x + B.x) / 2, (A.y + B.y) / 2}; }

// Decomposes the outline contour by contour, the way FreeType's own decomposition walks it:
// a contour starts at its first point when that is on the curve, else at its last point when
// that is, else at the midpoint of the two; consecutive off-curve points imply on-curve
// midpoints; the contour is closed back to its start. A contour that breaks the rules
// (cubic control points not in pairs) ends where it breaks.
void WriteOutline(const FT_Outline& O, NativeOutlineWriter& W) {
  // Index of the current contour's first point. contours[c] holds the index of its last point.
  int first = 0;
  for (int c = 0; c < O.n_contours; ++c) {
    const int last = O.contours[c];
    // A contour end that runs backwards or past the point array stops the walk, so no later
    // contour is written either.
    if (last < first || last >= O.n_points) break;
    auto tag = [&](int i) { return FT_CURVE_TAG(O.tags[i]); };
    FT_Vector vStart = O.points[first];
    const FT_Vector vLast = O.points[last];
    int limit = last;
    int point = first;
    // A contour that starts on a cubic control point cannot be given a start and is skipped
    // entirely.
    if (tag(first) == FT_CURVE_TAG_CUBIC) {
      first = last + 1;
      continue;
    }
    if (tag(first) == FT_CURVE_TAG_CONIC) {
      // The last point becomes the start. Lowering limit keeps it from being visited again at the
      // end.
      if (tag(last) == FT_CURVE_TAG_ON) {
        vStart = vLast;
        --limit;
      } else {
        // Two off-curve ends: the implied on-curve midpoint between them is the start.
        vStart = Mid(vStart, vLast);
      }
      // Steps back one so that the loop's first increment handles the first point as a control
      // point.
      --point;
    }
    W.StartPolygon(vStart);
    bool closed = false;
    bool broken = false;
    // point is the last point handled. Each pass takes the next point and whatever it needs after
    // it.
    while (point < limit && !broken) {
      ++point;
      const char t = tag(point);
      if (t == FT_CURVE_TAG_ON) {
        W.Line(O.points[point]);
        continue;
      }
      if (t == FT_CURVE_TAG_CONIC) {
        FT_Vector control = O.points[point];
        for (;;) {
          // Another point remains: it either ends the spline (on the curve) or, being off the
          // curve, implies the midpoint between the two controls.
          if (point < limit) {
            ++point;
            const FT_Vector v = O.points[point];
            if (tag(point) == FT_CURVE_TAG_ON) {
              W.Conic(control, v, false);
              break;
            }
            // A cubic point right after a conic one breaks the contour, so it ends without being
            // closed.
            if (tag(point) != FT_CURVE_TAG_CONIC) {
              broken = true;
              break;
            }
            // The implied midpoint is passed for form only: with Implied set, the writer stores
            // just the control point.
            W.Conic(control, Mid(control, v), true);
            control = v;
            continue;
          }
          // The points have run out, so the last control curves back to the start and closes the
          // contour.
          W.Conic(control, vStart, false);
          closed = true;
          break;
        }
        if (closed) break;
        continue;
      }
      // Cubic control points come in pairs.
      if (point + 1 > limit || tag(point + 1) != FT_CURVE_TAG_CUBIC) {
        broken = true;
        break;
      }
      // Takes both control points, then their end point when one remains.
      point += 2;
      const FT_Vector c1 = O.points[point - 2], c2 = O.points[point - 1];
      if (point <= limit) {
        W.Cubic(c1, c2, O.points[point]);
        continue;
      }
      // No end point is left, so the cubic closes onto the start.
      W.Cubic(c1, c2, vStart);
      closed = true;
      break;
    }
    // A contour that ends on a straight step is closed with a line back to its start. Broken
    // contours are left unclosed.
    if (!closed && !broken) W.Line(vStart);
    W.EndPolygon();
    first = last + 1;
  }
}

}  // namespace

// Returns the targets in preference order, or nothing when the name has no alias.
std::vector<std::string> FontAliasTargets(std::string_view Name) {
  for (const AliasEntry& e : AliasTable())
    if (EqualNoCase(Name, e.Name)) return e.Targets;
  return {};
}

// Lists each alias name at most once, in table order, when at least one of its targets is
// installed. Without fontconfig the list is empty.
std::vector<std::string> InstalledFontAliases() {
  std::vector<std::string> out;
  std::lock_guard<std::mutex> guard(FontconfigLock());
  if (!FontconfigReady()) return out;
  for (const AliasEntry& e : AliasTable())
    for (const std::string& target : e.Targets)
      if (FamilyInstalledLocked(target)) {
        // One installed target is enough; the rest are not checked.
        out.emplace_back(e.Name);
        break;
      }
  return out;
}

namespace {

FontFace ResolveFontLocked(const FontRequest& Request);
FontFace FindCFFFontFaceLocked(const std::string& Family, bool Bold, bool Italic);

}  // namespace

FontFace FindCFFFontFace(const std::string& Family, bool Bold, bool Italic) {
  std::lock_guard<std::mutex> guard(FontconfigLock());
  if (!FontconfigReady()) return {};
  // Not-found results are cached too, and the map is guarded by the fontconfig lock held above.
  static std::map<std::tuple<std::string, bool, bool>, FontFace> found;
  const auto key = std::make_tuple(Family, Bold, Italic);
  if (auto it = found.find(key); it != found.end()) return it->second;
  FontFace face = FindCFFFontFaceLocked(Family, Bold, Italic);
  // The cache holds at most 256 entries. When full it is emptied at once, then the new result is
  // stored.
  if (found.size() >= 256) found.clear();
  found.emplace(key, face);
  return face;
}

FontFace ResolveFont(const FontRequest& Request) {
  std::lock_guard<std::mutex> guard(FontconfigLock());
  if (!FontconfigReady()) return {};
  // The configuration does not change while the program runs: each description is resolved
  // once (the installed-outline drawer asks for every glyph it draws).
  static std::map<std::tuple<std::string, bool, bool, int32_t>, FontFace> resolved;
  // The key holds exactly the fields the resolution reads, so two requests that differ only
  // elsewhere share one entry.
  const auto key = std::make_tuple(Request.Name, Request.Bold, Request.Italic, Request.Charset);
  if (auto it = resolved.find(key); it != resolved.end()) return it->second;
  FontFace face = ResolveFontLocked(Request);
  if (resolved.size() >= 1024) resolved.clear();
  resolved.emplace(key, face);
  return face;
}

namespace {

// Resolution order: alias substitution, then fontconfig's sorted candidates, then the choice among
// them that prefers TrueType outlines.
FontFace ResolveFontLocked(const FontRequest& Request) {
  FontFace result;
  std::string family = Request.Name;
  // The first installed alias target replaces the name. When none is installed, the name is kept
  // as given and fontconfig substitutes as it sees fit.
  for (const std::string& target : FontAliasTargets(Request.Name))
    if (FamilyInstalledLocked(target)) {
      family = target;
      break;
    }
  // The name is one field value: a NUL ends it, nothing in it is pattern syntax.
  family = family.substr(0, family.find('\0'));

  std::unique_ptr<FcPattern, FcPatternFree> pattern(Fc().FcPatternCreate());
  if (!pattern) return result;
  // An empty name leaves the family open, so fontconfig's defaults decide.
  if (!family.empty()) Fc().FcPatternAddString(pattern.get(), FC_FAMILY, U8(family.c_str()));
  Fc().FcPatternAddInteger(pattern.get(), FC_WEIGHT, Request.Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  Fc().FcPatternAddInteger(pattern.get(), FC_SLANT, Request.Italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Charset 128 asks for Japanese coverage in addition to the family.
  if (Request.Charset == 128) {
    FcLangSet* langs = Fc().FcLangSetCreate();
    if (langs) {
      Fc().FcLangSetAdd(langs, U8("ja"));
      Fc().FcPatternAddLangSet(pattern.get(), FC_LANG, langs);
      Fc().FcLangSetDestroy(langs);
    }
  }
  // A failed configuration substitution yields no face rather than an unconfigured match.
  if (!Fc().FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return result;
  Fc().FcDefaultSubstitute(pattern.get());
  FcResult res = FcResultNoMatch;
  // With trimming off, the sort returns every font ordered by closeness to the pattern, so
  // same-family alternatives after the best match are still seen.
  std::unique_ptr<FcFontSet, FcFontSetFree> fonts(Fc().FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &res));
  if (!fonts) return result;
  // The first sfnt candidate, or a TrueType face of the same family that follows it closely
  // (a family installed both with CFF and with TrueType outlines gives the TrueType one).
  FontFace chosen;
  std::string chosenFamily;
  // Each candidate must give a file. Format and family may be missing and are then compared as
  // empty strings.
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    FcChar8* format = nullptr;
    FcChar8* fam = nullptr;
    int index = 0;
    if (Fc().FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    Fc().FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
    Fc().FcPatternGetString(fonts->fonts[i], FC_FONTFORMAT, 0, &format);
    Fc().FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &fam);
    const std::string fmt = format ? reinterpret_cast<const char*>(format) : "";
    const std::string famName = fam ? reinterpret_cast<const char*>(fam) : "";
    // Only the low 16 bits of fontconfig's index are kept as the face number.
    FontFace face{reinterpret_cast<const char*>(file), index & 0xFFFF};
    // Once a CFF face is held, only the entries of its family that follow are examined. The first
    // entry of another family ends the search, and the held face is returned.
    if (chosen.Found()) {
      if (famName != chosenFamily) break;
      if (fmt == "TrueType") return face;
      continue;
    }
    // A TrueType candidate ahead of any usable CFF one is taken at once.
    if (fmt == "TrueType") return face;
    // A CFF candidate counts only when its file really holds an sfnt face at that index. Other
    // formats are passed over.
    if (fmt == "CFF") {
      FileReader f(face.File);
      bool collection = false;
      if (f.Ok() && FaceStart(f, face.Index, collection) >= 0) {
        chosen = face;
        chosenFamily = famName;
      }
    }
  }
  return chosen;
}

}  // namespace

namespace {

FontFace FindCFFFontFaceLocked(const std::string& Family, bool Bold, bool Italic) {
  const std::string family = Family.substr(0, Family.find('\0'));
  // An empty name after cutting at a NUL never lists every font; it returns no face.
  if (family.empty()) return {};
  std::unique_ptr<FcPattern, FcPatternFree> pattern(Fc().FcPatternCreate());
  if (!pattern) return {};
  Fc().FcPatternAddString(pattern.get(), FC_FAMILY, U8(family.c_str()));
  // The weight goes into the list pattern, so only faces of exactly that weight are listed. Slant
  // is filtered below instead.
  Fc().FcPatternAddInteger(pattern.get(), FC_WEIGHT, Bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  std::unique_ptr<FcObjectSet, FcObjectSetFree> objects(
      Fc().FcObjectSetBuild(FC_FILE, FC_INDEX, FC_FONTFORMAT, FC_SLANT, nullptr));
  if (!objects) return {};
  // Listing (not matching) keeps to the family: only its installed faces come back.
  std::unique_ptr<FcFontSet, FcFontSetFree> fonts(Fc().FcFontList(nullptr, pattern.get(), objects.get()));
  if (!fonts) return {};
  FontFace best;
  std::string bestFile;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    FcChar8* format = nullptr;
    int index = 0, slant = FC_SLANT_ROMAN;
    if (Fc().FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    if (Fc().FcPatternGetString(fonts->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch) continue;
    Fc().FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
    Fc().FcPatternGetInteger(fonts->fonts[i], FC_SLANT, 0, &slant);
    if (std::string_view(reinterpret_cast<const char*>(format)) != "CFF") continue;
    // Italic requests accept any slant other than roman, oblique included. Upright requests accept
    // only roman.
    if ((slant != FC_SLANT_ROMAN) != Italic) continue;
    FontFace face{reinterpret_cast<const char*>(file), index & 0xFFFF};
    // Only sfnt files carry the font data the callers read (a bare Type 1 file is passed over).
    FileReader f(face.File);
    bool collection = false;
    if (!f.Ok() || FaceStart(f, face.Index, collection) < 0) continue;
    // The listing order is not fixed: the first file name in byte order is taken.
    if (!best.Found() || face.File < bestFile) {
      best = face;
      bestFile = face.File;
    }
  }
  return best;
}

}  // namespace

namespace {

// The regular face of a family among the fonts that cover a language (the caller holds the lock).
// Family empty: any family that covers it.
FontFace FindLanguageFaceLocked(const std::string& Family, const std::string& Language) {
  std::unique_ptr<FcPattern, FcPatternFree> pattern(Fc().FcPatternCreate());
  if (!pattern) return {};
  if (!Family.empty()) Fc().FcPatternAddString(pattern.get(), FC_FAMILY, U8(Family.c_str()));
  FcLangSet* langs = Fc().FcLangSetCreate();
  if (!langs) return {};
  Fc().FcLangSetAdd(langs, U8(Language.c_str()));
  Fc().FcPatternAddLangSet(pattern.get(), FC_LANG, langs);
  Fc().FcLangSetDestroy(langs);
  std::unique_ptr<FcObjectSet, FcObjectSetFree> objects(
      Fc().FcObjectSetBuild(FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_FONTFORMAT, nullptr));
  if (!objects) return {};
  std::unique_ptr<FcFontSet, FcFontSetFree> fonts(Fc().FcFontList(nullptr, pattern.get(), objects.get()));
  if (!fonts) return {};
  // The listing order is not fixed: the face nearest to regular weight wins, then the upright
  // one, then the first file name and face index in byte order.
  FontFace best;
  // Sort key: distance from regular weight, 0 for upright and 1 otherwise, file name, face index.
  // Smaller wins. For example, weights 80 and 200 give distances 0 and 120, so the 80 face wins.
  std::tuple<int, int, std::string, int32_t> bestKey;
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* file = nullptr;
    FcChar8* format = nullptr;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (Fc().FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch) continue;
    if (Fc().FcPatternGetString(fonts->fonts[i], FC_FONTFORMAT, 0, &format) != FcResultMatch) continue;
    const std::string_view fmt(reinterpret_cast<const char*>(format));
    // The outlines are read as TrueType ones: a CFF face would draw nothing.
    if (fmt != "TrueType") continue;
    Fc().FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
    Fc().FcPatternGetInteger(fonts->fonts[i], FC_WEIGHT, 0, &weight);
    Fc().FcPatternGetInteger(fonts->fonts[i], FC_SLANT, 0, &slant);
    FontFace face{reinterpret_cast<const char*>(file), index & 0xFFFF};
    auto key = std::make_tuple(std::abs(weight - FC_WEIGHT_REGULAR), slant == FC_SLANT_ROMAN ? 0 : 1, face.File,
                               face.Index);
    // The file is opened only for a candidate that would beat the current best, so losing
    // candidates cost no file reads.
    if (best.Found() && !(key < bestKey)) continue;
    FileReader f(face.File);
    bool collection = false;
    // A candidate whose file is unreadable or holds no sfnt face at that index is skipped, and the
    // best so far stands.
    if (!f.Ok() || FaceStart(f, face.Index, collection) < 0) continue;
    best = face;
    bestKey = std::move(key);
  }
  return best;
}

// One row per language and design (serif or not). Proportional[i] is the companion of Families[i]
// and may be absent.
struct LanguageFamilies {
  const char* Language;
  bool Serif;
  std::vector<std::string> Families;      // the usual families of the design, in order
  std::vector<std::string> Proportional;  // their proportional companions, in the same order
};

const std::vector<LanguageFamilies>& LanguageFamilyTable() {
  static const std::vector<LanguageFamilies> table = {
      {"ja", true, {"IPAMincho", "IPAexMincho", "Noto Serif CJK JP", "TakaoMincho"}, {"IPAPMincho"}},
      {"ja", false, {"IPAGothic", "IPAexGothic", "Noto Sans CJK JP", "TakaoGothic"}, {"IPAPGothic"}},
      {"zh-cn", true, {"AR PL UMing CN", "AR PL SungtiL GB", "Noto Serif CJK SC"}, {}},
      {"zh-cn", false, {"WenQuanYi Zen Hei", "WenQuanYi Micro Hei", "Noto Sans CJK SC", "AR PL UKai CN"}, {}},
      {"zh-tw", true, {"AR PL UMing TW", "AR PL Mingti2L Big5", "Noto Serif CJK TC"}, {}},
      {"zh-tw", false, {"WenQuanYi Zen Hei", "WenQuanYi Micro Hei", "Noto Sans CJK TC", "AR PL UKai TW"}, {}},
      {"ko", true, {"NanumMyeongjo", "UnBatang", "Noto Serif CJK KR"}, {}},
      {"ko", false, {"NanumGothic", "UnDotum", "Noto Sans CJK KR"}, {}},
  };
  return table;
}

}  // namespace

FontFace FindFamilyForLanguage(const std::string& Family, std::string_view Language) {
  const std::string family = Family.substr(0, Family.find('\0'));
  const std::string language(Language.substr(0, Language.find('\0')));
  // Empty family or language returns no face before the lock is taken.
  if (family.empty() || language.empty()) return {};
  std::lock_guard<std::mutex> guard(FontconfigLock());
  if (!FontconfigReady()) return {};
  static std::map<std::pair<std::string, std::string>, FontFace> found;
  const auto key = std::make_pair(family, language);
  if (auto it = found.find(key); it != found.end()) return it->second;
  FontFace face = FindLanguageFaceLocked(family, language);
  // At most 256 entries; the cache is emptied when full.
  if (found.size() >= 256) found.clear();
  found.emplace(key, face);
  return face;
}

LanguageFaces FindLanguageFaces(std::string_view Language, bool Serif) {
  const std::string language(Language.substr(0, Language.find('\0')));
  if (language.empty()) return {};
  std::lock_guard<std::mutex> guard(FontconfigLock());
  if (!FontconfigReady()) return {};
  static std::map<std::pair<std::string, bool>, LanguageFaces> found;
  const auto key = std::make_pair(language, Serif);
  if (auto it = found.find(key); it != found.end()) return it->second;
  LanguageFaces faces;
  for (const LanguageFamilies& row : LanguageFamilyTable()) {
    if (language != row.Language || row.Serif != Serif) continue;
    // Families are tried in row order until one is found. Only the found one's companion, at the
    // same position, is looked up.
    for (size_t i = 0; i < row.Families.size() && !faces.Face.Found(); ++i) {
      faces.Face = FindLanguageFaceLocked(row.Families[i], language);
      if (faces.Face.Found() && i < row.Proportional.size())
        faces.Proportional = FindLanguageFaceLocked(row.Proportional[i], language);
    }
  }
  // When no listed family is installed, any TrueType face covering the language is used, with no
  // proportional companion.
  if (!faces.Face.Found()) faces.Face = FindLanguageFaceLocked(std::string(), language);
  found.emplace(key, faces);
  return faces;
}

// Returns the number of bytes copied, the bytes available from Offset when Buffer is null, or
// GDI_ERROR. An empty Table means the face from its own offset table to the end of the file.
uint32_t GetFontData(const FontFace& Face, std::string_view Table, uint32_t Offset, void* Buffer, uint32_t Size) {
  if (!Face.Found()) return GDI_ERROR;
  FileReader f(Face.File);
  if (!f.Ok()) return GDI_ERROR;
  bool collection = false;
  const int64_t start = FaceStart(f, Face.Index, collection);
  if (start < 0) return GDI_ERROR;
  int64_t begin = start, end = f.Size();
  // "ttcf" means the whole collection file from byte 0, and only for a collection member.
  if (Table == "ttcf") {
    if (!collection) return GDI_ERROR;
    begin = 0;
  } else if (!Table.empty()) {
    if (Table.size() != 4) return GDI_ERROR;
    uint32_t numTables = 0;
    if (!f.U32(start + 4, numTables)) return GDI_ERROR;
    // The word at start+4 holds numTables in its high half and searchRange in its low half. Only
    // the count is kept.
    numTables >>= 16;
    const uint32_t want = (uint32_t(uint8_t(Table[0])) << 24) | (uint32_t(uint8_t(Table[1])) << 16) |
                          (uint32_t(uint8_t(Table[2])) << 8) | uint32_t(uint8_t(Table[3]));
    bool found = false;
    for (uint32_t i = 0; i < numTables && !found; ++i) {
      uint32_t tag = 0, offset = 0, length = 0;
      // Directory entries start 12 bytes into the offset table and are 16 bytes each: tag,
      // checksum, offset, length.
      const int64_t entry = start + 12 + 16 * static_cast<int64_t>(i);
      if (!f.U32(entry, tag) || !f.U32(entry + 8, offset) || !f.U32(entry + 12, length)) return GDI_ERROR;
      if (tag == want) {
        // Table offsets of a collection member count from the start of the file.
        begin = offset;
        // A table that runs past the end of the file is cut at the end of the file.
        end = std::min<int64_t>(f.Size(), begin + length);
        found = begin <= end;
      }
    }
    if (!found) return GDI_ERROR;
  }
  const int64_t total = end - begin;
  // A span that large could not be told apart from the error value in the uint32 result. An Offset
  // past the end is an error, while an Offset equal to the length gives 0 bytes.
  if (total >= int64_t{GDI_ERROR} || Offset > total) return GDI_ERROR;
  const int64_t available = total - Offset;
  // Size query. For example, a 100-byte table with Offset 40 reports 60.
  if (!Buffer) return static_cast<uint32_t>(available);
  // Copies what fits: with 60 bytes available and Size 16, 16 bytes are copied and 16 is returned.
  const int64_t n = std::min<int64_t>(available, Size);
  if (!f.Read(begin + Offset, Buffer, n)) return GDI_ERROR;
  return static_cast<uint32_t>(n);
}

namespace {

// The glyph of a character: the Unicode character map, else the symbol map at 0xF000 | low byte.
FT_UInt CharGlyphIndex(FT_Face Face, uint32_t Char) {
  FT_UInt index = 0;
  // Selecting a character map changes the shared face's state. Callers hold the face cache lock,
  // so no other call sees it half-changed.
  if (Ft().FT_Select_Charmap(Face, FT_ENCODING_UNICODE) == 0) index = Ft().FT_Get_Char_Index(Face, Char);
  // Symbol fonts map their characters at 0xF000 plus the low byte. For example, 0x41 is looked up
  // as 0xF041.
  if (index == 0 && Ft().FT_Select_Charmap(Face, FT_ENCODING_MS_SYMBOL) == 0)
    index = Ft().FT_Get_Char_Index(Face, 0xF000 | (Char & 0xFF));
  return index;
}

// The native outline of a glyph (by a character, or by its index when ByIndex) under the lock.
uint32_t GlyphOutlineNative(const FontFace& Face, uint32_t SizePixels, uint32_t Glyph, bool ByIndex,
                            const MAT2& Transform, GLYPHMETRICS& Metrics, void* Buffer, uint32_t Size) {
  Metrics = GLYPHMETRICS{};
  // Metrics are cleared first, so every early return leaves them zero. Sizes of 0 or above 0xFFFF
  // are refused.
  if (!Face.Found() || SizePixels == 0 || SizePixels > 0xFFFF) return GDI_ERROR;
  FreeTypeFaces& faces = Faces();
  std::lock_guard<std::mutex> guard(faces.Lock());
  FT_Face face = faces.Get(Face);
  if (!face || !FT_IS_SCALABLE(face)) return GDI_ERROR;
  // A glyph index past the font's glyph count returns 0 with zero metrics, not an error.
  if (ByIndex && Glyph >= FT_UInt(face->num_glyphs)) return 0;
  if (Ft().FT_Set_Pixel_Sizes(face, 0, SizePixels) != 0) return GDI_ERROR;
  // The matrix is filled element by element from the transform's fields, with eM21 placed at xy
  // and eM12 at yx.
  FT_Matrix m;
  m.xx = Transform.eM11;
  m.xy = Transform.eM21;
  m.yx = Transform.eM12;
  m.yy = Transform.eM22;
  Ft().FT_Set_Transform(face, &m, nullptr);
  const FT_UInt index = ByIndex ? FT_UInt(Glyph) : CharGlyphIndex(face, Glyph);
  // Unhinted, and never from an embedded bitmap, so a scalable face gives an outline at exactly
  // the requested size and transform.
  const FT_Error err = Ft().FT_Load_Glyph(face, index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  // The transform is reset before anything else is done, so the shared face does not carry it into
  // later calls.
  Ft().FT_Set_Transform(face, nullptr, nullptr);
  if (err != 0) return GDI_ERROR;
  const FT_GlyphSlot slot = face->glyph;
  // Advances are 26.6 values rounded to whole pixels and clamped to int16. For example, 650 (about
  // 10.16 px) gives (650 + 32) >> 6 = 10.
  Metrics.gmCellIncX = static_cast<int16_t>(std::clamp<FT_Pos>((slot->advance.x + 32) >> 6, -32768, 32767));
  Metrics.gmCellIncY = static_cast<int16_t>(std::clamp<FT_Pos>((slot->advance.y + 32) >> 6, -32768, 32767));
  // The missing glyph, a non-outline glyph or an empty outline keeps its advance but returns 0
  // bytes, with the box left at zero.
  if (index == 0 || slot->format != FT_GLYPH_FORMAT_OUTLINE || slot->outline.n_points == 0) return 0;
  FT_BBox box;
  Ft().FT_Outline_Get_CBox(&slot->outline, &box);
  // The box is rounded outward. A width of 641 (about 10.02 px) gives (641 + 63) >> 6 = 11.
  Metrics.gmBlackBoxX = static_cast<uint32_t>((box.xMax - box.xMin + 63) >> 6);
  Metrics.gmBlackBoxY = static_cast<uint32_t>((box.yMax - box.yMin + 63) >> 6);
  // The origin takes the floor of the left edge and the ceiling of the top edge.
  Metrics.gmptGlyphOriginX = static_cast<int32_t>(box.xMin >> 6);
  Metrics.gmptGlyphOriginY = static_cast<int32_t>((box.yMax + 63) >> 6);
  NativeOutlineWriter w;
  WriteOutline(slot->outline, w);
  const std::vector<uint8_t>& bytes = w.Bytes();
  // Size query: the outline is built in full to learn its length, and nothing is copied.
  if (!Buffer) return static_cast<uint32_t>(bytes.size());
  // A buffer too small for the whole outline gets nothing, and the call fails.
  if (Size < bytes.size()) return GDI_ERROR;
  std::memcpy(Buffer, bytes.data(), bytes.size());
  return static_cast<uint32_t>(bytes.size());
}

}  // namespace

uint32_t GetGlyphOutlineNative(const FontFace& Face, uint32_t SizePixels, uint32_t Char, const MAT2& Transform,
                               GLYPHMETRICS& Metrics, void* Buffer, uint32_t Size) {
  // Char is mapped through the face's character maps before loading.
  return GlyphOutlineNative(Face, SizePixels, Char, false, Transform, Metrics, Buffer, Size);
}

uint32_t GetGlyphIndexOutlineNative(const FontFace& Face, uint32_t SizePixels, uint32_t GlyphIndex,
                                    const MAT2& Transform, GLYPHMETRICS& Metrics, void* Buffer, uint32_t Size) {
  return GlyphOutlineNative(Face, SizePixels, GlyphIndex, true, Transform, Metrics, Buffer, Size);
}

// Returns 0 for an unknown face, an unreadable file or an unmapped character.
uint32_t GetCharGlyphIndex(const FontFace& Face, uint32_t Char) {
  if (!Face.Found()) return 0;
  FreeTypeFaces& faces = Faces();
  std::lock_guard<std::mutex> guard(faces.Lock());
  FT_Face face = faces.Get(Face);
  return face ? uint32_t(CharGlyphIndex(face, Char)) : 0;
}

}  // namespace plat
