/*
 * Builds XML requests for the scheduling server and reads its replies. A request starts in
 * PrepareNexusRequest, gains its token and elements through the helpers, and becomes text in
 * EncodeNexusRequest. DecodeNexusReply goes the other way and throws before a caller sees a
 * half-read reply. The functions share no state: what they pass on is held by the request and
 * reply structures.
 */
#include "modules/Nexus/NexusProtocol.h"

#include <cmath>

#include "Classes/core/TimeValues.h"

namespace skarvel {

TNexusRequest PrepareNexusRequest(const std::string& iCommand, const std::string& iStation) {
  TNexusRequest result;
  result.Document = CreateXMLDoc();
  ISXMLNodePtr root = result.Document->CreateElement("mmRequest");
  result.Document->SetDocumentElement(root);
  root->SetAttribute("command", iCommand);
  root->SetAttribute("station", iStation);
  result.Contents = result.Document->CreateElement("contents");
  root->AppendChild(result.Contents);
  return result;
}

void SetNexusRequestToken(const TNexusRequest& iRequest, const std::string& iToken) {
  iRequest.Document->GetDocumentElement()->SetAttribute("authToken", iToken);
}

ISXMLNodePtr AddSongListSong(const TNexusRequest& iRequest) {
  ISXMLNodePtr list = iRequest.Document->CreateElement("songList");
  iRequest.Contents->AppendChild(list);
  ISXMLNodePtr song = iRequest.Document->CreateElement("song");
  list->AppendChild(song);
  return song;
}

// Adding 1e-7 of an hour (0.36 ms) before the floor keeps a time that rounding left just under an
// hour in that hour: 12.99999999 hours counts as 13, while 12.5 goes down to 12.
TDateTime NexusHourStart(TDateTime iSlot) { return std::floor(iSlot * 24 + 1e-7) / 24; }

std::string NexusHourText(TDateTime iSlot) {
  // Dividing by 24 can leave the value a hair under the hour, so 1e-9 of a day (about 0.09 ms) is
  // added to keep the hour before out of the text.
  return FormatDateTimeText("yyyy-mm-dd\"T\"hh\":00:00\"", NexusHourStart(iSlot) + 1e-9);
}

ISXMLNodePtr FindNexusSong(const ISXMLNodePtr& iContents, const std::string& iSongID) {
  for (const ISXMLNodePtr& song : iContents->SelectNodes("songList/song"))
    if (song->GetAttribute("songId") == iSongID) return song;
  return nullptr;
}

std::string NexusElementText(const ISXMLNodePtr& iElement) {
  try {
    return iElement->GetNodeText();
  } catch (const std::exception&) {
    return {};
  }
}

std::string EncodeNexusRequest(const TNexusRequest& iRequest) { return iRequest.Document->GetXMLUTF8(true); }

TNexusReply DecodeNexusReply(const std::string& iBody, size_t iMaxBytes) {
  // The size is checked before parsing, so an oversized body never costs the memory of a document
  // tree; a body of exactly iMaxBytes passes.
  if (iBody.size() > iMaxBytes)
    throw ENexusProtocolError("The reply of " + std::to_string(iBody.size()) + " bytes exceeds the limit of " +
                              std::to_string(iMaxBytes) + " bytes");
  TNexusReply result;
  try {
    result.Document = CreateXMLDoc();
    result.Document->SetXMLUTF8(iBody);
  } catch (const std::exception& e) {
    throw ENexusProtocolError(std::string("The reply is not XML: ") + e.what());
  }
  ISXMLNodePtr root = result.Document->GetDocumentElement();
  if (!root || root->GetNodeName() != "mmReply")
    throw ENexusProtocolError("The reply is not a reply of the server (document element \"" +
                              (root ? root->GetNodeName() : std::string()) + "\")");
  result.Status = root->GetAttribute("status");
  result.Contents = root->SelectNode("contents");
  for (const ISXMLNodePtr& error : root->SelectNodes("errors/error")) {
    std::string text;
    // An error element with markup inside still counts as an error.
    try {
      text = error->GetNodeText();
    } catch (const std::exception&) {
      // The markup itself becomes the message, so Errors has one entry for each error element.
      text = error->GetXML(false);
    }
    result.Errors.push_back(text);
  }
  return result;
}

}  // namespace skarvel
