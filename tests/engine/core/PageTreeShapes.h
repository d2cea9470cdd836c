#pragma once
// Files of N pages whose page trees have the shapes that made page look-ups cost the square of the
// pages (as bench/fixtures/make_page_trees.py writes them for the benchmark): page K shows
// "Page K" in Helvetica. Pages are objects 10, 12, 14, ... with their content stream one number
// after them; /Pages nodes come after the pages; object 1 is the catalog, 2 the root, 3 the font.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace orvtest {

enum class TTreeShape {
  Flat,      // one /Pages node holding every page
  Balanced,  // nodes of at most ten kids down to the pages
  Lying,     // balanced, the root's /Count says one page more than the tree holds
  Inner,     // balanced, the root's /Count right, every second inner node's /Count a few pages too
             // high and the next one's as many too low
  Deep,      // a chain of nodes, each holding one page and the next node (Pages levels deep)
};

inline const char* ShapeName(TTreeShape Shape) {
  switch (Shape) {
    case TTreeShape::Flat: return "flat";
    case TTreeShape::Balanced: return "balanced";
    case TTreeShape::Lying: return "lying";
    case TTreeShape::Inner: return "inner";
    case TTreeShape::Deep: return "deep";
  }
  return "?";
}

// A file of the object bodies (number -> body) with one classic cross-reference table.
inline std::string FileOfObjects(const std::map<int32_t, std::string>& Objects) {
  std::string out = "%PDF-1.4\n";
  std::map<int32_t, size_t> offsets;
  for (const auto& [number, body] : Objects) {
    offsets[number] = out.size();
    out += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }
  const int32_t size = Objects.empty() ? 1 : Objects.rbegin()->first + 1;
  const size_t xref = out.size();
  out += "xref\n0 " + std::to_string(size) + "\n0000000000 65535 f\r\n";
  for (int32_t n = 1; n < size; ++n) {
    char line[24];
    auto it = offsets.find(n);
    std::snprintf(line, sizeof line, "%010zu 00000 %c\r\n", it != offsets.end() ? it->second : size_t{0},
                  it != offsets.end() ? 'n' : 'f');
    out += line;
  }
  out += "trailer\n<< /Size " + std::to_string(size) + " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return out;
}

// Page K's content, and its page object (K from 1) under Parent.
inline std::string PageContent(int32_t K) { return "BT /F1 24 Tf 72 700 Td (Page " + std::to_string(K) + ") Tj ET"; }
inline int32_t PageObjectNumber(int32_t K) { return 8 + 2 * K; }

inline void AddPage(std::map<int32_t, std::string>& Objects, int32_t K, int32_t Parent) {
  const int32_t n = PageObjectNumber(K);
  const std::string content = PageContent(K);
  Objects[n] = "<< /Type /Page /Parent " + std::to_string(Parent) +
               " 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents " +
               std::to_string(n + 1) + " 0 R >>";
  Objects[n + 1] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
}

inline std::string PagesNode(const std::vector<int32_t>& Kids, int32_t Count, int32_t Parent) {
  std::string text = "<< /Type /Pages";
  if (Parent > 0) text += " /Parent " + std::to_string(Parent) + " 0 R";
  text += " /Kids [";
  for (int32_t k : Kids) text += std::to_string(k) + " 0 R ";
  return text + "] /Count " + std::to_string(Count) + " >>";
}

