/*
 * Keeps the codes of the engine's first fourteen security queries and turns them into yes-or-no
 * answers for the four command permissions. FromFacts asks each query once, in order, and Read
 * feeds it the engine's own answers and revision. Allows looks at a permission's code only when
 * Restricted holds.
 */
#include "app/core/DocumentPermissions.h"

#include "engine/api/OrvelPDF.h"

namespace {

// Queries and codes of the engine's security facts.
constexpr int32_t kQueryEncrypted = 0, kQueryPrinting = 3, kQueryChanging = 4, kQueryCopying = 5,
                  kQueryFilling = 7, kQueryOwnerRights = 12;
constexpr int32_t kCodeStandardSecurity = 1, kCodeYes = 3, kCodeFullyAllowed = 4, kCodeAllowed = 6,
                  kCodeLowResolution = 10, kCodeBlank = 11;

// A value outside the four named permissions falls back to the changing query.
int32_t QueryOf(TPermission Permission) {
  switch (Permission) {
    case TPermission::Print: return kQueryPrinting;
    case TPermission::Change: return kQueryChanging;
    case TPermission::Copy: return kQueryCopying;
    case TPermission::Sign: return kQueryFilling;
  }
  return kQueryChanging;
}

}  // namespace

// What the engine answers for a document that is not encrypted.
TDocumentPermissions::TDocumentPermissions() : facts_{0, 2, 2, 4, 6, 6, 6, 6, 6, 6, 11, 2, 2, 0} {}

TDocumentPermissions TDocumentPermissions::FromFacts(const std::function<int32_t(int32_t Query)>& Fact,
                                                     int32_t Revision) {
  TDocumentPermissions out;
  for (int32_t q = 0; q < kQueries; ++q) out.facts_[q] = Fact(q);
  out.revision_ = Revision;
  return out;
}

TDocumentPermissions TDocumentPermissions::Read(TOrvelPDF& Engine) {
  return FromFacts([&Engine](int32_t Query) { return Engine.GetSecurityFact(Query); }, Engine.EncryptRevision());
}

// Any query outside 0..13 reads as kCodeBlank, which Allows never accepts.
int32_t TDocumentPermissions::Fact(int32_t Query) const {
  return Query >= 0 && Query < kQueries ? facts_[Query] : kCodeBlank;
}

int32_t TDocumentPermissions::Code(TPermission Permission) const {
  if (Permission == TPermission::Sign && revision_ == 2) return Fact(kQueryChanging);
  return Fact(QueryOf(Permission));
}

// Example: fact 0 is 1 and fact 12 is anything but 3, so the document is restricted. The default
// facts start with 0, so a default-made object is never restricted.
bool TDocumentPermissions::Restricted() const {
  return Fact(kQueryEncrypted) == kCodeStandardSecurity && Fact(kQueryOwnerRights) != kCodeYes;
}

// Example: a restricted document whose copying query answers 6 allows Copy, while any code other
// than 4, 6 or 10 refuses it.
bool TDocumentPermissions::Allows(TPermission Permission) const {
  if (!Restricted()) return true;
  const int32_t code = Code(Permission);
  return code == kCodeAllowed || code == kCodeFullyAllowed || code == kCodeLowResolution;
}

// The initial text covers a value outside the enum; the switch names the four known ones.
std::string PermissionRefusedMessage(TPermission Permission) {
  const char* what = "changing the document";
  switch (Permission) {
    case TPermission::Print: what = "printing"; break;
    case TPermission::Change: what = "changing the document"; break;
    case TPermission::Copy: what = "copying its content"; break;
    case TPermission::Sign: what = "signing"; break;
  }
  return std::string("The owner of this document does not allow ") + what +
         ". The owner password lifts this restriction (Remove Open Password on the Tools tab).";
}
