#pragma once
// The work of the conversion commands of the window over the engine, without widgets: reading and
// checking the combo texts, making the output folders, rendering the page files and joining the
// page texts.
#include <cstdint>
#include <string>
#include <vector>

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

// The output folder of a command. Make creates it with every missing level and notes the levels
// it created; Tidy removes those again, deepest first, each only while it is empty, so a command
// that wrote nothing leaves no folder of its making and never removes one that was there before
// (or one it wrote into). The command's job holds it (shared by its steps): it tidies when it
// goes, so whatever ends the command (a refusal, a failure, Cancel, the window closing) the
// folder is looked at once the work is over.
class TOutputFolder {
 public:
  explicit TOutputFolder(std::u16string Folder) : folder_(std::move(Folder)) {}
  ~TOutputFolder() { Tidy(); }
  TOutputFolder(const TOutputFolder&) = delete;
  TOutputFolder& operator=(const TOutputFolder&) = delete;

  const std::u16string& Path() const { return folder_; }
  // Makes the folder (every missing level); false with the system's message in Error, the levels
  // made on the way removed again.
  bool Make(std::u16string& Error);
  // Whether Make created the folder itself (it did not exist before).
  bool Made() const { return !made_.empty(); }
  // Removes the levels Make created that are empty, deepest first (a level that is not empty keeps
  // the levels above it too).
  void Tidy();

 private:
  std::u16string folder_;
  std::vector<std::string> made_;  // the levels Make created, deepest first
};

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
// read yet are left out. Failure, when given, receives the engine's error code of the first page
// that could not be read (0 when every page was read).
std::u16string JoinPageTexts(TOrvelPDF& Engine, const std::u16string& File, int32_t First, int32_t Last,
                             TJobProgress* Progress = nullptr, int32_t* Failure = nullptr);

// The message of a "Convert PDF to TXT" whose pages could not be read (engine error Code): "The
// pages were not extracted successfully." followed, after a blank line, by the reason.
std::u16string TextFailureMessage(int32_t Code);

// Writes Bytes to Path, replacing an existing file only once everything is written; false with the
// system's message in Error.
bool WriteWholeFile(const std::u16string& Path, const std::string& Bytes, std::u16string& Error);
