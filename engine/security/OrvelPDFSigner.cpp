// Signing with a PKCS#12 certificate: the sign document (input, field, update), the certificate
// file and the signer that patches the byte ranges and the signature into the output.
#include "engine/security/OrvelPDFSigner.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "engine/core/OrvelPDFDates.h"
#include "engine/core/OrvelPDFPaths.h"
#include "engine/core/OrvelPDFWideFileStream.h"
#include "engine/core/SmartPDFReader.h"
#include "engine/core/SmartPDFWriter.h"
#include "engine/security/OrvelPDFDigests.h"
#include "engine/security/SmartPDFDocument.h"
#include "engine/security/SmartPDFInfo.h"

namespace {

// The characters of Windows-1252 bytes 0x80..0x9F (0 where the code page has none).
constexpr char16_t Cp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                     0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

void AppendUTF8(std::string& Out, uint32_t C) {
  if (C < 0x80) {
    Out += static_cast<char>(C);
  } else if (C < 0x800) {
    Out += static_cast<char>(0xC0 | (C >> 6));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  } else {
    Out += static_cast<char>(0xE0 | (C >> 12));
    Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (C & 0x3F));
  }
}

// Bytes read as Windows-1252 (or as Latin-1), in UTF-8.
std::string BytesToUTF8(const std::string& Bytes, bool Windows1252) {
  std::string out;
  for (unsigned char b : Bytes) {
    uint32_t c = b;
    if (Windows1252 && b >= 0x80 && b <= 0x9F && Cp1252High[b - 0x80] != 0) c = Cp1252High[b - 0x80];
    AppendUTF8(out, c);
  }
  return out;
}

std::string UpperHex(const std::string& Bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(Bytes.size() * 2);
  for (unsigned char b : Bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

bool SameFile(const std::u16string& A, const std::u16string& B) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(PathToNative(A), PathToNative(B), error);
  return !error && same;
}

// Reads Count bytes at Offset; empty when they are not all there.
std::string ReadAt(plat::TStream& Stream, int64_t Offset, int64_t Count) {
  std::string out(static_cast<size_t>(Count), '\0');
  if (Stream.Seek(Offset, plat::soBeginning) != Offset) return {};
  if (Stream.Read(out.data(), Count) != Count) return {};
  return out;
}

void WriteAt(plat::TStream& Stream, int64_t Offset, const std::string& Bytes) {
  if (Stream.Seek(Offset, plat::soBeginning) != Offset) throw plat::EStreamError("seek failed");
  Stream.WriteString(Bytes);
}

}  // namespace

