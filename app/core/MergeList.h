#pragma once
// What the merge list of the window needs without widgets: which files it takes, where the
// selection goes after a removal, and whether an output would overwrite one of the inputs.
#include <cstdint>
#include <string>
#include <vector>

// A file is taken into the merge list when it exists as a regular file and its name ends in
// ".pdf", compared ignoring case.
bool IsMergeCandidate(const std::u16string& Path);
// The row selected after a removal at Row: the same position, or the last row when the list
// became shorter; -1 when the list is empty.
int32_t ClampMergeRow(int32_t Row, int32_t Count);
// Whether Output names the same file as one of Inputs (the same file on disk, through links or
// other spellings of the path included, or the same normalised path when it does not exist).
bool OutputIsOneOfInputs(const std::u16string& Output, const std::vector<std::u16string>& Inputs);
