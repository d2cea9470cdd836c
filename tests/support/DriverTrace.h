#pragma once
// What the dynamic loader maps while the built driver counts the pages of a document: for tests
// that a library is loaded on first use, not at start-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "support/TestSupport.h"

namespace orvtest {

// `pdfdriver pages` on a document without pages, under the loader's trace (LD_DEBUG=files); the
// count and the presence of the trace are checked. The trace, or nullopt when the driver is not
// built.
inline std::optional<std::string> LoaderTraceOfCountingPages() {
  const std::string driver = std::string(ORV_BINARY_DIR) + "/tools/pdfdriver";
  if (access(driver.c_str(), X_OK) != 0) return std::nullopt;
  TempDir dir;
  std::string file = "%PDF-1.4\n";
  const size_t first = file.size();
  file += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
  const size_t second = file.size();
  file += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
  const size_t xref = file.size();
  char table[160];
  std::snprintf(table, sizeof table, "xref\n0 3\n0000000000 65535 f\r\n%010zu 00000 n\r\n%010zu 00000 n\r\n", first,
                second);
  file += table;
  file += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  WriteFileBytes(dir / "a.pdf", file);
  const ToolResult run = RunTool({"env", "LD_DEBUG=files", driver, "pages", (dir / "a.pdf").string()});
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(run.out, "0\n");
  EXPECT_NE(run.err.find("file="), std::string::npos) << "no loader trace";
  return run.err;
}

}  // namespace orvtest
