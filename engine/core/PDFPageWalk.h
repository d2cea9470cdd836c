#pragma once
// What both reading paths share to count the pages a page tree really holds: the pages reachable
// from the root /Pages through its /Kids arrays (a /Count above them is not believed), and the
// count kept for the /Count it was made under.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/PDFObjects.h"

// The kind of a page-tree dictionary: 'P' a /Pages node, 'p' a page, 0 neither. A dictionary
// without /Type counts as a /Pages node when it has /Kids and as a page otherwise.
inline char PageTreeNodeKind(const TPDFDictionary* Dict) {
  if (Dict == nullptr) return 0;
  const std::string type = Dict->GetTypeName();
  if (type == "Pages") return 'P';
  if (type == "Page") return 'p';
  if (type.empty()) return Dict->GetValue("Kids", false) != nullptr ? 'P' : 'p';
  return 0;
}

// The pages a tree holds, counted up to a limit (the root's /Count); kept while the limit stays and
// the tree is not edited.
struct TPDFHeldPages {
  bool Known = false;
  int32_t Limit = 0;
  int32_t Count = 0;

  // The count for NewLimit, from Walk(NewLimit) when it is not known.
  template <class TWalk>
  int32_t Get(int32_t NewLimit, TWalk&& Walk) {
    if (!Known || Limit != NewLimit) {
      Count = Walk(NewLimit);
      Limit = NewLimit;
      Known = true;
    }
    return Count;
  }
  void Forget() { Known = false; }
};

// The loop of a depth-first walk over a stack of frames, each with a /Kids array (Kids) and the
// index of its next item (Next): the items of the top frame go in order to
// Enter(Frame, Item, Index, Number), which returns true for a page (the Number-th met) and may
// push the frame of a /Pages node (after its last use of Frame); a frame whose items are done is
// dropped. Ends when the stack is empty or Limit pages were met; the number met.
template <class TFrame, class TEnter>
int32_t WalkPageFrames(std::vector<TFrame>& Stack, int32_t Limit, TEnter&& Enter) {
  int32_t met = 0;
  while (!Stack.empty() && met < Limit) {
    TFrame& frame = Stack.back();
    if (frame.Next >= frame.Kids->GetCount()) {
      Stack.pop_back();
      continue;
    }
    const int32_t index = frame.Next++;
    if (Enter(frame, frame.Kids->GetItem(index), index, met + 1)) ++met;
  }
  return met;
}
