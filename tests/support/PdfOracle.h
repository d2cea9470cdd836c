#pragma once
// Small PDF fixtures written by hand and what qpdf reads back from a file, for the tests of the
// program's commands and dialogs (header-only; Qt's JSON reader).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace orvtest {

// A file of the given object bodies, numbered from 1 (object 1 is the catalog), with a classic
// cross-reference table.
inline std::string MakePdfFile(const std::vector<std::string>& Bodies, const std::string& TrailerExtra = {}) {
  std::string File = "%PDF-1.4\n";
  std::vector<size_t> Offsets;
  for (size_t I = 0; I < Bodies.size(); ++I) {
    Offsets.push_back(File.size());
    File += std::to_string(I + 1) + " 0 obj\n" + Bodies[I] + "\nendobj\n";
  }
  const size_t Xref = File.size();
  File += "xref\n0 " + std::to_string(Bodies.size() + 1) + "\n0000000000 65535 f\r\n";
  for (size_t Offset : Offsets) {
    char Line[24];
    std::snprintf(Line, sizeof Line, "%010zu 00000 n\r\n", Offset);
    File += Line;
  }
  File += "trailer\n<< /Size " + std::to_string(Bodies.size() + 1) + " /Root 1 0 R " + TrailerExtra +
          ">>\nstartxref\n" + std::to_string(Xref) + "\n%%EOF\n";
  return File;
}

// A file of Pages pages of 612 x 792 points with the catalog entries CatalogExtra.
inline std::string MakePagesPdf(int Pages, const std::string& CatalogExtra = {}, const std::string& TrailerExtra = {}) {
  std::vector<std::string> Bodies;
  std::string Kids;
  for (int I = 0; I < Pages; ++I) Kids += std::to_string(3 + I) + " 0 R ";
  Bodies.push_back("<< /Type /Catalog /Pages 2 0 R " + CatalogExtra + " >>");
  Bodies.push_back("<< /Type /Pages /Kids [" + Kids + "] /Count " + std::to_string(Pages) + " >>");
  for (int I = 0; I < Pages; ++I) Bodies.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>");
  return MakePdfFile(Bodies, TrailerExtra);
}

// The objects of a file as qpdf shows them (qpdf --json=2; "obj:N G R" -> value, "trailer" ->
// value); an empty object when qpdf fails. Password opens an encrypted file.
inline QJsonObject QpdfObjects(const std::filesystem::path& File, const std::string& Password = {}) {
  std::vector<std::string> Argv = {"qpdf", "--json=2", "--json-key=qpdf", "--decode-level=none"};
  if (!Password.empty()) Argv.push_back("--password=" + Password);
  Argv.push_back(File.string());
  const ToolResult R = RunTool(Argv, {}, 60);
  if (R.exit_code != 0 && R.exit_code != 3) return {};
  const QJsonObject Top = QJsonDocument::fromJson(QByteArray::fromStdString(R.out)).object();
  const QJsonArray Parts = Top.value(QStringLiteral("qpdf")).toArray();
  if (Parts.size() < 2) return {};
  QJsonObject Objects;
  const QJsonObject Raw = Parts.at(1).toObject();
  for (auto It = Raw.begin(); It != Raw.end(); ++It) {
    QString Key = It.key();
    if (Key.startsWith(QStringLiteral("obj:"))) Key = Key.mid(4);
    Objects.insert(Key, It.value().toObject().value(QStringLiteral("value")));
  }
  return Objects;
}

// The value of a dictionary entry of Objects, following one reference ("N G R").
inline QJsonValue QpdfResolve(const QJsonObject& Objects, const QJsonValue& Value) {
  if (Value.isString() && Value.toString().endsWith(QStringLiteral(" R")) && Objects.contains(Value.toString()))
    return Objects.value(Value.toString());
  return Value;
}

// The catalog and the information dictionary of a file (empty objects when absent).
inline QJsonObject QpdfRoot(const QJsonObject& Objects) {
  const QJsonObject Trailer = Objects.value(QStringLiteral("trailer")).toObject();
  return QpdfResolve(Objects, Trailer.value(QStringLiteral("/Root"))).toObject();
}
inline QJsonObject QpdfInfo(const QJsonObject& Objects) {
  const QJsonObject Trailer = Objects.value(QStringLiteral("trailer")).toObject();
  return QpdfResolve(Objects, Trailer.value(QStringLiteral("/Info"))).toObject();
}

}  // namespace orvtest
