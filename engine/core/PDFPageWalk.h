#pragma once
// What both reading paths share to find the pages a page tree really holds: the pages reachable
// from the root /Pages through its /Kids arrays, in order (a /Count above them is not believed),
// kept as an index for the /Count it was made under.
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

// The pages of a tree in the order one walk met them (TEntry each), built for a limit (the root's
// /Count: the walk stops after that many pages) and kept while the limit stays and the tree is not
// edited. Every lookup by number and every "next page" is served from it, so reading the pages of a
// tree in any order costs one walk, whatever its shape, and the page found for a number is always
// the one the count of pages was made of.
template <class TEntry>
class TPDFPageIndex {
 public:
  // The pages for Limit, from Walk(Limit, Pages) when they are not known.
  template <class TWalk>
  const std::vector<TEntry>& Get(int32_t Limit, TWalk&& Walk) {
    if (!Known_ || Limit_ != Limit) {
      Pages_.clear();
      Known_ = false;
      Walk(Limit, Pages_);
      Limit_ = Limit;
      Known_ = true;
    }
    return Pages_;
  }
  void Forget() {
    Known_ = false;
    Pages_.clear();
  }

 private:
  bool Known_ = false;
  int32_t Limit_ = 0;
  std::vector<TEntry> Pages_;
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
