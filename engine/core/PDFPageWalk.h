#pragma once
// What both reading paths share to find the pages a page tree really holds: the pages reachable
// from the root /Pages through its /Kids arrays, in order (a /Count above them is not believed),
// kept as an index for the /Count it was made under.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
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

// A node of the tree as the walk down /Kids opens it: the dictionary, and what keeps it (and the
// /Kids array read from it) alive while its kids are walked: a pool of its own for a reader that
// parses every object afresh, nothing (TPDFNoKeep) when the document's pool holds it.
struct TPDFNoKeep {};
template <class TKeep>
struct TPDFOpenedNode {
  TPDFDictionary* Dict = nullptr;
  TKeep Keep{};
};

// A page met by the walk: the dictionary, the /Kids item that led to it (nullptr for a page
// dictionary written directly into /Kids), the /Pages node holding it, that /Kids array and the
// item's index in it.
struct TPDFKidsPage {
  TPDFDictionary* Page = nullptr;
  TPDFIndRef* Reference = nullptr;
  TPDFDictionary* Parent = nullptr;
  TPDFArray* Kids = nullptr;
  int32_t Index = -1;
  // The object whose value holds Kids: the array's own object number when /Kids is a reference,
  // else the parent's (0 when the root has none).
  int64_t Holder = 0;
};

// The one walk down /Kids: from Root (whose object number is RootId, 0 when it has none), depth
// first with an explicit stack (any depth), kids in order, each /Pages node and each /Kids array
// that is an object of its own entered once (so a node or array listed many times, or a loop,
// costs its size once). Pages are dictionaries of kind 'p' (PageTreeNodeKind), reached through a
// reference or written directly into /Kids; a /Pages node is entered only through a reference.
//   Open(TPDFIndRef*) -> TPDFOpenedNode<TKeep>: the dictionary behind a reference.
//   KidsOf(TPDFOpenedNode<TKeep>&, TPDFObject* Value) -> TPDFArray*: the node's /Kids value
//     resolved (read into what the node keeps), nullptr when it is no array.
//   Page(const TPDFKidsPage&): each page met, in order.
// Ends when the tree is done or Limit pages were met; the number met.
template <class TKeep, class TOpen, class TKidsOf, class TPage>
int32_t PDFWalkKids(TPDFOpenedNode<TKeep> Root, int64_t RootId, int32_t Limit, TOpen&& Open, TKidsOf&& KidsOf,
                    TPage&& Page) {
  struct TFrame {
    TKeep Keep;
    TPDFDictionary* Node;
    TPDFArray* Kids;
    int32_t Next;
    int64_t Holder;
  };
  std::vector<TFrame> stack;
  std::unordered_set<int64_t> nodes, arrays;
  const auto enter = [&](TPDFOpenedNode<TKeep>&& Node, int64_t Id) {
    if (Node.Dict == nullptr || (Id != 0 && !nodes.insert(Id).second)) return;
    // An array entered before is not read again (it may be long, and named by many nodes).
    TPDFObject* value = Node.Dict->GetValue("Kids", false);
    const auto* ref = PDFCast<TPDFIndRef>(value);
    if (ref != nullptr && !arrays.insert(ref->ObjectNumber).second) return;
    const int64_t holder = ref != nullptr ? ref->ObjectNumber : Id;
    if (TPDFArray* kids = KidsOf(Node, value)) stack.push_back({std::move(Node.Keep), Node.Dict, kids, 0, holder});
  };
  enter(std::move(Root), RootId);
  int32_t met = 0;
  while (!stack.empty() && met < Limit) {
    TFrame& frame = stack.back();
    if (frame.Next >= frame.Kids->GetCount()) {
      stack.pop_back();
      continue;
    }
    const int32_t index = frame.Next++;
    TPDFObject* item = frame.Kids->GetItem(index);
    auto* ref = PDFCast<TPDFIndRef>(item);
    if (ref == nullptr) {
      auto* direct = PDFCast<TPDFDictionary>(item);
      if (PageTreeNodeKind(direct) == 'p') {
        Page(TPDFKidsPage{direct, nullptr, frame.Node, frame.Kids, index, frame.Holder});
        ++met;
      }
      continue;
    }
    TPDFOpenedNode<TKeep> node = Open(ref);
    const char kind = PageTreeNodeKind(node.Dict);
    if (kind == 'p') {
      Page(TPDFKidsPage{node.Dict, ref, frame.Node, frame.Kids, index, frame.Holder});
      ++met;
    } else if (kind == 'P') {
      // A frame whose items are done is dropped before its last kid is entered, so a chain of
      // nodes holds one frame, not one per level (ref lives in the frame: its number is taken
      // first).
      const int32_t number = ref->ObjectNumber;
      if (frame.Next >= frame.Kids->GetCount()) stack.pop_back();
      enter(std::move(node), number);  // (frame is not used after this)
    }
  }
  return met;
}
