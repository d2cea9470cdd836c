#pragma once
// The direct-access reader: reads a PDF file in place, object by object, without loading it whole.
// It checks the header, follows the chain of cross-reference sections (classic tables and
// cross-reference streams) from the last startxref, keeps every section's trailer, and parses an
// object only when it is asked for, with a small cache. It reads from a stream that the caller
// owns and keeps open for the reader's whole life; it never writes to it.
//
// Hostile input: the /Prev chain is walked with a set of visited offsets and a cap on its length;
// object streams and indirect stream lengths being read are kept in an in-progress set so that a
// container listed inside itself or a /Length naming its own object ends; entry counts, /Size,
// /Index, /W and /N are taken in 64 bits and cut to what the file can hold; a cross-reference
// stream is read in windows that grow geometrically until "stream" follows its dictionary.
// A table trailer's /XRefStm (a hybrid file) is read too; the table's own entries win over it.
//
// Decryption is not done here: the reader raises DecryptObjectStream for every object stream it
// loads from an encrypted file, and the security layer installs the handler (a seam: the core never
// includes the security unit). All other objects are decrypted by their users.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/OrvelPDFLists.h"
#include "engine/core/PDFObjects.h"
#include "engine/core/PDFStructure.h"
#include "platform/Stream.h"

class TSmartPDFReader;

// One cross-reference entry. Type 'n' in use (Field2 byte offset, Field3 generation), 'f' free
// (Field2 next free number, Field3 generation), 'c' compressed (Field2 object-stream number, Field3
// index in it); an entry whose Number differs from its index was not set by any section.
struct TSmartPDFXRefEntry {
  int32_t Number = -1;
  int64_t Field2 = 0;
  int32_t Field3 = 0;
  char Type = 0;
};

class TSmartPDFReader {
 public:
  // States.
  static constexpr int32_t StateUsable = 0;
  static constexpr int32_t StateNoHeader = 1;
  static constexpr int32_t StateBadXRef = 2;
  // Capacity of the object cache.
  static constexpr int32_t CacheCapacity = 100;
  // Highest object number a file may use (ISO 32000-1, Annex C).
  static constexpr int32_t MaxObjectNumber = 8388607;
  // Sections read through /Prev and /XRefStm at most.
  static constexpr int32_t MaxSections = 4096;
  // Nesting of reads made while another object is being read (an indirect /Length of an object in
  // an object stream whose /Length is indirect ...).
  static constexpr int32_t MaxReadDepth = 32;

  using TRefreshIDEvent = std::function<void(TSmartPDFReader& Sender)>;
  using TDecryptObjectStreamEvent = std::function<void(int32_t ObjectNumber, TPDFStream* Stream)>;

  // Reads the header, the cross-reference chain, the newest trailer and the encrypted flag. Never
  // raises for a bad file: the state tells. Stream is not owned and must outlive the reader.
  explicit TSmartPDFReader(plat::TStream& Stream);
  virtual ~TSmartPDFReader() = default;
  TSmartPDFReader(const TSmartPDFReader&) = delete;
  TSmartPDFReader& operator=(const TSmartPDFReader&) = delete;

  int32_t State() const { return State_; }
  const std::string& Version() const { return Version_; }
  bool Encrypted() const { return Encrypted_; }
  int64_t StartXRefOffset() const { return StartXRef_; }
  // Where offset 0 of the file's offsets lies in the stream (bytes before the header, when the
  // offsets count from the "%PDF-").
  int64_t BaseOffset() const { return Base_; }
  // Set when a section of the /Prev chain is a cross-reference stream.
  bool HasXRefStream() const { return XRefStreamFlag_ != 0; }
  uint8_t XRefStreamFlag() const { return XRefStreamFlag_; }
  TPDFStructure& Pool() { return Pool_; }
  plat::TStream& Stream() { return Stream_; }

