#pragma once
// What qpdf, pdfinfo and pdftotext say about the files of the public corpus, kept with the tests in
// tests/support/corpus-reference.tsv (written by corpus-reference.py there, whose head names the
// exact command lines and how to run it again), so that a fresh build does not run these tools
// once more on every file. The tools' versions are written in the list: with other versions
// installed, or ORV_CORPUS_REFERENCE=off, nothing is found and the tests ask the tools.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/TestSupport.h"

namespace orvtest {

// A value is absent where the tool was not asked or did not finish in its time.
struct CorpusFacts {
  std::optional<int> InfoExit;        // pdfinfo -enc UTF-8 [-upw PW] FILE
  std::string Info;                   // its lines of the document information, page rotation and pages
  std::optional<int> CheckExit;       // qpdf --check [--password=PW] FILE
  std::optional<int> TextExit;        // pdftotext -q [-opw PW -upw PW] FILE -
  std::string TextDigest;             // OutputDigest() of its output
  long TextFormFeeds = 0;             // the form feeds in its output
  std::optional<int> PagesExit;       // pdfinfo [-opw PW -upw PW] FILE
  int Pages = -1;                     // the number after "Pages:" in its output, -1 without one
  std::optional<int> EncryptionExit;  // qpdf --show-encryption [--password=PW] FILE (encrypted files)
  std::string Encryption;             // its output
  std::optional<int> PixelsExit;      // pdftoppm -q -r 20 -f 1 -l 1 -singlefile [-opw PW -upw PW] FILE
  std::string PixelsDigest;           // OutputDigest() of its output (the first page as a picture)
  long PixelsBytes = 0;               // the size of its output
};

// The SHA-256 of Bytes in lower-case hex.
inline std::string Sha256Of(const std::string& Bytes) { return Sha256Hex(Bytes.data(), Bytes.size()); }

// How the list digests a tool's output: the first 16 hex digits of its SHA-256.
inline std::string OutputDigest(const std::string& Output) { return Sha256Of(Output).substr(0, 16); }

namespace corpus_reference_detail {

inline std::string Unescape(const std::string& Cell) {
  std::string out;
  out.reserve(Cell.size());
  for (size_t i = 0; i < Cell.size(); ++i) {
    if (Cell[i] != '\\' || i + 1 == Cell.size()) {
      out += Cell[i];
      continue;
    }
    const char c = Cell[++i];
    out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
  }
  return out;
}

inline std::optional<int> ExitCell(const std::string& Cell) {
  if (Cell.empty() || Cell == "-") return std::nullopt;
  return std::atoi(Cell.c_str());
}

inline std::string FirstLine(const std::string& Text) { return Text.substr(0, Text.find('\n')); }

// The list, read once: empty when it is missing, off, or written by other versions of the tools.
inline const std::unordered_map<std::string, CorpusFacts>& List() {
  static const std::unordered_map<std::string, CorpusFacts> facts = [] {
    std::unordered_map<std::string, CorpusFacts> list;
    if (const char* env = std::getenv("ORV_CORPUS_REFERENCE"); env && std::string(env) == "off") return list;
    std::ifstream in(std::filesystem::path(ORV_SOURCE_DIR) / "tests" / "support" / "corpus-reference.tsv",
                     std::ios::binary);
    std::string line;
    bool sameTools = false;
    while (std::getline(in, line)) {
      std::vector<std::string> cells;
      std::stringstream row(line);
      for (std::string cell; std::getline(row, cell, '\t');) cells.push_back(cell);
      if (cells.size() == 3 && cells[0] == "#tools") {
        sameTools = cells[1] == FirstLine(RunTool({"qpdf", "--version"}, {}, 30).out) &&
                    cells[2] == FirstLine(RunTool({"pdftotext", "-v"}, {}, 30).err);
        if (!sameTools) return list;
        continue;
      }
      if (!sameTools || cells.size() != 14 || cells[0].size() != 64) continue;
      CorpusFacts f;
      f.InfoExit = ExitCell(cells[1]);
      f.Info = Unescape(cells[2]);
      f.CheckExit = ExitCell(cells[3]);
      f.TextExit = ExitCell(cells[4]);
      f.TextDigest = cells[5];
      f.TextFormFeeds = std::atol(cells[6].c_str());
      f.PagesExit = ExitCell(cells[7]);
      f.Pages = std::atoi(cells[8].c_str());
      f.EncryptionExit = ExitCell(cells[9]);
      f.Encryption = Unescape(cells[10]);
      f.PixelsExit = ExitCell(cells[11]);
      f.PixelsDigest = cells[12];
      f.PixelsBytes = std::atol(cells[13].c_str());
      list.emplace(cells[0], std::move(f));
    }
    return list;
  }();
  return facts;
}

}  // namespace corpus_reference_detail

// The facts of the file whose bytes have this SHA-256, null when the list does not hold them. Call
// it once before forking children, so that they inherit the list instead of reading it each.
inline const CorpusFacts* FindCorpusFacts(const std::string& Sha256) {
  const auto& list = corpus_reference_detail::List();
  const auto it = list.find(Sha256);
  return it == list.end() ? nullptr : &it->second;
}

}  // namespace orvtest
