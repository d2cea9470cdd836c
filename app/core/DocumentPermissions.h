#pragma once
// What the owner of an encrypted document permits, as the Security page shows it and as the
// commands obey it: the codes of the engine's security queries, read once from the document, and
// the rule standard PDF readers follow. A document opened without owner rights (the owner
// password not given) keeps its owner's restrictions; one opened with the owner password, or not
// encrypted, has none.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

class TOrvelPDF;

// The permissions the commands need: printing (Print), changing the document (Save and Save as
// after the properties dialog changed it), copying its content (PDF to TXT, Export to Word, PDF to
// Image) and signing (Apply a Digital Signature).
enum class TPermission { Print, Change, Copy, Sign };

class TDocumentPermissions {
 public:
  // Queries 0 .. kQueries - 1 of the engine's security facts are kept.
  static constexpr int32_t kQueries = 14;

  // Those of a document that is not encrypted: nothing restricted.
  TDocumentPermissions();
  // From the engine's fact codes (Fact gives the code of a query) and the revision of the
  // document's security handler (0 when it has none).
  static TDocumentPermissions FromFacts(const std::function<int32_t(int32_t Query)>& Fact, int32_t Revision);
  // Those of Engine's selected document.
  static TDocumentPermissions Read(TOrvelPDF& Engine);

  // The code of security query Query as read; 11 ("Blank") for a query that is not kept.
  int32_t Fact(int32_t Query) const;
  // The code of the permission's own query: printing 3, changing 4, copying 5; signing follows form
  // filling (7) from revision 3 on and changing the document (4) at revision 2, which has no
  // form-filling switch of its own.
  int32_t Code(TPermission Permission) const;
  // Encrypted by the standard security handler and opened without owner rights.
  bool Restricted() const;
  // Whether a command that needs Permission may run: always without restrictions, else when its
  // code is "Allowed", "Fully Allowed" or "Low resolution" (printing allowed at a low resolution).
  bool Allows(TPermission Permission) const;

 private:
  std::array<int32_t, kQueries> facts_;
  int32_t revision_ = 0;
};

// What a command that the owner's permissions refuse says: which permission the owner withheld,
// and that the owner password lifts it.
std::string PermissionRefusedMessage(TPermission Permission);
