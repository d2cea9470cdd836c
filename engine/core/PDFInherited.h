#pragma once
// The one walk up /Parent: the ancestors of a page-tree node (or of any dictionary with a /Parent
// chain), nearest first, each met once, and the inherited-attribute lookup built on it. Every
// reader of inherited attributes (page boxes, /Resources, /Rotate) and every climb to the root
// (page positions, /Count updates) goes through it.
//
// A node is known by an identity: the object number of the reference that led to it, or the
// dictionary itself when it was written directly. The identity, not the dictionary, is what the
// visited set holds, so a chain that loops ends also when every step parses a fresh copy of the
// node (as the direct-access document does).
//
// A memo (TPDFInheritedMemo) keeps, for a node reached through a reference and a key, the holder
// that gave the value (or that none did), so that asking the same key for every page under one
// chain costs the chain once, not once per page.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/PDFObjects.h"

// /Parent steps taken by every walk of the process (read by tests and benchmarks).
uint64_t PDFParentSteps();
void PDFCountParentStep();

// One step up: the parent dictionary (or none) and its identity.
struct TPDFParentStep {
  TPDFDictionary* Node = nullptr;
  int64_t Id = 0;
};

// The identity of a node reached through Value (a reference or the dictionary itself).
inline int64_t PDFNodeId(const TPDFObject* Value, const TPDFDictionary* Node) {
  if (const auto* ref = PDFCast<TPDFIndRef>(const_cast<TPDFObject*>(Value))) return ref->ObjectNumber;
  // Direct dictionaries: by address, kept apart from object numbers (which are positive).
  return -static_cast<int64_t>(reinterpret_cast<uintptr_t>(Node) >> 1) - 1;
}

// The identity of a node the walk starts from: its object number when it is the value of an
// indirect object, else the dictionary itself.
inline int64_t PDFStartId(const TPDFDictionary* Node) {
  if (Node != nullptr && Node->IsIndirect && Node->ObjectNumber > 0) return Node->ObjectNumber;
  return PDFNodeId(nullptr, Node);
}

// The usual step: /Parent of Node resolved with Resolve (a callable TPDFObject* -> TPDFObject*).
template <class TResolve>
TPDFParentStep PDFParentOf(TPDFDictionary* Node, TResolve&& Resolve) {
  TPDFObject* value = Node->GetValue("Parent", false);
  if (value == nullptr) return {};
  auto* parent = PDFCast<TPDFDictionary>(Resolve(value));
  if (parent == nullptr) return {};
  return {parent, PDFNodeId(value, parent)};
}

// Whole-file documents: references resolve through their pool (parsed once, kept).
inline TPDFObject* PDFResolveInPool(TPDFObject* Value) {
  auto* ref = PDFCast<TPDFIndRef>(Value);
  return ref != nullptr ? ref->Resolve() : Value;
}
inline TPDFParentStep PDFPoolParentOf(TPDFDictionary* Node) { return PDFParentOf(Node, PDFResolveInPool); }

// Calls Visit(Node, Id) for Start (with StartId, 0 when unknown) and then each ancestor until
// Visit returns false, the chain ends or comes back to a node already met. ParentOf(Node) gives
// a TPDFParentStep.
template <class TParentOf, class TVisit>
void PDFWalkParents(TPDFDictionary* Start, int64_t StartId, TParentOf&& ParentOf, TVisit&& Visit) {
  std::unordered_set<int64_t> seen;
  TPDFParentStep at{Start, StartId != 0 ? StartId : PDFStartId(Start)};
  while (at.Node != nullptr && seen.insert(at.Id).second) {
    if (!Visit(at.Node, at.Id)) return;
    at = ParentOf(at.Node);
    PDFCountParentStep();
  }
}

class TPDFInheritedMemo {
 public:
  struct THolder {
    int64_t Id = 0;                   // 0: no node of the chain holds the key
    TPDFDictionary* Node = nullptr;   // the holder as met (valid while its pool lives)
  };

