/*
 * Three checks for the merge list that need no widgets: whether a dropped path is a PDF file on
 * disk, which row to select after a removal, and whether an output path is the same file as one of
 * the inputs.
 */
#include "app/core/MergeList.h"

#include <filesystem>
#include <system_error>

#include "app/core/ConvertTables.h"
#include "app/core/Paths.h"

namespace fs = std::filesystem;

bool IsMergeCandidate(const std::u16string& Path) {
  // Rejects names shorter than ".pdf" before taking the last four characters. The case folding
  // covers only A to Z, so "A.PDF" passes.
  if (Path.size() < 4) return false;
  const std::u16string ext = Path.substr(Path.size() - 4);
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  const char16_t* want = u".pdf";
  for (size_t i = 0; i < 4; ++i)
    if (lower(ext[i]) != want[i]) return false;
  std::error_code ec;
  // With the error_code form, a missing or unreadable path gives false instead of throwing.
  return fs::is_regular_file(fs::path(PathToUtf8(Path)), ec);
}

int32_t ClampMergeRow(int32_t Row, int32_t Count) {
  if (Count <= 0) return -1;
  if (Row < 0) return 0;
  // For example, after removing the last of five rows, Row 4 with Count 4 selects row 3.
  return Row >= Count ? Count - 1 : Row;
}

bool OutputIsOneOfInputs(const std::u16string& Output, const std::vector<std::u16string>& Inputs) {
  const fs::path out(PathToUtf8(Output));
  std::error_code ec;
  const fs::path outNorm = fs::weakly_canonical(out, ec);
  for (const auto& in : Inputs) {
    const fs::path p(PathToUtf8(in));
    std::error_code e1;
    // Compares the files on disk, which catches links and other spellings of the path; this is
    // done only when both paths exist.
    if (fs::exists(out, e1) && fs::exists(p, e1) && fs::equivalent(out, p, e1)) return true;
    std::error_code e2;
    const fs::path inNorm = fs::weakly_canonical(p, e2);
    // For an output that does not exist yet, compares the normalised paths instead; this is
    // skipped if either normalisation failed.
    if (!ec && !e2 && inNorm == outNorm) return true;
  }
  return false;
}