inline std::map<int32_t, std::string> BaseObjects() {
  return {{1, "<< /Type /Catalog /Pages 2 0 R >>"},
          {3, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"}};
}

inline std::string ShapedTreeFile(TTreeShape Shape, int32_t Pages) {
  std::map<int32_t, std::string> objects = BaseObjects();
  int32_t next = PageObjectNumber(Pages) + 2;
  std::map<int32_t, int32_t> parent;                                  // kid -> its node
  std::map<int32_t, std::pair<std::vector<int32_t>, int32_t>> nodes;  // node -> kids, pages held
  if (Shape == TTreeShape::Flat) {
    for (int32_t k = 1; k <= Pages; ++k) {
      nodes[2].first.push_back(PageObjectNumber(k));
      parent[PageObjectNumber(k)] = 2;
    }
    nodes[2].second = Pages;
  } else if (Shape == TTreeShape::Deep) {
    std::vector<int32_t> chain{2};
    for (int32_t level = 1; level < Pages; ++level) chain.push_back(next++);
    for (int32_t level = 0; level < Pages; ++level) {
      auto& node = nodes[chain[level]];
      node.first.push_back(PageObjectNumber(level + 1));
      parent[PageObjectNumber(level + 1)] = chain[level];
      if (level + 1 < Pages) {
        node.first.push_back(chain[level + 1]);
        parent[chain[level + 1]] = chain[level];
      }
      node.second = Pages - level;
    }
  } else {
    std::vector<std::pair<int32_t, int32_t>> level;  // (number, pages held)
    for (int32_t k = 1; k <= Pages; ++k) level.emplace_back(PageObjectNumber(k), 1);
    while (level.size() > 10) {
      std::vector<std::pair<int32_t, int32_t>> grouped;
      for (size_t i = 0; i < level.size(); i += 10) {
        const int32_t n = next++;
        int32_t held = 0;
        for (size_t j = i; j < std::min(level.size(), i + 10); ++j) {
          nodes[n].first.push_back(level[j].first);
          parent[level[j].first] = n;
          held += level[j].second;
        }
        nodes[n].second = held;
        grouped.emplace_back(n, held);
      }
      level = std::move(grouped);
    }
    for (const auto& [kid, held] : level) {
      nodes[2].first.push_back(kid);
      parent[kid] = 2;
      nodes[2].second += held;
    }
  }
  std::map<int32_t, int32_t> counts;
  for (const auto& [n, node] : nodes) counts[n] = node.second;
  if (Shape == TTreeShape::Lying) counts[2] += 1;
  if (Shape == TTreeShape::Inner) {
    std::vector<int32_t> inner;
    for (const auto& [n, node] : nodes)
      if (n != 2 && node.second > 1) inner.push_back(n);
    for (size_t i = 0; i + 1 < inner.size(); i += 2) {
      const int32_t lie = std::min(counts[inner[i + 1]] - 1, 3);
      counts[inner[i]] += lie;
      counts[inner[i + 1]] -= lie;
    }
  }
  for (const auto& [n, node] : nodes) objects[n] = PagesNode(node.first, counts[n], n == 2 ? 0 : parent[n]);
  for (int32_t k = 1; k <= Pages; ++k) AddPage(objects, k, parent[PageObjectNumber(k)]);
  return FileOfObjects(objects);
}

// Ten pages under a root whose /Count (10) is right, in two nodes whose counts lie: node A
// (object 4) says 7 but holds pages 1-3, node B (object 5) says 3 but holds pages 4-10: a descent
// by /Count takes the first page of B (page 4) for page 8. With Honest, the nodes say 3 and 7.
inline std::string LyingNodesFile(bool Honest = false) {
  std::map<int32_t, std::string> objects = BaseObjects();
  std::vector<int32_t> a, b;
  for (int32_t k = 1; k <= 10; ++k) {
    AddPage(objects, k, k <= 3 ? 4 : 5);
    (k <= 3 ? a : b).push_back(PageObjectNumber(k));
  }
  objects[2] = PagesNode({4, 5}, 10, 0);
  objects[4] = PagesNode(a, Honest ? 3 : 7, 2);
  objects[5] = PagesNode(b, Honest ? 7 : 3, 2);
  return FileOfObjects(objects);
}

// Pages pages under a chain of Levels /Pages nodes (each the only kid of the one above, the last
// holding every page); the pages have no /Resources, /MediaBox or /Rotate of their own: they
// inherit the root's (the font, 300 x 400 points, 90 degrees). Every lookup of an inherited
// attribute climbs the whole chain unless what the climb found is remembered.
inline std::string InheritedChainFile(int32_t Levels, int32_t Pages) {
  std::map<int32_t, std::string> objects = BaseObjects();
  std::vector<int32_t> chain{2};
  for (int32_t level = 1; level < Levels; ++level) chain.push_back(PageObjectNumber(Pages) + 1 + level);
  std::vector<int32_t> pages;
  for (int32_t k = 1; k <= Pages; ++k) {
    const int32_t n = PageObjectNumber(k);
    const std::string content = PageContent(k);
    objects[n] = "<< /Type /Page /Parent " + std::to_string(chain.back()) + " 0 R /Contents " + std::to_string(n + 1) + " 0 R >>";
    objects[n + 1] = "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
    pages.push_back(n);
  }
  for (size_t level = 0; level < chain.size(); ++level) {
    std::string node = PagesNode(level + 1 < chain.size() ? std::vector<int32_t>{chain[level + 1]} : pages, Pages,
                                 level == 0 ? 0 : chain[level - 1]);
    if (level == 0)
      node.insert(node.size() - 2, " /Resources << /Font << /F1 3 0 R >> >> /MediaBox [0 0 300 400] /Rotate 90");
    objects[chain[level]] = node;
  }
  return FileOfObjects(objects);
}

}  // namespace orvtest
