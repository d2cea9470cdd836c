#pragma once
// Signing an existing PDF file with the certificate and private key of a PKCS#12 file. The input
// is read object by object; a signature field is found or added (an invisible widget on page 1);
// a signature dictionary with zero-filled placeholders becomes the field's value; the input's
// bytes followed by one incremental update are written to a new output file, which is then
// patched in place: the byte ranges go into /ByteRange, the SHA-256 digest of the two ranges is
// signed as a detached CMS signed-data message (adbe.pkcs7.detached: the digest, the content type
// and the signing time as signed attributes, the certificate and its chain from the PKCS#12 file
// included, signed with the key's own algorithm), and the message goes as hexadecimal into
// /Contents.
//
// The input is only read. An output that is the same file as the input is refused, and a
// signature that does not fit its placeholder fails the signing (nothing is cut). Passwords are
// wiped after use and never written anywhere.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/PDFStructure.h"
#include "platform/Crypto.h"

class TOrvelPDFWideFileStream;
class TPDFDictionary;
class TPDFIndRef;
class TSmartPDFDocument;
class TSmartPDFInfo;
class TSmartPDFReader;

// True when the file opens for reading and one byte can be read.
bool CanReadFile(const std::u16string& FileName);

// The file being signed.
class TOrvelPDFSignDoc {
 public:
  TOrvelPDFSignDoc();
  ~TOrvelPDFSignDoc();
  TOrvelPDFSignDoc(const TOrvelPDFSignDoc&) = delete;
  TOrvelPDFSignDoc& operator=(const TOrvelPDFSignDoc&) = delete;

  // Opens the input read-only; an encrypted file must be standard-encrypted and opened by
  // Password in one of its byte forms (TPasswordCandidates). False otherwise.
  bool Open(const std::u16string& FileName, const std::u16string& Password);
  void Close();
  bool HasSignatureField(const std::u16string& Name);
  // Whether a field of that name exists at all.
  bool HasField(const std::u16string& Name);
  // The named field, nullptr when none.
  TPDFIndRef* FindField(const std::u16string& Name);
  // A new signature field on page PageNumber; nullptr when it cannot be made.
  TPDFIndRef* AddSignatureField(const std::u16string& Name, int32_t PageNumber);
  // Makes the dictionary text the field's value and keeps its object number in ValueObjNum.
  bool SetSignatureValue(TPDFIndRef* Field, const std::string& DictionaryText);
  // Writes the input's bytes and the update to OutputName; closes the document. False when the
  // output cannot be created or written, or is the input itself.
  bool SaveAs(const std::u16string& OutputName);

  bool IsOpen = false;
  int32_t ValueObjNum = 0;
  int64_t ValueOffset = 0;
  int64_t ValueLength = 0;
  std::unique_ptr<TOrvelPDFWideFileStream> Stream;
  std::unique_ptr<TSmartPDFReader> Reader;
  std::unique_ptr<TSmartPDFInfo> Info;
  std::unique_ptr<TSmartPDFDocument> Document;

 private:
  // Appends the update to Output.
  void AppendUpdate(TOrvelPDFWideFileStream& Output);
  std::u16string InputName_;
};

// The certificate and key of a PKCS#12 file.
class TOrvelPDFPFXFile {
 public:
  // 0 loaded, 3 no given password opens the file, 4 not a PKCS#12 file (or unreadable), 5 no
  // certificate with a private key. Password is 8-bit text (Windows-1252); its UTF-8 form and
  // AltPassword are tried after it. A password left out (a typed text that has no such form) is
  // not tried: no stand-in takes its place.
  int32_t LoadFromFile(const std::u16string& FileName, const std::optional<std::string>& Password,
                       const std::optional<std::string>& AltPassword = std::nullopt);
  // DER of a detached CMS signed-data message over content whose SHA-256 digest is Digest (32
  // bytes); empty on failure.
  std::string SignData(const std::string& Digest) const;
  void Close() { Identity.Clear(); }

  plat::TSigningIdentity Identity;
};

class TOrvelPDFSigner {
 public:
  TOrvelPDFSigner();
  ~TOrvelPDFSigner();
  TOrvelPDFSigner(const TOrvelPDFSigner&) = delete;
  TOrvelPDFSigner& operator=(const TOrvelPDFSigner&) = delete;

  // 0 ok, 1 file missing, 2 file cannot be read, 3 the document cannot be opened (a wrong
  // password, an unsupported encryption, a damaged file).
  int32_t OpenInput(const std::u16string& FileName, const std::u16string& Password);
  // 1 file missing, 2 file cannot be read, else LoadFromFile's code.
  int32_t LoadCertificate(const std::u16string& FileName, const std::optional<std::string>& Password,
                          const std::optional<std::string>& AltPassword = std::nullopt);
  // Finds the signature field or adds one, and builds the signature dictionary with its
  // placeholders. False when the name is taken by a field that is not a signature field or by a
  // signature field that is already signed (the earlier signature would be lost), when the name
  // cannot be a field name, or without a certificate.
  bool PrepareSignature(const std::u16string& FieldName);
  // Kind 0 /Reason, 1 /Location, 2 /ContactInfo (literal strings of the bytes: a PDF text string,
  // EncodePDFTextString); others ignored.
  void SetSignatureText(int32_t Kind, const std::string& Text);
  bool WriteOutput(const std::u16string& OutputName);
  // Patches /ByteRange and /Contents of the output. False when the output cannot be reopened, the
  // signature cannot be made or does not fit the placeholder.
  bool ApplySignature();

  TOrvelPDFSignDoc SignDoc;
  TOrvelPDFPFXFile PFXFile;
  std::u16string FieldName;
  TPDFStructure Structure;
  TPDFDictionary* SigDict = nullptr;
  std::u16string OutputName;

 private:
  TPDFIndRef* Field_ = nullptr;
};
