/*
 * Moves a file item between its XML form and a user text frame in an MP3's ID3v2 tag. Reading
 * works on frames that are already collected and hands each parsed document to the metadata
 * handler, while writing edits the tag through TagLib inside WriteFileTagsAtomically. Reading
 * accepts the frame description in any ASCII case, whereas writing replaces only the exact
 * spelling.
 */
#include "modules/BassAudio/CustomTag.h"

#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "modules/BassAudio/MetadataHandler.h"
#include "modules/BassAudio/NativeTags.h"
#include "modules/BassAudio/NativeTagsWriter.h"

namespace skarvel {

std::string CustomTagXML(const std::string& iValue) {
  // The cut comes right after the first "?>", so "<?xml?><A/>" gives "<A/>". A declaration that is
  // never closed gives an empty string.
  if (iValue.rfind("<?", 0) != 0) return iValue;
  const size_t end = iValue.find("?>");
  return end == std::string::npos ? std::string() : iValue.substr(end + 2);
}

bool ReadCustomTagFrames(TBassMetadataHandler& iHandler, const TCollectedTags& iTags, const std::string& iFilename) {
  bool loaded = false;
  for (const TID3v2Frame& frame : iTags.ID3v2) {
    if (frame.ID != "TXXX" || UpperCaseASCII(frame.Description) != "SKARVEL") continue;
    const std::string value = frame.Texts.empty() ? std::string() : frame.Texts.front();
    // The try sits inside the loop so that one broken frame does not keep later ones from loading.
    try {
      ISXMLDocumentPtr document = CreateXMLDocFromXML(CustomTagXML(value));
      iHandler.LoadItemFromFileXML(document->GetDocumentElement(), iFilename);
      loaded = true;
    } catch (const std::exception& e) {
      iHandler.ReportProblem("Error reading the file tag of " + iFilename + ": " + e.what());
    }
  }
  return loaded;
}

void WriteCustomTagToFile(const std::string& iFilename, const std::string& iTitle, const std::string& iArtist,
                          const std::string& iXML) {
  WriteFileTagsAtomically(iFilename, [&](TagLib::File& iFile) {
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(&iFile);
    if (!mpeg) return false;
    TagLib::ID3v2::Tag* tag = mpeg->ID3v2Tag(true);
    // removeFrame deletes the frame and changes the tag's own list, so the loop walks a copy.
    const TagLib::ID3v2::FrameList frames = tag->frameList("TXXX");
    for (TagLib::ID3v2::Frame* frame : frames) {
      auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
      if (user && user->description().to8Bit(true) == CUSTOM_TAG_DESCRIPTION) tag->removeFrame(frame);
    }
    tag->setTitle(TagLib::String(iTitle, TagLib::String::UTF8));
    // Clearing TPE1 first means that an empty artist leaves no artist frame instead of the former
    // one.
    tag->removeFrames("TPE1");
    if (!iArtist.empty()) tag->setArtist(TagLib::String(iArtist, TagLib::String::UTF8));
    auto* custom = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
    custom->setDescription(TagLib::String(CUSTOM_TAG_DESCRIPTION, TagLib::String::UTF8));
    custom->setText(TagLib::String(iXML, TagLib::String::UTF8));
    // The tag owns the frame from here on and deletes it.
    tag->addFrame(custom);
    // Only the ID3v2 tag changes; other tags of the file stay as they are.
    return mpeg->save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4,
                      TagLib::File::DoNotDuplicate);
  });
}

}  // namespace skarvel
