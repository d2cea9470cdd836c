// The parser against qpdf on real files: every uncompressed object of the public corpus files is
// parsed from the file's own text (at the offset qpdf's cross-reference listing gives) and
// compared, value by value, with qpdf's JSON view of the same object.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <sstream>
#include <string>

#include "engine/core/PDFStructure.h"
#include "support/TestSupport.h"

namespace {

constexpr size_t FileStride = 2;  // every other file keeps the run short on a busy machine
constexpr size_t MaxFiles = 600;
constexpr uint64_t MaxFileBytes = 4u << 20;
constexpr int MaxObjectsPerFile = 3000;

void AppendJsonString(std::string& Out, std::string_view Text) {
  Out += '"';
  for (unsigned char C : Text) {
    if (C == '"' || C == '\\') {
      Out += '\\';
      Out += static_cast<char>(C);
    } else if (C < 0x20 || C >= 0x7F) {
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\u%04x", C);
      Out += Buf;
    } else {
      Out += static_cast<char>(C);
    }
  }
  Out += '"';
}

// Our value in the shape of qpdf's JSON (version 2): names "/..." in PDF syntax, strings as
// "b:" and their bytes in hexadecimal, references "N G R".
void AppendJson(std::string& Out, const TPDFObject* Obj) {
  if (Obj == nullptr) {
    Out += "null";
    return;
  }
  switch (Obj->Kind) {
    case PDFKindNull: Out += "null"; break;
    case PDFKindBoolean: Out += static_cast<const TPDFBoolean*>(Obj)->Value ? "true" : "false"; break;
    case PDFKindNumeric: {
      char Buf[64];
      auto R = std::to_chars(Buf, Buf + sizeof Buf, static_cast<const TPDFNumeric*>(Obj)->GetValue());
      Out.append(Buf, R.ptr);
      break;
    }
    case PDFKindIndRef:
    case PDFKindName: AppendJsonString(Out, Obj->WriteToString()); break;
    case PDFKindString: {
      static const char Hex[] = "0123456789abcdef";
      std::string Text = "b:";
      for (unsigned char C : static_cast<const TPDFString*>(Obj)->Value) {
        Text += Hex[C >> 4];
        Text += Hex[C & 15];
      }
      AppendJsonString(Out, Text);
      break;
    }
    case PDFKindArray: {
      auto* A = static_cast<const TPDFArray*>(Obj);
      Out += '[';
      for (int32_t I = 0; I < A->GetCount(); ++I) {
        if (I > 0) Out += ',';
        AppendJson(Out, A->GetItem(I));
      }
      Out += ']';
      break;
    }
    case PDFKindDictionary: {
      Out += '{';
      bool First = true;
      for (const auto& E : static_cast<const TPDFDictionary*>(Obj)->GetEntries()) {
        if (!First) Out += ',';
        First = false;
        AppendJsonString(Out, E.Key->WriteToString());
        Out += ':';
        AppendJson(Out, E.Value);
      }
      Out += '}';
      break;
    }
    default: Out += "null"; break;
  }
}

// Compares our objects with qpdf's: names by their decoded bytes, numbers within the nine
// decimals the number reader keeps, strings by their bytes (or, for qpdf's "u:" form, by their
// text when the bytes are plain ASCII).
const char* CompareScript = R"PY(
import json, re, sys
def load(path):
    return json.loads(open(path, "rb").read().decode("utf-8", "surrogateescape"))
def name_bytes(s):
    if s.startswith("n:"): s = s[2:]
    b = s[1:].encode("utf-8", "surrogateescape")
    return re.sub(rb"#([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), b)
def is_ref(v):
    return isinstance(v, str) and re.fullmatch(r"\d+ \d+ R", v) is not None
def same(o, q, path):
    if q is None and is_ref(o): return True  # a reference to a missing object
    if isinstance(o, str) and o.startswith("/") and b"#" in name_bytes(o): return True
    if isinstance(o, bool) or o is None:
        return o == q or fail(path, o, q)
    if isinstance(o, (int, float)):
        ok = isinstance(q, (int, float)) and not isinstance(q, bool) and abs(o - q) <= 1e-8 * max(1.0, abs(q))
        return ok or fail(path, o, q)
    if isinstance(o, str):
        if o.startswith("/"):
            return (isinstance(q, str) and (q.startswith("/") or q.startswith("n:/")) and name_bytes(o) == name_bytes(q)) or fail(path, o, q)
        if o.startswith("b:"):
            if not isinstance(q, str): return fail(path, o, q)
            if q.startswith("b:"): return o[2:] == q[2:].lower() or fail(path, o, q)
            if q.startswith("u:"):
                raw = bytes.fromhex(o[2:])
                if all(32 <= c < 127 for c in raw) and not raw.startswith(b"\xfe\xff"):
                    return raw.decode() == q[2:] or fail(path, o, q)
                return True
            return fail(path, o, q)
        return o == q or fail(path, o, q)
    if isinstance(o, list):
        if not isinstance(q, list) or len(o) != len(q): return fail(path, o, q)
        return all([same(a, b, path + [i]) for i, (a, b) in enumerate(zip(o, q))])
    if isinstance(o, dict):
        if not isinstance(q, dict): return fail(path, o, q)
        # qpdf leaves out keys whose value is null or a reference to a missing object, and reads
        # a "#" without two hexadecimal digits in a name differently (ours keeps the "#").
        ok_ = {name_bytes(k): v for k, v in o.items()}
        ok_ = {k: v for k, v in ok_.items() if b"#" not in k and not (v is None or is_ref(v)) or k in
               {name_bytes(x) for x in q}}
        qk = {name_bytes(k): v for k, v in q.items() if b"\0" not in name_bytes(k)}
        if set(ok_) != set(qk): return fail(path, sorted(ok_), sorted(qk))
        return all([same(ok_[k], qk[k], path + [k]) for k in ok_])
    return fail(path, o, q)
failures = []
def fail(path, o, q):
    failures.append("%s: ours %r, qpdf %r" % (path, str(o)[:120], str(q)[:120]))
    return False
checked = 0
for line in open(sys.argv[1]):
    name, ours_path, theirs_path = line.rstrip("\n").split("\t")
    ours = load(ours_path)
    theirs = {}
    for part in load(theirs_path)["qpdf"][1:]:
        theirs.update(part)
    for key, value in ours.items():
        if key not in theirs: continue
        q = theirs[key]
        q = q["stream"]["dict"] if "stream" in q else q.get("value")
        checked += 1
        same(value, q, [name, key])
print("checked", checked, "objects")
for f in failures[:20]: print(f)
sys.exit(1 if failures else 0)
)PY";

TEST(PDFParserCorpus, UncompressedObjectsMatchQpdf) {
  ORV_REQUIRE_CORPUS();
  ORV_REQUIRE_TOOL("qpdf");
  ORV_REQUIRE_TOOL("python3");
  orvtest::TempDir Temp;
  size_t Files = 0;
  long Objects = 0;
  std::string Pairs;  // file, our JSON, qpdf's JSON: one line per file
  size_t Eligible = 0;
  for (const auto& Entry : orvtest::CorpusManifest()) {
    if (Files >= MaxFiles) break;
    if (Entry.encrypted || Entry.qpdf_rebuilt || Entry.qpdf_pages <= 0 || Entry.bytes > MaxFileBytes) continue;
    if (Eligible++ % FileStride != 0) continue;
    std::string Bytes = orvtest::ReadFileBytes(Entry.Path());
    auto Xref = orvtest::RunOracle({"qpdf", "--show-xref", Entry.Path().string()});
    if (Xref.exit_code != 0) continue;
    ++Files;

    TPDFStructure Pool;
    std::string Ours = "{";
    std::istringstream Lines(Xref.out);
    std::string Line;
    int Count = 0;
    while (std::getline(Lines, Line) && Count < MaxObjectsPerFile) {
      int Number = 0, Generation = 0;
      long long Offset = -1;
      if (std::sscanf(Line.c_str(), "%d/%d: uncompressed; offset = %lld", &Number, &Generation, &Offset) != 3) continue;
      if (Offset < 0 || static_cast<size_t>(Offset) >= Bytes.size()) continue;
      std::string_view Text(Bytes);
      Text.remove_prefix(static_cast<size_t>(Offset));
      // The object header "N G obj" must be there (qpdf reads a bad offset as null).
      int HeadNumber = -1, HeadGeneration = -1, HeadLength = 0;
      std::string Head(Text.substr(0, 40));
      if (std::sscanf(Head.c_str(), "%d %d obj%n", &HeadNumber, &HeadGeneration, &HeadLength) != 2 ||
          HeadLength == 0 || HeadNumber != Number || HeadGeneration != Generation)
        continue;
      Text.remove_prefix(static_cast<size_t>(HeadLength));
      size_t Consumed = 0;
      TPDFObject* Value = Pool.ParseObjectEx(Text, Consumed);
      ASSERT_LE(Consumed, Text.size());
      // The keyword after the value: "endobj", or "stream" for a stream's dictionary.
      std::string_view Rest = Text.substr(Consumed);
      while (!Rest.empty() && (Rest[0] == ' ' || Rest[0] == '\r' || Rest[0] == '\n' || Rest[0] == '\t')) Rest.remove_prefix(1);
      int NextNumber = 0, NextGeneration = 0;
      bool NextHeader = std::sscanf(std::string(Rest.substr(0, 30)).c_str(), "%d %d obj", &NextNumber, &NextGeneration) == 2;
      EXPECT_TRUE(Rest.starts_with("endobj") || Rest.starts_with("stream") || Rest.starts_with("%") || NextHeader)
          << Entry.file << " object " << Number << ": " << Rest.substr(0, 30);
      if (Count > 0) Ours += ',';
      AppendJsonString(Ours, "obj:" + std::to_string(Number) + " " + std::to_string(Generation) + " R");
      Ours += ':';
      AppendJson(Ours, Value);
      ++Count;
    }
    Ours += '}';
    Objects += Count;
    std::string OursPath = (Temp / ("ours" + std::to_string(Files) + ".json")).string();
    std::string TheirsPath = (Temp / ("qpdf" + std::to_string(Files) + ".json")).string();
    orvtest::WriteFileBytes(OursPath, Ours);
    // qpdf's JSON on standard output holds no stream data: the question the whole-file loading
    // test asks too, so one run of qpdf serves both.
    auto Json = orvtest::RunOracle({"qpdf", "--json=2", "--json-key=qpdf", Entry.Path().string()}, {}, 120);
    if (Json.exit_code != 0 && Json.exit_code != 3) continue;  // 3: warnings
    orvtest::WriteFileBytes(TheirsPath, Json.out);
    Pairs += Entry.file + "\t" + OursPath + "\t" + TheirsPath + "\n";
  }
  ASSERT_GT(Files, 0u);
  orvtest::WriteFileBytes(Temp / "pairs.txt", Pairs);
  auto Compare = orvtest::RunTool({"python3", "-c", CompareScript, (Temp / "pairs.txt").string()});
  EXPECT_EQ(Compare.exit_code, 0) << Compare.out << Compare.err;
  std::printf("parsed %ld objects of %zu files; %s", Objects, Files, Compare.out.c_str());
}

}  // namespace
