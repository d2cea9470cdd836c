#pragma once
// The three XML parts of a minimal word-processor document (.docx) holding a plain text.
#include <string>

// "[Content_Types].xml" and "_rels/.rels".
const std::string& DocxContentTypesXml();
const std::string& DocxRelationshipsXml();
// "word/document.xml": one paragraph per line of Text (CR LF, CR or LF start a new paragraph), a
// TAB as a tab, "&", "<" and ">" escaped, and the characters XML 1.0 forbids (C0 controls other
// than TAB, LF and CR, unpaired surrogates, U+FFFE and U+FFFF) dropped.
std::string BuildDocxDocumentXml(const std::u16string& Text);
