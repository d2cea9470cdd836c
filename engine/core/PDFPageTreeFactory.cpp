// The page tree as the whole-file document builds it.
#include "engine/core/PDFDocument.h"
#include "engine/core/PDFPageTree.h"

TPDFPageTree* PageTreeOf(TPDFDocument& Document) { return dynamic_cast<TPDFPageTree*>(Document.PageTree.get()); }

std::unique_ptr<TPDFPageTreeBase> CreatePageTree(TPDFDocument& Document, TPDFDictionary* PagesRoot,
                                                 std::vector<TPDFObject*>& PageObjects,
                                                 const TPDFPageTreeCallbacks& Callbacks) {
  // Of the document's callbacks the tree calls only the page-number search.
  auto tree = std::make_unique<TPDFPageTree>(PagesRoot, &PageObjects);
  tree->PageNumberOfHook = Callbacks.PageNumberOf;
  tree->DocumentTrailer = [&Document] { return Document.Trailer; };
  return tree;
}