  // Table length - 1.
  int32_t HighestObjectNumber() const { return static_cast<int32_t>(Table_.size()) - 1; }
  const std::vector<TSmartPDFXRefEntry>& XRefTable() const { return Table_; }
  // The text of object N after "obj" (its body, up to the next known offset), empty when unavailable.
  std::string GetObjectText(int32_t N);
  // Object N: parsed fresh into Pool when given, else from the cache (in the reader's pool). A null
  // value (nullptr from the cache) when the object is unavailable.
  TPDFObject* GetObject(int32_t N, TPDFStructure* Pool = nullptr);
  // Generation of an 'n' or 'f' entry; 0 for compressed objects and numbers outside 1 .. length - 1.
  int32_t ObjectGeneration(int32_t N) const;
  bool IsCompressedObject(int32_t N) const;
  TPDFDictionary* LatestTrailer() const { return Trailer_; }
  // Every trailer read, newest first (nullptr for a section whose trailer did not parse).
  const std::vector<TPDFDictionary*>& Trailers() const { return Trailers_; }
  // The value of Key in the newest trailer, else in the older ones; a reference is read through the
  // cache. Only a dictionary is returned.
  TPDFDictionary* TrailerDictionary(std::string_view Key);
  // The value of Key from the same search, only when it is an indirect reference.
  TPDFIndRef* TrailerRef(std::string_view Key);
  // Readies the newest trailer to be written behind copied objects: /Size, /Info and /Root from
  // older trailers, a new second /ID string, and the cross-reference stream keys removed.
  void PrepareTrailer();
  // Forgets the object cache and the loaded object streams (their values stay in the pool), so that
  // the next reads parse and decrypt again: used when the key in force changes after objects were
  // read with another one.
  void DropCaches();

  // Events (installed by the security layer, see SmartPDFInfo.h).
  TRefreshIDEvent RefreshID;
  TDecryptObjectStreamEvent DecryptObjectStream;

  // Parses Text (an object body) into Pool as object N, with its stream data when it is a stream.
  TPDFObject* ParseObject(int32_t N, std::string_view Text, TPDFStructure& Pool);
  // Where the data of a stream object body starts and how long it is; false without data. ValueEnd
  // is where the dictionary at the start of Text ends (-1: parse it here).
  bool FindStreamData(std::string_view Text, int64_t ValueEnd, TPDFDictionary* Dict, int64_t& Start, int64_t& Length);

 private:
  struct TObjectStreamCacheEntry {
    TPDFStream* Stream = nullptr;
    bool Usable = false;
    int64_t First = 0;
    int64_t Count = 0;
    std::vector<std::pair<int64_t, int64_t>> Pairs;  // (object number, relative offset)
  };

  void ReadHeader();
  void ReadXRefChain();
  // One section at Offset; Prev receives the /Prev to follow (0 when none). Hybrid: only the
  // entries of a cross-reference stream named by /XRefStm (no trailer is kept).
  bool ReadXRefSection(int64_t Offset, int64_t& Prev, bool EntriesOnly);
  // The position after the line at Position and the line ends and blanks after it.
  int64_t SkipLine(int64_t Position);
  bool ReadXRefTable(int64_t Position, int64_t& Prev, int64_t& XRefStm);
  bool ReadXRefStream(int64_t Position, int64_t& Prev, bool EntriesOnly);
  bool ReadSubsectionHeader(int64_t& Position, int64_t& Start, int64_t& Count);
  int64_t FindTrailer(int64_t Position);
  TPDFDictionary* ReadDictionaryAt(int64_t Position, int64_t Count);
  void RepairNumberingShift();
  void SetEntry(int64_t Number, char Type, int64_t Field2, int64_t Field3);
  std::string ReadAt(int64_t Offset, int64_t Count);
  std::string ObjectFromObjectStream(int32_t StreamNumber, int32_t N, int32_t Index);
  TObjectStreamCacheEntry* LoadObjectStream(int32_t StreamNumber);
  TPDFObject* GetCachedObject(int32_t N);
  TPDFObject* FindInTrailers(std::string_view Key);

  plat::TStream& Stream_;
  int64_t FileSize_ = 0;   // bytes from Base_ to the end
  int64_t Base_ = 0;       // where offset 0 lies in the stream (bytes before the header)
  int64_t HeaderPos_ = 0;  // where "%PDF-" was found
  int64_t NumberCap_ = 0;  // highest object number this file may set
  std::string Version_;
  TPDFStructure Pool_;
  TPDFDictionary* Trailer_ = nullptr;
  int32_t State_ = StateBadXRef;
  int64_t StartXRef_ = 0;
  bool Encrypted_ = false;
  uint8_t XRefStreamFlag_ = 0;
  std::vector<TSmartPDFXRefEntry> Table_;
  TSortedNumberList Offsets_;
  std::vector<TPDFDictionary*> Trailers_;
  std::unordered_map<int32_t, TObjectStreamCacheEntry> ObjectStreams_;
  std::vector<int32_t> CacheNumbers_;
  std::vector<TPDFObject*> CacheObjects_;
  std::unordered_set<int32_t> InProgress_;         // objects being parsed
  std::unordered_set<int32_t> StreamsInProgress_;  // object streams being loaded
  int32_t Depth_ = 0;
};
