/*
 * Builds the three XML parts of a minimal .docx package: the two fixed parts are function-local
 * statics built on first use, and the document part is built from UTF-16 text.
 * BuildDocxDocumentXml reads the text one code unit at a time and joins surrogate pairs into code
 * points. It gathers characters in run and finished runs and tabs in para, then flushes them as
 * one paragraph at each line break and at the end.
 */
#include "app/core/DocxParts.h"

#include <cstdint>

// The static is built once, on the first call, and the returned reference stays valid for the rest
// of the program; the second part below works the same way.
const std::string& DocxContentTypesXml() {
  static const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/word/document.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
      "</Types>";
  return xml;
}

const std::string& DocxRelationshipsXml() {
  static const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"word/document.xml\"/>"
      "</Relationships>";
  return xml;
}

namespace {

// Writes one code point as 1 to 4 UTF-8 bytes, for example U+00E9 as 0xC3 0xA9. The callers pass
// at most U+10FFFF, because a joined surrogate pair cannot go higher.
void AppendUtf8(std::string& Out, uint32_t C) {
  if (C < 0x80) {
    Out += char(C);
  } else if (C < 0x800) {
    Out += char(0xC0 | (C >> 6));
    Out += char(0x80 | (C & 0x3F));
  } else if (C < 0x10000) {
    Out += char(0xE0 | (C >> 12));
    Out += char(0x80 | ((C >> 6) & 0x3F));
    Out += char(0x80 | (C & 0x3F));
  } else {
    Out += char(0xF0 | (C >> 18));
    Out += char(0x80 | ((C >> 12) & 0x3F));
    Out += char(0x80 | ((C >> 6) & 0x3F));
    Out += char(0x80 | (C & 0x3F));
  }
}

}  // namespace

std::string BuildDocxDocumentXml(const std::u16string& Text) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  std::string run;  // text of the open <w:t>
  std::string para;  // runs and tabs of the current paragraph
  // The preserve attribute keeps leading and trailing spaces. An empty run writes nothing, so a
  // TAB followed by text comes out as <w:tab/> and then <w:t>, in that order.
  auto closeText = [&] {
    if (!run.empty()) para += "<w:t xml:space=\"preserve\">" + run + "</w:t>";
    run.clear();
  };
  auto closePara = [&] {
    closeText();
    // A paragraph with no text or tabs is written as <w:p/>; otherwise all of its text and tabs
    // share a single <w:r>.
    xml += para.empty() ? "<w:p/>" : "<w:p><w:r>" + para + "</w:r></w:p>";
    para.clear();
  };
  for (size_t i = 0; i < Text.size(); ++i) {
    uint32_t c = Text[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
        // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low half
        // is skipped.
        c = 0x10000 + ((c - 0xD800) << 10) + (Text[i + 1] - 0xDC00);
        ++i;
      } else {
        continue;  // unpaired
      }
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      continue;  // unpaired
    }
    if (c == u'\r') {
      // A CR followed by LF is taken as one break, so CR LF gives one paragraph, not two.
      if (i + 1 < Text.size() && Text[i + 1] == u'\n') ++i;
      closePara();
    } else if (c == u'\n') {
      closePara();
    } else if (c == u'\t') {
      closeText();
      para += "<w:tab/>";
    } else if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) {
      continue;
    } else if (c == u'&') {
      run += "&amp;";
    } else if (c == u'<') {
      run += "&lt;";
    } else if (c == u'>') {
      run += "&gt;";
    } else {
      AppendUtf8(run, c);
    }
  }
  // This always runs, so empty Text still gives one <w:p/>, and text that ends in a line break
  // gets a trailing empty paragraph.
  closePara();
  xml += "<w:sectPr/></w:body></w:document>";
  return xml;
}