bool CanReadFile(const std::u16string& FileName) {
  try {
    TOrvelPDFWideFileStream stream(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    char byte = 0;
    return stream.Read(&byte, 1) == 1;
  } catch (...) {
    return false;
  }
}

// ---- The sign document -------------------------------------------------------------------------

TOrvelPDFSignDoc::TOrvelPDFSignDoc() = default;

TOrvelPDFSignDoc::~TOrvelPDFSignDoc() { Close(); }

void TOrvelPDFSignDoc::Close() {
  // The document and the security facts hold on to the reader, which holds on to the stream.
  Document.reset();
  Info.reset();
  Reader.reset();
  Stream.reset();
  IsOpen = false;
}

bool TOrvelPDFSignDoc::Open(const std::u16string& FileName, const std::u16string& Password) {
  Close();
  try {
    // Read-only: the input is never written, and a read-only file can be signed into a new one.
    Stream = std::make_unique<TOrvelPDFWideFileStream>(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    Reader = std::make_unique<TSmartPDFReader>(*Stream);
    if (Reader->State() != TSmartPDFReader::StateUsable) {
      Close();
      return false;
    }
    std::optional<std::string> password = FindReaderPassword(*Reader, Password);
    Info = std::make_unique<TSmartPDFInfo>(*Reader, password.value_or(std::string()), true);
    const bool accepted = Info->Encrypted == 0 || (password && !Info->Crypt->AcceptedPassword.empty());
    if (password) plat::SecureWipe(*password);
    if (!accepted) {
      Close();
      return false;
    }
    Document = std::make_unique<TSmartPDFDocument>(*Reader);
    Document->Security = Info.get();
    InputName_ = FileName;
    IsOpen = true;
    return true;
  } catch (...) {
    Close();
    return false;
  }
}

TPDFIndRef* TOrvelPDFSignDoc::FindField(const std::u16string& Name) {
  return IsOpen ? Document->FindFieldByName(Name) : nullptr;
}

bool TOrvelPDFSignDoc::HasField(const std::u16string& Name) { return FindField(Name) != nullptr; }

bool TOrvelPDFSignDoc::HasSignatureField(const std::u16string& Name) {
  return IsOpen && Document->HasSignatureField(Name);
}

TPDFIndRef* TOrvelPDFSignDoc::AddSignatureField(const std::u16string& Name, int32_t PageNumber) {
  if (!IsOpen) return nullptr;
  TPDFIndRef* page = Document->PageRef(PageNumber);
  return page ? Document->AddSignatureField(Name, page) : nullptr;
}

bool TOrvelPDFSignDoc::SetSignatureValue(TPDFIndRef* Field, const std::string& DictionaryText) {
  if (!IsOpen || !Document->SetFieldValue(Field, DictionaryText)) return false;
  ValueObjNum = Document->FieldValueObjectNumber(Field);
  return ValueObjNum > 0;
}

bool TOrvelPDFSignDoc::SaveAs(const std::u16string& OutputName) {
  if (!IsOpen || OutputName.empty()) return false;
  // Creating the output would truncate the input when both name the same file.
  if (SameFile(InputName_, OutputName)) return false;
  std::unique_ptr<TOrvelPDFWideFileStream> output;
  try {
    output = std::make_unique<TOrvelPDFWideFileStream>(OutputName, plat::fmCreate);
  } catch (...) {
    return false;
  }
  bool written = false;
  try {
    output->CopyFrom(*Stream, 0);
    AppendUpdate(*output);
    written = output->Close();
  } catch (...) {
    written = false;
  }
  output.reset();
  Close();
  if (!written) RemoveFileW(OutputName);  // a partial file is no signed document
  return written;
}

void TOrvelPDFSignDoc::AppendUpdate(TOrvelPDFWideFileStream& Output) {
  plat::TMemoryStream update;
  TSmartPDFWriter writer(update);
  Reader->PrepareTrailer();
  TPDFDictionary* trailer = Document->WriteChangedObjects(writer);
  if (!trailer) throw plat::EStreamError("the input has no trailer");
  // The update starts on a line of its own even when the input does not end with a line break.
  int64_t base = Output.GetSize();
  if (base > 0) {
    const std::string last = ReadAt(Output, base - 1, 1);
    if (last != "\n" && last != "\r") {
      Output.Seek(0, plat::soEnd);
      Output.WriteString("\n");
      ++base;
    }
  }
  // Offsets in the update count from where the input's offsets count (after bytes that precede
  // the header, when the input's do).
  const int64_t offsetBase = base - Reader->BaseOffset();
  if (Reader->HasXRefStream())
    writer.WriteXRefStream(trailer, offsetBase, false);
  else
    writer.WriteXRefTable(trailer, offsetBase, false);
  ValueLength = writer.ObjectLength(ValueObjNum);
  if (ValueLength <= 0) throw plat::EStreamError("the signature value was not written");
  ValueOffset = base + writer.ObjectOffset(ValueObjNum);
  Output.Seek(0, plat::soEnd);
  Output.WriteBuffer(update.Memory(), static_cast<int64_t>(update.Bytes().size()));
}

// ---- The certificate file ----------------------------------------------------------------------

int32_t TOrvelPDFPFXFile::LoadFromFile(const std::u16string& FileName, const std::optional<std::string>& Password,
                                       const std::optional<std::string>& AltPassword) {
  Identity.Clear();
  std::string blob;
  try {
    TOrvelPDFWideFileStream stream(FileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    blob = stream.ReadRest();
  } catch (...) {
    blob = "X";  // not readable: no PKCS#12 structure
  }
  if (blob.empty()) blob = "X";
  // The password as the text it was typed (Windows-1252 characters), as bytes taken one by one
  // (older exporters), and in the form the caller gives besides.
  std::vector<std::string> candidates;
  const auto add = [&candidates](std::string Candidate) {
    if (std::find(candidates.begin(), candidates.end(), Candidate) == candidates.end()) candidates.push_back(std::move(Candidate));
    else plat::SecureWipe(Candidate);
  };
  if (Password) {
    add(BytesToUTF8(*Password, true));
    add(BytesToUTF8(*Password, false));
  }
  if (AltPassword && !AltPassword->empty()) add(*AltPassword);
  const int32_t result = Identity.Import(blob, candidates.data(), candidates.size());
  for (std::string& candidate : candidates) plat::SecureWipe(candidate);
  return result;
}

std::string TOrvelPDFPFXFile::SignData(const std::string& Digest) const { return Identity.SignDetachedSHA256(Digest); }

// ---- The signer --------------------------------------------------------------------------------

TOrvelPDFSigner::TOrvelPDFSigner() : SigDict(Structure.NewDictionary()) {}

TOrvelPDFSigner::~TOrvelPDFSigner() = default;

int32_t TOrvelPDFSigner::OpenInput(const std::u16string& FileName, const std::u16string& Password) {
  if (!FileExistsW(FileName)) return 1;
  if (!CanReadFile(FileName)) return 2;
  return SignDoc.Open(FileName, Password) ? 0 : 3;
}

int32_t TOrvelPDFSigner::LoadCertificate(const std::u16string& FileName, const std::optional<std::string>& Password,
                                         const std::optional<std::string>& AltPassword) {
  if (!FileExistsW(FileName)) return 1;
  if (!CanReadFile(FileName)) return 2;
  return PFXFile.LoadFromFile(FileName, Password, AltPassword);
}

bool TOrvelPDFSigner::PrepareSignature(const std::u16string& Name) {
  Field_ = nullptr;
  if (!SignDoc.IsOpen || !PFXFile.Identity.HasKey()) return false;
  TPDFIndRef* field = SignDoc.FindField(Name);
  if (field) {
    // Only an unsigned signature field is reused: the value of another kind of field would be
    // replaced by a signature, and a signed field would lose its signature.
    if (!SignDoc.Document->IsSignatureField(field)) return false;
    auto* dictionary = PDFCast<TPDFDictionary>(SignDoc.Document->GetObject(field->ObjectNumber));
    if (!dictionary || dictionary->GetValue("V", false)) return false;
  } else {
    field = SignDoc.AddSignatureField(Name, 1);
    if (!field) return false;
  }
  Field_ = field;
  FieldName = Name;
  SigDict->DeleteAll();
  SigDict->SetValue("Type", Structure.NewName("Sig"));
  SigDict->SetValue("Filter", Structure.NewName("Adobe.PPKLite"));
  SigDict->SetValue("SubFilter", Structure.NewName("adbe.pkcs7.detached"));
  // A sample signature of a digest fixes the placeholder: it carries the same certificates and
  // attributes as the real one, and the spare room holds signatures whose size varies (ECDSA).
  const std::string sample = PFXFile.SignData(std::string(32, '\x5A'));
  if (sample.empty()) return false;
  SigDict->SetValue("Contents", Structure.ParseObject("<" + std::string(2 * sample.size() + 512, '0') + ">"));
  SigDict->SetValue("ByteRange", Structure.ParseObject("[ <" + std::string(200, '0') + "> ]"));
  SigDict->SetValue("M", Structure.NewString(GetPDFDateNow()));
  return true;
}

void TOrvelPDFSigner::SetSignatureText(int32_t Kind, const std::string& Text) {
  static constexpr const char* Keys[] = {"Reason", "Location", "ContactInfo"};
  if (Kind < 0 || Kind > 2) return;
  SigDict->SetValue(Keys[Kind], Structure.NewString(Text));
}

bool TOrvelPDFSigner::WriteOutput(const std::u16string& Output) {
  if (!SignDoc.IsOpen || !Field_) return false;
  const std::string text = SigDict->WriteToString();
  TPDFIndRef* field = std::exchange(Field_, nullptr);  // belongs to the document, which SaveAs closes
  if (!SignDoc.SetSignatureValue(field, text)) return false;
  if (!SignDoc.SaveAs(Output)) return false;
  OutputName = Output;
  return true;
}

bool TOrvelPDFSigner::ApplySignature() {
  if (OutputName.empty() || !FileExistsW(OutputName)) return false;
  try {
    TOrvelPDFWideFileStream file(OutputName, plat::fmOpenReadWrite | plat::fmShareExclusive);
    const int64_t size = file.GetSize();
    const int64_t offset = SignDoc.ValueOffset;
    const int64_t length = SignDoc.ValueLength;
    if (length <= 0 || offset < 0 || offset > size - length) return false;
    std::string text = ReadAt(file, offset, length);
    if (text.empty()) return false;
    const size_t contents = text.find("/Contents");
    const size_t byteRange = text.find("/ByteRange");
    if (contents == std::string::npos || byteRange == std::string::npos) return false;
    const size_t c1 = text.find('<', contents);
    const size_t c2 = c1 == std::string::npos ? c1 : text.find('>', c1 + 2);
    const size_t r1 = text.find('<', byteRange);
    const size_t r2 = r1 == std::string::npos ? r1 : text.find('>', r1);
    if (c2 == std::string::npos || r2 == std::string::npos) return false;

    // The two ranges: everything before the "<" of /Contents and everything after its ">".
    const int64_t a = offset + static_cast<int64_t>(c1);
    const int64_t b = offset + static_cast<int64_t>(c2) + 1;
    const int64_t c = size - b;
    std::string ranges = "0 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
    const size_t width = r2 - r1 + 1;
    if (ranges.size() > width) return false;
    while (ranges.size() < width) ranges += "     ";
    ranges.resize(width);
    text.replace(r1, width, ranges);
    WriteAt(file, offset, text);

    std::string digest;
    SHA256FileRanges(file, digest, a, b, c);
    const std::string signature = digest.empty() ? std::string() : PFXFile.SignData(digest);
    if (signature.empty()) return false;
    const size_t digits = c2 - c1 - 1;
    std::string hex = UpperHex(signature);
    if (hex.size() > digits) return false;  // a cut signature would not verify
    hex.resize(digits, '0');
    text.replace(c1 + 1, digits, hex);
    WriteAt(file, offset, text);
    return file.Close();
  } catch (...) {
    return false;
  }
}
