// Fuzzes the standard security handler: an encryption dictionary from the input, a password, and
// the object walks over strings and a stream, so hostile /O, /U, /UE, /OE, /Perms, crypt filters and
// key lengths meet every check and cipher.
// Input: one byte N, then N bytes of password (at most 64), then the text of the /ID array and of
// the dictionary.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/PDFDocument.h"
#include "engine/core/PDFObjects.h"
#include "engine/security/OrvelPDFSecurity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1) return 0;
  const size_t n = std::min<size_t>({Data[0], 64, Size - 1});
  const std::string password(reinterpret_cast<const char*>(Data + 1), n);
  const std::string text(reinterpret_cast<const char*>(Data + 1 + n), Size - 1 - n);

  TPDFDocument doc;
  doc.InitEmpty();
  size_t used = 0;
  doc.Trailer->SetValue("ID", doc.Pool.ParseObjectEx(text, used));
  doc.Trailer->SetValue("Encrypt", doc.Pool.ParseObject(std::string_view(text).substr(used)));
  TPDFStandardSecurity security(doc);
  (void)security.EncryptionKind();
  (void)security.KeyLengthBits();
  std::u16string wide(password.begin(), password.end());
  for (const std::u16string& pw : {std::u16string(), wide}) {
    if (!security.Authenticate(pw)) continue;
    TPDFDictionary* obj = doc.Pool.NewDictionary();
    obj->SetValue("S", doc.Pool.NewString(text.substr(0, 40)));
    TPDFStream* stream = doc.Pool.NewStream(text, false);
    stream->Dictionary->SetValue("Filter", doc.Pool.ParseObject("[/Crypt]"));
    obj->SetValue("T", stream);
    doc.AddIndirectObject(obj);
    const std::string key = security.ComputeObjectKey(obj->ObjectNumber, 0);
    security.DecryptObjectTree(key, obj);
    security.EncryptObjectTree(key, obj);
    (void)security.MayRemoveEncryption();
  }
  return 0;
}
