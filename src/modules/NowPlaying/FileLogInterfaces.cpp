/*
 * Writes now-playing events to local files. The text output expands one format into a line, joins
 * it to the file's present content unless overwriting is set, and saves the result as a whole. The
 * XML output parses its template anew for an event, expands placeholders inside the document tree
 * and saves the tree. In both, the file name itself may hold placeholders and is expanded for the
 * event.
 */
#include "modules/NowPlaying/FileLogInterfaces.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "Classes/core/Exceptions.h"
#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/lists/StringsInterface.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "modules/NowPlaying/NowPlayingTools.h"

namespace skarvel {

namespace {

// Walks the tree depth first and expands attribute values and text, leaving element and attribute
// names alone. The attribute names are collected first, so setting values does not disturb the
// loop. A text element ends the descent.
void ExpandXMLElement(TBaseLogInterface& iOutput, const ISXMLNodePtr& iElement, const TInternalLoggingEvent& iEvent) {
  auto attributes = iOutput.Instance().GetFactory().CreateStrings();
  iElement->GetAttributes(*attributes);
  for (int i = 0; i < attributes->GetCount(); ++i) {
    const std::string name = attributes->GetName(i);
    iElement->SetAttribute(name, iOutput.ExpandEventVariables(iElement->GetAttribute(name), iEvent));
  }
  if (iElement->IsTextElement()) {
    iElement->SetNodeText(iOutput.ExpandEventVariables(iElement->GetNodeText(), iEvent));
    return;
  }
  auto children = iElement->GetChildNodes();
  for (int i = 0; i < children->GetCount(); ++i) ExpandXMLElement(iOutput, children->GetItem(i), iEvent);
}

}  // namespace

void TFileLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  const std::filesystem::path file =
      std::filesystem::absolute(ExpandLogFileName(*this, fFilename, iEvent));
  // With an error code the call does not throw, so a failure here does not stop the event; the
  // write below is still tried.
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  std::string line = ExpandEventVariables(fFormat, iEvent);
  // Only the new line is converted. Content already in the file is carried over byte for byte, so
  // after a change of the setting a file can hold both encodings.
  if (!fUTF8Encoding) line = UTF8ToWindows1252(line);
  line += "\r\n";
  // The file is replaced whole, so a reader never sees half a line.
  std::string content;
  if (!fOverwrite && std::filesystem::exists(file)) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw EFileError("Cannot open " + file.string());
    std::ostringstream existing;
    existing << in.rdbuf();
    content = existing.str();
  }
  content += line;
  SaveBytesToFileAtomic(file.string(), content);
}

// "StartFormat" is tried before "StopFormat", and only the latter narrows the scope: with an empty
// "StartFormat" and "StopFormat" set to "%a", the format is "%a" for stop events alone.
void TFileLogInterface::DoSetConfig(const IConfigValuesPtr& iValues) {
  TBaseFileLogInterface::DoSetConfig(iValues);
  // Older sections kept one format per event kind.
  if (!ReadField(fFormat).empty()) return;
  WriteField(fFormat, iValues->ReadString("StartFormat", ""));
  if (!ReadField(fFormat).empty()) return;
  WriteField(fFormat, iValues->ReadString("StopFormat", ""));
  if (!ReadField(fFormat).empty()) SetScope(TLoggingScopeOptions{lsoOnStop});
}

void TXMLLogInterface::DoLog(const TInternalLoggingEvent& iEvent) {
  ISXMLDocumentPtr document;
  try {
    // Parsing comes before expansion, so a title such as "A & B" is set as a node's value and is
    // not parsed as markup.
    document = CreateXMLDocFromXML(fXMLTemplate);
  } catch (const std::exception& e) {
    throw EMessage(std::string("Error parsing XML template: ") + e.what());
  }
  if (auto root = document->GetDocumentElement()) ExpandXMLElement(*this, root, iEvent);
  document->SaveToFile(ExpandLogFileName(*this, fFilename, iEvent), true);
}

std::string TXMLLogInterface::DoGetCaption() { return GetObjectClassDescription() + " (" + ReadField(fFilename) + ")"; }

}  // namespace skarvel
