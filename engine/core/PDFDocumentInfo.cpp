// Information dictionary, XMP metadata, custom keys and version text of the whole-file document.
#include <string>
#include <string_view>

#include "engine/core/OrvelPDFTextCodecs.h"
#include "engine/core/OrvelPDFXMP.h"
#include "engine/core/PDFDocument.h"

namespace {

// The keys of Dict that are not in Standard, each in double quotes and followed by a comma.
std::string CustomKeys(const TPDFDictionary* Dict, std::string_view Standard) {
  std::string out;
  if (Dict == nullptr) return out;
  for (const TPDFDictionaryEntry& entry : Dict->GetEntries()) {
    if (entry.Key == nullptr) continue;
    const std::string& key = entry.Key->GetValue();
    if (Standard.find("/" + key) != std::string_view::npos) continue;
    out += '"';
    out += key;
    out += "\",";
  }
  return out;
}

// The catalog's /Metadata stream (resolved), whatever its type.
TPDFStream* MetadataStream(TPDFDictionary* Root) {
  return Root != nullptr ? PDFCast<TPDFStream>(Root->GetValue("Metadata", true)) : nullptr;
}

bool IsName(TPDFObject* Value, std::string_view Text) {
  const auto* name = PDFCast<TPDFName>(Value);
  return name != nullptr && name->GetValue() == Text;
}

// The two digits of a version text "d.d" (first and third characters) as one number; 0 when the
// text is shorter or those characters are not digits.
int32_t VersionNumber(std::string_view Text) {
  if (Text.size() < 3) return 0;
  const char major = Text[0];
  const char minor = Text[2];
  if (major < '0' || major > '9' || minor < '0' || minor > '9') return 0;
  return (major - '0') * 10 + (minor - '0');
}

}  // namespace

std::u16string TPDFDocument::GetInfo(std::string_view Key) {
  TPDFDictionary* info = GetInfoDictionary();
  if (info == nullptr) return {};
  TPDFObject* value = info->GetValue(Key, true);
  if (const auto* text = PDFCast<TPDFString>(value)) return DecodePDFTextString(text->Value);
  if (const auto* stream = PDFCast<TPDFStream>(value)) return DecodePDFTextString(stream->GetDecodedData());
  return {};
}

void TPDFDocument::SetInfo(std::string_view Key, const std::u16string& Text) {
  TPDFDictionary* info = GetInfoDictionary();
  if (info == nullptr) return;
  std::string bytes = EncodePDFTextString(Text);
  TPDFObject* current = info->GetValue(Key, true);
  if (auto* stream = PDFCast<TPDFStream>(current)) {
    stream->SetData(std::string(), false);
    info->SetValue(Key, Pool.NewString(std::move(bytes)));
  } else if (auto* text = PDFCast<TPDFString>(current)) {
    text->SetValue(std::move(bytes));  // in place: an indirect string stays indirect
  } else {
    info->SetValue(Key, Pool.NewString(std::move(bytes)));
  }

  // The XMP mirror. An encrypted document's packet is left alone (SetXMP refuses it).
  if (EncryptionKind() != 0) return;
  const std::string packet = GetXMP();
  // A stored packet that could not be read (not typed as XML metadata, or data that does not
  // decode) is kept rather than replaced by a new packet holding this one value.
  const TPDFStream* stored = MetadataStream(GetRoot());
  if (packet.empty() && stored != nullptr && !stored->Data.empty()) return;
  TOrvelPDFXMP xmp;
  xmp.LoadFromXML(packet);
  if (xmp.IsKept()) return;  // a packet that does not parse stays as it is
  if (Key == "Title") {
    xmp.SetTitle(Text);
  } else if (Key == "Author") {
    xmp.SetCreator(Text);
  } else if (Key == "Subject") {
    xmp.SetDescription(Text);
  } else if (Key == "Keywords") {
    xmp.SetKeywords(Text);
  } else if (Key == "Creator") {
    xmp.SetCreatorTool(Text);
  } else if (Key == "Producer") {
    xmp.SetProducer(Text);
  } else if (Key == "CreationDate") {
    xmp.SetCreateDate(Text);
  } else if (Key == "ModDate") {
    xmp.SetModifyDate(Text);
  }
  const std::string updated = xmp.SaveToXML();
  if (!updated.empty()) SetXMP(updated);
}

bool TPDFDocument::DeleteInfo(std::string_view Key) {
  TPDFDictionary* info = GetInfoDictionary();
  if (info == nullptr || info->IndexOfKey(Key) < 0) return false;
  if (auto* stream = PDFCast<TPDFStream>(info->GetValue(Key, true))) stream->SetData(std::string(), false);
  info->RemoveKey(Key);
  return info->IndexOfKey(Key) < 0;
}

std::string TPDFDocument::CustomInfoKeys() {
  std::string keys = CustomKeys(GetInfoDictionary(), PDFStandardInfoKeys);
  if (!keys.empty() && keys.back() == ',') keys.pop_back();
  return keys;
}

std::string TPDFDocument::CustomCatalogKeys() { return CustomKeys(GetRoot(), PDFStandardCatalogKeys); }

std::string TPDFDocument::GetXMP() {
  const TPDFStream* stream = MetadataStream(GetRoot());
  if (stream == nullptr || stream->Dictionary->GetTypeName() != "Metadata") return {};
  if (!IsName(stream->Dictionary->GetValue("Subtype", true), "XML") &&
      !IsName(stream->Dictionary->GetValue("SubType", true), "XML"))
    return {};
  return stream->GetDecodedData();
}

bool TPDFDocument::SetXMP(const std::string& Bytes) {
  if (EncryptionKind() != 0) return false;
  TPDFDictionary* root = GetRoot();
  if (root == nullptr) return false;
  TPDFStream* stream = MetadataStream(root);
  if (stream == nullptr) {
    stream = Pool.NewStream(std::string(), false);
    root->SetValue("Metadata", AddIndirectWithRef(stream));
  }
  stream->Dictionary->SetValue("Type", Pool.NewName("Metadata"));
  stream->Dictionary->SetValue("Subtype", Pool.NewName("XML"));
  stream->SetData(Bytes, false);
  return true;
}

void TPDFDocument::SetVersionText(const std::string& Text) {
  Version = Text;
  VersionChanged = true;
}

void TPDFDocument::RaiseVersion(const std::string& Text) {
  if (Text.size() != 3 || Text[1] != '.') return;
  const int32_t wanted = VersionNumber(Text);
  if (wanted > 0 && wanted > VersionNumber(Version)) SetVersionText(Text);
}