  // Key's value on Start or its nearest ancestor (nullptr when none holds it); *Holder gets the
  // identity of the ancestor that held it (0 when Start itself did). ParentOf(Node) gives a
  // TPDFParentStep; Fetch(Id) gives the
  // holder dictionary of a remembered identity in the caller's pool (nullptr: use the one met).
  template <class TParentOf, class TFetch>
  TPDFObject* Find(TPDFDictionary* Start, std::string_view Key, TParentOf&& ParentOf, TFetch&& Fetch,
                   int64_t* Holder = nullptr);
  template <class TParentOf>
  TPDFObject* Find(TPDFDictionary* Start, std::string_view Key, TParentOf&& ParentOf) {
    return Find(Start, Key, ParentOf, [](int64_t) -> TPDFDictionary* { return nullptr; });
  }

  // Whether the dictionaries met stay valid as long as the memo (the nodes of a whole-file
  // document's pool); otherwise a remembered holder is fetched again with Fetch.
  bool StableNodes = false;

  // Whether the memo has met the node of this identity (as a node passed or as a holder).
  bool Knows(int64_t Id) const { return Met_.count(Id) != 0; }
  void Forget() {
    Memo_.clear();
    Met_.clear();
  }
  bool Empty() const { return Memo_.empty(); }

 private:
  static std::string MemoKey(int64_t Id, std::string_view Key) {
    std::string k = std::to_string(Id);
    k += '/';
    k.append(Key);
    return k;
  }
  std::unordered_map<std::string, THolder> Memo_;
  std::unordered_set<int64_t> Met_;
};

// Key looked up on Start and up its /Parent chain without a memo.
template <class TParentOf>
TPDFObject* PDFFindInherited(TPDFDictionary* Start, std::string_view Key, TParentOf&& ParentOf) {
  TPDFObject* found = nullptr;
  PDFWalkParents(Start, 0, ParentOf, [&](TPDFDictionary* Node, int64_t) {
    found = Node->GetValue(Key, false);
    return found == nullptr;
  });
  return found;
}

template <class TParentOf, class TFetch>
TPDFObject* TPDFInheritedMemo::Find(TPDFDictionary* Start, std::string_view Key, TParentOf&& ParentOf, TFetch&& Fetch,
                                    int64_t* Holder) {
  if (Holder != nullptr) *Holder = 0;
  if (Start == nullptr) return nullptr;
  if (TPDFObject* own = Start->GetValue(Key, false)) {
    return own;
  }
  // Up the chain until a node holds the key or the memo knows the answer for a node met.
  std::vector<int64_t> passed;  // ancestors reached through references
  THolder found;
  bool known = false;
  std::unordered_set<int64_t> seen{PDFStartId(Start)};
  TPDFParentStep at = ParentOf(Start);
  PDFCountParentStep();
  while (at.Node != nullptr && seen.insert(at.Id).second) {
    if (at.Id > 0) {
      if (auto it = Memo_.find(MemoKey(at.Id, Key)); it != Memo_.end()) {
        found = it->second;
        known = true;
        break;
      }
    }
    if (at.Node->GetValue(Key, false) != nullptr) {
      found = {at.Id, at.Node};
      break;
    }
    if (at.Id > 0) passed.push_back(at.Id);
    at = ParentOf(at.Node);
    PDFCountParentStep();
  }
  // What the walk learnt holds for every node it passed (and for the holder itself). A holder
  // written directly into a parent has no identity that outlives its pool: nothing is kept then
  // unless the nodes are those of one lasting pool.
  if (found.Id >= 0 || StableNodes) {
    const THolder kept{found.Id, StableNodes ? found.Node : nullptr};
    if (!known && found.Id > 0) {
      Memo_[MemoKey(found.Id, Key)] = kept;
      Met_.insert(found.Id);
    }
    for (int64_t id : passed) {
      Memo_[MemoKey(id, Key)] = kept;
      Met_.insert(id);
    }
  }
  if (found.Id == 0) return nullptr;
  TPDFDictionary* holder = found.Node != nullptr ? found.Node : Fetch(found.Id);
  if (holder == nullptr) return nullptr;
  if (Holder != nullptr) *Holder = found.Id;
  return holder->GetValue(Key, false);
}
