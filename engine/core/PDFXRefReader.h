#pragma once
// Reads the cross-reference information of a PDF file held in a seekable stream: the offset after
// the last "startxref", classic cross-reference tables and cross-reference streams, and the older
// sections reached through /XRefStm and /Prev. The reader keeps nothing: it reports every entry,
// every trailer and every section offset through three events, newest section first; the receiver
// decides which entry wins.
//
// It tolerates a startxref offset a few bytes off, entries of 19 or 20 bytes with odd separators and
// a cut-off "%%EOF" tail. It never rebuilds a table by scanning the file for objects.
//
// Hostile input: every section offset is read at most once (a /Prev or /XRefStm chain that returns
// to an offset already read ends there), the chain is walked with an explicit stack, entry counts
// are cut to the bytes that hold them, and a cross-reference stream is read in windows that grow
// geometrically until its dictionary and the "stream" keyword are inside.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/Stream.h"

// A read-only stream over bytes owned by somebody else (the document's file bytes), so that the
// reader can work on them without a copy. Writing and resizing are refused.
class TPDFByteViewStream : public plat::TStream {
 public:
  explicit TPDFByteViewStream(std::string_view Bytes) : Bytes_(Bytes) {}
  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override { return 0; }
  int64_t Seek(int64_t Offset, plat::TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  std::string_view View() const { return Bytes_; }

 private:
  std::string_view Bytes_;
  int64_t Pos_ = 0;
};

class TPDFXRefReader {
 public:
  // Kinds reported by OnEntry.
  static constexpr char KindInUse = 'n';       // Field2: byte offset, Field3: generation
  static constexpr char KindFree = 'f';
  static constexpr char KindCompressed = 'c';  // Field2: object-stream number, Field3: index in it
  static constexpr char KindOther = ' ';       // a stream entry of a type other than 0, 1, 2

  // (object number, second field, kind, third field). Numbers and fields are reported as read
  // (stream fields are their lowest 32 bits, unsigned); the receiver checks their range.
  using TEntryEvent = std::function<void(int64_t Number, int64_t Field2, char Kind, int64_t Field3)>;
  // The trailer dictionary, or the dictionary of a cross-reference stream, as written by
  // WriteToString.
  using TTrailerEvent = std::function<void(const std::string& TrailerText)>;
  // The offset of each section before it is read; the negated offset when reading it failed.
  using TOffsetEvent = std::function<void(int64_t Offset)>;

  // Stream is not owned and must outlive the reader.
  explicit TPDFXRefReader(plat::TStream& Stream);

  // The offset written after the last "startxref" of the file, 0 when none is found.
  int64_t FindStartXRef();
  // Reads the section at Offset and, through /XRefStm and /Prev, every older section. True when
  // the section and its /Prev chain were read.
  bool ReadXRef(int64_t Offset);
  // The bytes from Offset (negative counts as 0), at most Count, cut at the end of the stream.
  std::string ReadBytes(int64_t Offset, int64_t Count);

  TEntryEvent OnEntry;
  TTrailerEvent OnTrailer;
  TOffsetEvent OnOffset;
  // Set when a table trailer carried /XRefStm (a hybrid file).
  bool HasXRefStm = false;

 private:
  struct TSectionResult {
    bool Ok = false;
    bool HasPrev = false;
    int64_t Prev = 0;
    bool HasXRefStm = false;
    int64_t XRefStm = 0;
  };

  class TByteCursor;
  static int64_t ReadEntryFields(TByteCursor& Cur, int64_t Pos, int64_t& Field2, int64_t& Field3, char& Kind);
  TSectionResult ReadSection(int64_t Offset);
  TSectionResult ReadTable(int64_t Start);
  TSectionResult ReadStream(int64_t Start);
  int64_t StreamSize();
  void Entry(int64_t Number, int64_t Field2, char Kind, int64_t Field3) {
    if (OnEntry) OnEntry(Number, Field2, Kind, Field3);
  }

  plat::TStream& Stream_;
};
