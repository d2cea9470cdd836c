#pragma once
// Small PDF files written byte by byte for the program's tests: pages that each carry their own
// words, an optional outline (nested, items with or without a page) and an optional text field.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <functional>
#include <string>
#include <vector>

namespace apptest {

struct TOutlineItem {
  std::string Title;  // written as a PDF literal string (the bytes are escaped here)
  int32_t Page = 0;   // 1-based; 0 for an item without a destination
  std::vector<TOutlineItem> Kids;
};

// The words of a page: "<Tag> page <n> words" (with Tag e.g. "alpha").
inline std::string PageWords(const std::string& Tag, int32_t Page) {
  return Tag + " page " + std::to_string(Page) + " words";
}

// The words of pages First..Last.
inline std::vector<std::string> Words(const std::string& Tag, int32_t First, int32_t Last) {
  std::vector<std::string> out;
  for (int32_t p = First; p <= Last; ++p) out.push_back(PageWords(Tag, p));
  return out;
}

// The page texts (by PageTexts) of every file of Folder, by file name; empty when there is no
// such folder.
inline std::map<std::string, std::vector<std::string>> FolderTexts(
    const std::filesystem::path& Folder,
    const std::function<std::vector<std::string>(const std::filesystem::path&)>& PageTexts) {
  std::map<std::string, std::vector<std::string>> out;
  if (!std::filesystem::is_directory(Folder)) return out;
  for (const auto& e : std::filesystem::directory_iterator(Folder))
    out[e.path().filename().string()] = PageTexts(e.path());
  return out;
}

inline std::string MakeTextPdf(int32_t Pages, const std::string& Tag, const std::vector<TOutlineItem>& Outline = {},
                               bool WithField = false, bool WithText = true) {
  std::vector<std::string> objects;  // objects[i] is object i + 1
  auto add = [&](std::string Body) {
    objects.push_back(std::move(Body));
    return int32_t(objects.size());
  };
  auto literal = [](const std::string& S) {
    std::string o = "(";
    for (unsigned char c : S) {
      if (c == '(' || c == ')' || c == '\\') o += '\\', o += char(c);
      else if (c < 32 || c > 126) {
        char b[8];
        std::snprintf(b, sizeof b, "\\%03o", c);
        o += b;
      } else o += char(c);
    }
    return o + ")";
  };
  const int32_t catalog = add("");
  const int32_t tree = add("");
  const int32_t font = add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  std::vector<int32_t> pages;
  for (int32_t p = 1; p <= Pages; ++p) {
    const std::string text = WithText ? "BT /F1 18 Tf 72 700 Td " + literal(PageWords(Tag, p)) + " Tj ET" : "0 0 1 rg 72 600 100 100 re f";
    const int32_t content = add("<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream");
    pages.push_back(add("<< /Type /Page /Parent " + std::to_string(tree) + " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 " +
                        std::to_string(font) + " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>"));
  }
  std::string kids;
  for (int32_t p : pages) kids += std::to_string(p) + " 0 R ";
  objects[tree - 1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(Pages) + " >>";
  std::string extra;
  if (!Outline.empty()) {
    const int32_t root = add("");
    // Items get their numbers first, then their bodies.
    struct TNode {
      const TOutlineItem* Item;
      int32_t Number, Parent;
    };
    std::function<int32_t(const std::vector<TOutlineItem>&, int32_t)> build = [&](const std::vector<TOutlineItem>& List,
                                                                                  int32_t Parent) -> int32_t {
      std::vector<int32_t> numbers;
      for (size_t i = 0; i < List.size(); ++i) numbers.push_back(add(""));
      int32_t total = int32_t(List.size());
      for (size_t i = 0; i < List.size(); ++i) {
        const auto& it = List[i];
        std::string body = "<< /Title " + literal(it.Title) + " /Parent " + std::to_string(Parent) + " 0 R";
        if (it.Page >= 1) body += " /Dest [" + std::to_string(pages[size_t(it.Page - 1)]) + " 0 R /Fit]";
        if (i > 0) body += " /Prev " + std::to_string(numbers[i - 1]) + " 0 R";
        if (i + 1 < List.size()) body += " /Next " + std::to_string(numbers[i + 1]) + " 0 R";
        if (!it.Kids.empty()) {
          const int32_t first = int32_t(objects.size()) + 1;
          const int32_t count = build(it.Kids, numbers[i]);
          body += " /First " + std::to_string(first) + " 0 R /Last " + std::to_string(first + int32_t(it.Kids.size()) - 1) +
                  " 0 R /Count " + std::to_string(count);
          total += count;
        }
        objects[size_t(numbers[i] - 1)] = body + " >>";
      }
      return total;
    };
    // Siblings must be numbered consecutively for /Last above: build numbers the kids right after.
    const int32_t first = int32_t(objects.size()) + 1;
    const int32_t count = build(Outline, root);
    objects[size_t(root - 1)] = "<< /Type /Outlines /First " + std::to_string(first) + " 0 R /Last " +
                                std::to_string(first + int32_t(Outline.size()) - 1) + " 0 R /Count " +
                                std::to_string(count) + " >>";
    extra += " /Outlines " + std::to_string(root) + " 0 R";
  }
  if (WithField) {
    const int32_t field = add("<< /FT /Tx /T (" + Tag + "Field) /V (" + Tag + " value) /Rect [72 500 272 520] /Subtype /Widget /P " +
                              std::to_string(pages[0]) + " 0 R >>");
    objects[size_t(pages[0] - 1)].insert(objects[size_t(pages[0] - 1)].size() - 2, " /Annots [" + std::to_string(field) + " 0 R]");
    extra += " /AcroForm << /Fields [" + std::to_string(field) + " 0 R] >>";
  }
  objects[catalog - 1] = "<< /Type /Catalog /Pages " + std::to_string(tree) + " 0 R" + extra + " >>";
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t o : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " + std::to_string(catalog) +
         " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

}  // namespace apptest
