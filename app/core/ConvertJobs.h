#pragma once
// The work of the conversion commands of the window over the engine, without widgets: reading and
// checking the combo texts, making the output folders, rendering the page files and joining the
// page texts.
#include <cstdint>
#include <string>

class TJobProgress;
class TOrvelPDF;

// Why a command did not run (the caller shows the message of Detail).
enum class TConvertCheck { Ok, NotANumber, DpiOutOfRange, PageOutOfRange };
struct TConvertInput {
  TConvertCheck Check = TConvertCheck::Ok;
  std::u16string Detail;  // the message for a refusal
  int32_t Dpi = 0;
  int32_t From = 0;
  int32_t To = 0;
};
// Reads the DPI (when DpiText is not null), from-page and to-page texts: a text that is not a
// whole number gives "'<text>' is not a valid integer value"; a DPI outside 1..2400 and a page
// outside 1..PageCount are refused with their own messages. The bounds are returned as typed.
TConvertInput ReadConvertInput(const std::u16string* DpiText, const std::u16string& FromText,
                               const std::u16string& ToText, int32_t PageCount);

// Makes Folder with every missing level; false with the system's message in Error.
bool MakeFolder(const std::u16string& Folder, std::u16string& Error);
// Removes Folder when it is empty (a folder a command made and wrote nothing into).
void RemoveEmptyFolder(const std::u16string& Folder);

// Renders pages From..To of the engine's selected document into Folder as page<n>output<ext> with
// one RenderPageRangeToFiles call (bounds as it takes them: exchanged when reversed, held to the
// document), which flushes the files to the device once at the end. Progress (when given) counts
// the pages, and its Cancel stops the work within the page under way: every page file written is
// whole. When the folder's path itself holds "%p" (a document named so), the pages are rendered
// into a private temporary folder and moved into Folder, so that only the file-name part of the
// template is numbered. 1 when every page was written, else 0 (also when cancelled).
int32_t RenderPagesIntoFolder(TOrvelPDF& Engine, const std::u16string& Folder, int32_t Dpi, int32_t From,
                              int32_t To, int32_t Format, TJobProgress* Progress = nullptr);

// The message of a failed "Convert PDF to Image": "The pages were not rendered successfully."
// followed, after a blank line, by the engine's reason (its render report, ended with a full
// stop) when there is one.
std::u16string RenderFailureMessage(const std::string& Reason);

// The texts of pages First..Last of a file (read with the empty password, options 0) joined with
// nothing between them. Progress, when given, counts the pages; after its Cancel the pages not
// read yet are left out.
std::u16string JoinPageTexts(TOrvelPDF& Engine, const std::u16string& File, int32_t First, int32_t Last,
                             TJobProgress* Progress = nullptr);

// Writes Bytes to Path, replacing an existing file only once everything is written; false with the
// system's message in Error.
bool WriteWholeFile(const std::u16string& Path, const std::string& Bytes, std::u16string& Error);
