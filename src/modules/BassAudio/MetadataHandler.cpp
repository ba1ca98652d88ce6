/*
 * Reads metadata out of audio files for a playlist item and writes the item's data back as a
 * sidecar file or a custom tag. The first reader that needs the file has it opened once; duration
 * and tags are cached, and later readers answer from that cache. The free functions collect tags
 * from TagLib or from raw bytes into one shared structure, which native tag reading, album art and
 * tag lookup then use. The set of wanted parts and markers passes through the readers by
 * reference, so a reader can strike out what it has supplied. An item must be set before use, and
 * once only.
 */
#include "modules/BassAudio/MetadataHandler.h"

#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/aifffile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>
#include <taglib/tpropertymap.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cstring>

#include "Classes/interfaces/FactoryInterface.h"
#include "Classes/interfaces/InstanceServices.h"
#include "Classes/interfaces/SystemLogInterface.h"
#include "Classes/text/PathTools.h"
#include "Classes/text/SimpleXMLInterface.h"
#include "Classes/text/Tools.h"
#include "Instance/core/Modules.h"
#include "Playlist/Actions.h"
#include "Playlist/ActionsCueDataItem.h"
#include "Playlist/FileDataStream.h"
#include "Playlist/FileItemCreation.h"
#include "Playlist/FileNames.h"
#include "Playlist/PlaylistItem.h"
#include "Playlist/PlaylistItemLoadReport.h"
#include "modules/BassAudio/BassTypes.h"
#include "modules/BassAudio/CustomTag.h"
#include "modules/BassAudio/ImportStream.h"
#include "modules/BassAudio/MetadataTarget.h"
#include "modules/BassAudio/SMDSidecar.h"

namespace skarvel {

namespace {

// Bytes of the stream at an absolute offset; fewer at the end.
std::string ReadTagBytesAt(IStream& iStream, int64_t iOffset, int iCount) {
  // The size is clamped because a negative count cast to size_t would ask for an enormous buffer.
  // A negative offset yields an empty string, which callers rely on when they compute a position
  // back from the end of a short file.
  std::string bytes(static_cast<size_t>(std::max(0, iCount)), '\0');
  if (iOffset < 0) return "";
  // Seek and the reads that follow form one unit under the lock, since another user of the stream
  // could otherwise move its position in between. Both the normal and the throwing path must
  // unlock.
  iStream.Lock();
  int done = 0;
  try {
    iStream.Seek(iOffset, soBeginning);
    // A read may deliver less than was asked, so it is repeated until the count is reached or
    // nothing more comes. The buffer is cut to the bytes really read afterwards, so callers must
    // check the size before trusting an offset.
    while (done < iCount) {
      const int got = iStream.Read(bytes.data() + done, iCount - done);
      if (got <= 0) break;
      done += got;
    }
  } catch (...) {
    iStream.Unlock();
    throw;
  }
  iStream.Unlock();
  bytes.resize(static_cast<size_t>(done));
  return bytes;
}

// TagLib reads the item's file data through this, read-only; the name is
// the item's file name, by whose extension TagLib picks the container.
class TFileDataTagStream : public TagLib::IOStream {
public:
  // The stream is held by reference and has to outlive this object. The name is kept as a copy
  // because name() hands out a pointer into it.
  TFileDataTagStream(IStream& iStream, std::string iName) : fStream(iStream), fName(std::move(iName)) {}
  TagLib::FileName name() const override { return fName.c_str(); }
  TagLib::ByteVector readBlock(unsigned long iLength) override {
    const int64_t size = fStream.GetSize();
    // The request is limited to what is left in the file, because the buffer is allocated before
    // reading. At 1000 bytes with position 990, a request for 1024 reads 10; a position at or past
    // the end gives an empty block.
    const int64_t left = fPosition >= size ? 0 : size - fPosition;
    const std::string bytes = ReadTagBytesAt(fStream, fPosition, static_cast<int>(std::min<int64_t>(iLength, left)));
    fPosition += static_cast<int64_t>(bytes.size());
    return TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size()));
  }
  // The writing methods do nothing, in keeping with readOnly(), so tag parsing cannot change the
  // item's file.
  void writeBlock(const TagLib::ByteVector&) override {}
  void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
  void removeBlock(unsigned long, unsigned long) override {}
  bool readOnly() const override { return true; }
  bool isOpen() const override { return true; }
  void seek(long iOffset, Position iFrom) override {
    if (iFrom == Beginning) fPosition = iOffset;
    if (iFrom == Current) fPosition += iOffset;
    if (iFrom == End) fPosition = fStream.GetSize() + iOffset;
    // A seek before the start lands on 0. A seek past the end is kept as it is, and readBlock then
    // returns nothing.
    if (fPosition < 0) fPosition = 0;
  }
  long tell() const override { return static_cast<long>(fPosition); }
  long length() override { return static_cast<long>(fStream.GetSize()); }
  void truncate(long) override {}

private:
  IStream& fStream;
  std::string fName;
  int64_t fPosition = 0;
};

// The argument true asks TagLib for UTF-8, the encoding that the collected texts are kept in.
std::string TagText(const TagLib::String& iText) { return iText.to8Bit(true); }

// Little-endian value at a byte offset, or 0 when the four bytes are not all there, so truncated
// data cannot cause a read past the string. The bytes 01 02 00 00 give 1 + 2 * 256 = 513. The top
// byte is widened to unsigned first, as shifting it by 24 as an int could overflow.
uint32_t TagLE32(const std::string& iBytes, size_t iAt) {
  if (iBytes.size() < iAt + 4) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(iBytes.data() + iAt);
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
uint16_t TagLE16(const std::string& iBytes, size_t iAt) {
  if (iBytes.size() < iAt + 2) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(iBytes.data() + iAt);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

// A fixed-width text field up to its first NUL, from the system code page.
std::string TagFixedText(const std::string& iBytes, size_t iAt, size_t iWidth) {
  // substr throws for a start beyond the end, so a field that lies outside a short block is
  // returned as empty text instead. A field cut off by the end of the block gives what is there.
  if (iBytes.size() < iAt) return "";
  std::string text = iBytes.substr(iAt, iWidth);
  text.resize(strnlen(text.data(), text.size()));
  return Trim(Windows1252ToUTF8(text));
}

// Follows a chain of offsets through the file: the head points to a block, the block to a table,
// and the table to the records. The marker text, the version text and the lowest bit of the word
// at 52 must match before an offset is followed.
void CollectDigas(IStream& iStream, double iDuration, TCollectedTags& ioTags) {
  const std::string head = ReadTagBytesAt(iStream, 0, 84);
  if (head.size() < 84 || head.compare(0, 8, "MusiFile") != 0) return;
  std::string version = head.substr(36, 16);
  version.resize(strnlen(version.data(), version.size()));
  if (version != "Digas Ver  1.00" || !(TagLE16(head, 52) & 1)) return;
  const std::string block = ReadTagBytesAt(iStream, TagLE32(head, 54), 66);
  if (block.size() < 66 || TagLE16(block, 0) != 0) return;
  int64_t at = TagLE32(block, 58);
  const uint16_t skipped = TagLE16(ReadTagBytesAt(iStream, at, 2), 0);
  // The table starts with a count of 16-bit entries to step over, followed by parts of fixed size.
  // With a count of 3 the step is 2 + 6 + 520 + 2 + 4 + 2 = 536 bytes, which lands on the record
  // count.
  at += 2 + 2 * int64_t{skipped} + 2 * 260 + 2 + 4 + 2;
  const uint16_t count = TagLE16(ReadTagBytesAt(iStream, at, 2), 0);
  const std::string records = ReadTagBytesAt(iStream, at + 2, 44 * count);
  // A truncated record table is dropped whole rather than taken in part. Records are 44 bytes
  // long, and the value at byte 0 and the 16-bit value at byte 6 are kept.
  if (records.size() < size_t{44} * count) return;
  for (uint16_t i = 0; i < count; ++i) ioTags.Digas.push_back({TagLE32(records, 44u * i), TagLE16(records, 44u * i + 6)});
  const uint32_t frames = TagLE32(head, 24);
  // The length of one frame is the decoded duration divided by the frame count of the head, so the
  // duration has to be known before this runs. A frame count of 0 gives 0 instead of a division by
  // zero.
  ioTags.DigasFrameLength = frames ? iDuration / frames : 0;
  ioTags.Types.Include(tdtDigas);
}

// Both trailer forms share these five fields at the same offsets. They are converted to signed
// values, so a stored FFFFFFFF becomes -1. The caller checks the length first, because missing
// bytes would read as 0.
TRadiohostHead RadiohostHeadOf(const std::string& iBytes) {
  TRadiohostHead head;
  head.CutStart = static_cast<int32_t>(TagLE32(iBytes, 4));
  head.CutEnd = static_cast<int32_t>(TagLE32(iBytes, 8));
  head.FadeIn = static_cast<int32_t>(TagLE32(iBytes, 12));
  head.FadeOut = static_cast<int32_t>(TagLE32(iBytes, 16));
  head.Overlap = static_cast<int32_t>(TagLE32(iBytes, 20));
  return head;
}

// Looks for a trailer at the very end of the file. The closing mark fills the last 8 bytes, and
// both forms end where it begins: 83 - 75 = 8 and 126 - 118 = 8. The short form is tried first and
// ends the search when it matches.
void CollectRadiohost(IStream& iStream, TCollectedTags& ioTags) {
  const int64_t size = iStream.GetSize();
  const std::string mark = ReadTagBytesAt(iStream, size - 8, 8);
  if (mark.size() < 4 || mark.compare(1, 3, "TCH") != 0) return;
  const std::string shortForm = ReadTagBytesAt(iStream, size - 83, 75);
  if (shortForm.size() >= 44 && shortForm.compare(0, 4, "HEAD") == 0) {
    ioTags.RadiohostHead = RadiohostHeadOf(shortForm);
    ioTags.Types.Include(tdtRadiohost);
    return;
  }
  const std::string longForm = ReadTagBytesAt(iStream, size - 126, 118);
  // The intro field occupies bytes 107 to 114, hence the least length of 115.
  if (longForm.size() < 115 || longForm.compare(0, 4, "HEAD") != 0) return;
  ioTags.RadiohostHead = RadiohostHeadOf(longForm);
  ioTags.Types.Include(tdtRadiohost);
  int32_t intro = 0;
  if (!TryStrToInt32(Trim(longForm.substr(107, 8)), intro)) intro = 0;
  // The stored number counts from 1 in steps of 0.05, so 21 gives 1.0. Text that is no number is
  // taken as 0, and the negative result is raised to 0.
  ioTags.RadiohostIntro = std::max(0.0, (intro - 1) * 0.05);
}

// The broadcast-wave and DISP chunks, which TagLib does not read.
void CollectRiffChunks(IStream& iStream, TCollectedTags& ioTags) {
  const std::string head = ReadTagBytesAt(iStream, 0, 12);
  // Only the form type at byte 8 is tested, not the four characters at the start.
  if (head.size() < 12 || head.compare(8, 4, "WAVE") != 0) return;
  const int64_t size = iStream.GetSize();
  for (int64_t at = 12; at + 8 <= size;) {
    const std::string chunk = ReadTagBytesAt(iStream, at, 8);
    if (chunk.size() < 8) break;
    const std::string id = chunk.substr(0, 4);
    const uint32_t length = TagLE32(chunk, 4);
    if (id == "bext") {
      // The two fields used end at byte 288, so a long chunk need not be read whole. In a chunk
      // shorter than 256 bytes the originator comes out empty.
      const std::string bext = ReadTagBytesAt(iStream, at + 8, static_cast<int>(std::min<uint32_t>(length, 412)));
      ioTags.BextDescription = TagFixedText(bext, 0, 256);
      ioTags.BextOriginator = TagFixedText(bext, 256, 32);
      ioTags.Types.Include(tdtBEXT);
    } else if (id == "DISP" && length > 4 && length < (1u << 20)) {
      const std::string disp = ReadTagBytesAt(iStream, at + 8, static_cast<int>(length));
      if (TagLE32(disp, 0) == 1) {
        ioTags.RiffDisp = TagFixedText(disp, 4, disp.size() - 4);
        if (!ioTags.RiffDisp.empty()) ioTags.Types.Include(tdtRiffDisp);
      }
    }
    at += 8 + length + (length & 1);
  }
}

void CollectAPE(TagLib::APE::Tag* iTag, TCollectedTags& ioTags) {
  if (!iTag) return;
  for (const auto& [key, item] : iTag->itemListMap())
    ioTags.Lines.emplace_back(TagText(key), TagText(item.toString()));
  ioTags.Types.Include(tdtAPE);
}

// Fields may repeat, so each value becomes a line of its own under the same key.
void CollectXiph(TagLib::Ogg::XiphComment* iTag, TCollectedTags& ioTags) {
  if (!iTag) return;
  for (const auto& [key, values] : iTag->fieldListMap())
    for (const TagLib::String& value : values) ioTags.Lines.emplace_back(TagText(key), TagText(value));
  ioTags.Types.Include(tdtOgg);
}

// Turns TagLib's frames into plain records that stay valid after the TagLib file is gone. The
// order of the casts matters: the user text and user URL frames derive from the plain text and URL
// frames, and would be caught by those branches if tested later.
void CollectID3v2(TagLib::ID3v2::Tag* iTag, TCollectedTags& ioTags) {
  if (!iTag) return;
  using namespace TagLib::ID3v2;
  for (Frame* frame : iTag->frameList()) {
    TID3v2Frame f;
    f.ID = std::string(frame->frameID().data(), frame->frameID().size());
    if (auto* user = dynamic_cast<UserTextIdentificationFrame*>(frame)) {
      f.Kind = fkText;
      f.ClassName = "UserTextIdentificationFrame";
      f.Description = TagText(user->description());
      TagLib::StringList fields = user->fieldList();
      // TagLib keeps the description as the first entry of a user text frame's field list, so the
      // values start at index 1.
      for (unsigned i = 1; i < fields.size(); ++i) f.Texts.push_back(TagText(fields[i]));
    } else if (auto* text = dynamic_cast<TextIdentificationFrame*>(frame)) {
      // These two frames hold alternating roles and names, so they are marked as lists rather than
      // as plain text.
      f.Kind = f.ID == "TIPL" || f.ID == "TMCL" ? fkList : fkText;
      f.ClassName = "TextIdentificationFrame";
      for (const TagLib::String& field : text->fieldList()) f.Texts.push_back(TagText(field));
    } else if (auto* comment = dynamic_cast<CommentsFrame*>(frame)) {
      f.Kind = fkContent;
      f.ClassName = "CommentsFrame";
      f.Description = TagText(comment->description());
      f.Texts.push_back(TagText(comment->text()));
    } else if (auto* lyrics = dynamic_cast<UnsynchronizedLyricsFrame*>(frame)) {
      f.Kind = fkContent;
      f.ClassName = "UnsynchronizedLyricsFrame";
      f.Description = TagText(lyrics->description());
      f.Texts.push_back(TagText(lyrics->text()));
    } else if (auto* userURL = dynamic_cast<UserUrlLinkFrame*>(frame)) {
      f.Kind = fkUserURL;
      f.ClassName = "UserUrlLinkFrame";
      f.Description = TagText(userURL->description());
      f.Texts.push_back(TagText(userURL->url()));
    } else if (auto* url = dynamic_cast<UrlLinkFrame*>(frame)) {
      f.Kind = fkURL;
      f.ClassName = "UrlLinkFrame";
      f.Texts.push_back(TagText(url->url()));
    } else if (auto* popularity = dynamic_cast<PopularimeterFrame*>(frame)) {
      f.ClassName = "PopularimeterFrame";
      f.Number = static_cast<uint32_t>(popularity->rating());
    } else if (auto* picture = dynamic_cast<AttachedPictureFrame*>(frame)) {
      f.Kind = fkPicture;
      f.ClassName = "AttachedPictureFrame";
      f.PictureType = static_cast<int>(picture->type());
      f.MimeType = TagText(picture->mimeType());
      const TagLib::ByteVector data = picture->picture();
      f.Picture.assign(data.begin(), data.end());
    } else {
      // Frames of other types are still recorded by ID and class name, without content.
      f.ClassName = "Frame";
    }
    ioTags.ID3v2.push_back(std::move(f));
  }
  ioTags.Types.Include(tdtID3v2);
}

// MP4 items under the names other tag kinds give them.
std::string MP4LineName(const std::string& iProperty) {
  static const std::pair<const char*, const char*> names[] = {
      {"TITLE", "Title"},     {"ARTIST", "Artist"},       {"ALBUM", "Album"}, {"DISCNUMBER", "Disc"},
      {"TRACKNUMBER", "Track"}, {"COMMENT", "Comment"}, {"GENRE", "Genre"}, {"COPYRIGHT", "Copyright"},
      {"BPM", "Tempo"},       {"DATE", "Date"}};
  for (const auto& [property, name] : names)
    if (iProperty == property) return name;
  return iProperty;
}

void CollectMP4(TagLib::MP4::File& iFile, TCollectedTags& ioTags) {
  TagLib::MP4::Tag* tag = iFile.tag();
  if (!tag) return;
  // The property map supplies the known items under uniform names. The raw item map is then needed
  // only for free-form items outside that map and for the cover.
  for (const auto& [key, values] : tag->properties())
    for (const TagLib::String& value : values) ioTags.Lines.emplace_back(MP4LineName(TagText(key)), TagText(value));
  const TagLib::MP4::ItemMap items = tag->itemMap();
  // Free-form items ("----:mean:name", ReplayGain among them) under their name.
  const TagLib::PropertyMap known = tag->properties();
  for (const auto& [key, item] : items) {
    const std::string name = TagText(key);
    if (name.rfind("----:", 0) != 0) continue;
    // The field name follows the last colon, so "----:mean:MOOD" gives MOOD. A name that the
    // property map already has is skipped, as its values would otherwise be listed twice.
    const std::string field = name.substr(name.rfind(':') + 1);
    if (known.contains(TagLib::String(field, TagLib::String::UTF8))) continue;
    for (const TagLib::String& value : item.toStringList()) ioTags.Lines.emplace_back(field, TagText(value));
  }
  if (auto covers = items.find("covr"); covers != items.end()) {
    const TagLib::MP4::CoverArtList list = covers->second.toCoverArtList();
    if (!list.isEmpty()) {
      const TagLib::MP4::CoverArt& cover = list.front();
      // The first cover is used, and a format other than PNG is labelled as JPEG.
      ioTags.PictureMimeType = cover.format() == TagLib::MP4::CoverArt::PNG ? "image/png" : "image/jpeg";
      const TagLib::ByteVector data = cover.data();
      ioTags.Picture.assign(data.begin(), data.end());
    }
  }
  ioTags.Types.Include(tdtMP4);
}

void CollectASF(TagLib::ASF::File& iFile, TCollectedTags& ioTags) {
  TagLib::ASF::Tag* tag = iFile.tag();
  if (!tag) return;
  // TagLib keeps title and artist apart from the attribute list, so they are added by hand. Both
  // lines are written even when their text is empty.
  ioTags.Lines.emplace_back("Title", TagText(tag->title()));
  ioTags.Lines.emplace_back("Author", TagText(tag->artist()));
  // Binary attributes are left out, because these lines carry text.
  for (const auto& [key, attributes] : tag->attributeListMap())
    for (const TagLib::ASF::Attribute& attribute : attributes)
      if (attribute.type() != TagLib::ASF::Attribute::BytesType)
        ioTags.Lines.emplace_back(TagText(key), TagText(attribute.toString()));
  ioTags.Types.Include(tdtWMA);
}

// Finds the container from the concrete TagLib class and collects the tag kinds that belong to it.
// An MPEG file may carry ID3v1, ID3v2 and APE tags together, and those present are kept side by
// side; choosing between them is left to the readers. A file of another class leaves the container
// at its initial value.
void CollectNativeTags(TagLib::File* iFile, TCollectedTags& ioTags) {
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(iFile)) {
    ioTags.Container = acMPEG;
    if (mpeg->hasID3v1Tag()) {
      TagLib::ID3v1::Tag* v1 = mpeg->ID3v1Tag();
      ioTags.ID3v1.Title = Trim(TagText(v1->title()));
      ioTags.ID3v1.Artist = Trim(TagText(v1->artist()));
      ioTags.ID3v1.Album = Trim(TagText(v1->album()));
      ioTags.ID3v1.Comment = Trim(TagText(v1->comment()));
      // TagLib reports a missing year as 0, which is stored as empty text so that it does not
      // appear as a year.
      ioTags.ID3v1.Year = v1->year() ? std::to_string(v1->year()) : "";
      ioTags.Types.Include(tdtID3v1);
    }
    if (mpeg->hasID3v2Tag()) CollectID3v2(mpeg->ID3v2Tag(), ioTags);
    if (mpeg->hasAPETag()) CollectAPE(mpeg->APETag(), ioTags);
  } else if (auto* aiff = dynamic_cast<TagLib::RIFF::AIFF::File*>(iFile)) {
    ioTags.Container = acAIFF;
    if (aiff->hasID3v2Tag()) CollectID3v2(aiff->tag(), ioTags);
  } else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(iFile)) {
    ioTags.Container = acWAV;
    if (wav->hasInfoTag()) {
      for (const auto& [key, value] : wav->InfoTag()->fieldListMap())
        ioTags.Lines.emplace_back(std::string(key.data(), key.size()), TagText(value));
      ioTags.Types.Include(tdtRiffInfo);
    }
  } else if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(iFile)) {
    ioTags.Container = acOggVorbis;
    CollectXiph(vorbis->tag(), ioTags);
  } else if (auto* opus = dynamic_cast<TagLib::Ogg::Opus::File*>(iFile)) {
    // Opus shares the container value of Ogg Vorbis, as both carry Xiph comments. WavPack below
    // likewise shares that of APE.
    ioTags.Container = acOggVorbis;
    CollectXiph(opus->tag(), ioTags);
  } else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(iFile)) {
    ioTags.Container = acFLAC;
    if (flac->hasXiphComment()) CollectXiph(flac->xiphComment(), ioTags);
    const TagLib::List<TagLib::FLAC::Picture*> pictures = flac->pictureList();
    if (!pictures.isEmpty()) {
      ioTags.PictureMimeType = TagText(pictures.front()->mimeType());
      const TagLib::ByteVector data = pictures.front()->data();
      ioTags.Picture.assign(data.begin(), data.end());
    }
  } else if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(iFile)) {
    ioTags.Container = acMP4;
    CollectMP4(*mp4, ioTags);
  } else if (auto* asf = dynamic_cast<TagLib::ASF::File*>(iFile)) {
    ioTags.Container = acWMA;
    CollectASF(*asf, ioTags);
  } else if (auto* wavpack = dynamic_cast<TagLib::WavPack::File*>(iFile)) {
    ioTags.Container = acAPE;
    if (wavpack->hasAPETag()) CollectAPE(wavpack->APETag(), ioTags);
  } else if (auto* ape = dynamic_cast<TagLib::APE::File*>(iFile)) {
    ioTags.Container = acAPE;
    if (ape->hasAPETag()) CollectAPE(ape->APETag(), ioTags);
  }
}

void RemoveCommandActionsFrom(const IActionListPtr& iList, std::vector<std::string>& ioRemoved) {
  if (!iList) return;
  // Walking backwards keeps the remaining indices valid after a deletion. Inserting captions at
  // the front undoes the reversal, so a list holding A and B reports A, B; captions from a list
  // processed later go ahead of those already found. A nested list is searched too, but its own
  // action stays even if it ends up empty.
  for (int i = iList->GetCount() - 1; i >= 0; --i) {
    IActionPtr action = iList->GetItem(i);
    if (std::dynamic_pointer_cast<ICommandAction>(action)) {
      ioRemoved.insert(ioRemoved.begin(), action->GetCaption());
      iList->Delete(i);
    } else if (auto nested = std::dynamic_pointer_cast<TActionListAction>(action)) {
      RemoveCommandActionsFrom(nested->GetActions(), ioRemoved);
    }
  }
}

}  // namespace

// Covers the places searched for actions here: the start list, the stop list and the action
// markers in the cue data, which may be absent. The returned captions let the caller name what was
// taken out.
std::vector<std::string> RemoveCommandActions(IPlaylistItem& iItem) {
  std::vector<std::string> removed;
  RemoveCommandActionsFrom(iItem.GetStartActions(), removed);
  RemoveCommandActionsFrom(iItem.GetStopActions(), removed);
  if (ICueDataPtr cueData = iItem.GetCueData())
    for (int i = 0; i < cueData->GetCount(); ++i)
      if (auto marker = std::dynamic_pointer_cast<IActionsCueDataItem>(cueData->GetItem(i)))
        RemoveCommandActionsFrom(marker->GetActions(), removed);
  return removed;
}

TBassMetadataHandler::TBassMetadataHandler(IInstanceData& iInstance) : TUpdateObject(iInstance) {}

// A stream kept for a cue search that did not come is freed with the handler.
TBassMetadataHandler::~TBassMetadataHandler() = default;

void TBassMetadataHandler::SetItem(const IFilePlaylistItemPtr& iItem) {
  TUpdateScope update(*this);
  // The cached tags, duration and state belong to one file, so a second item would be answered
  // with the data of the first.
  if (fItem || fState != hsUninitialized) AssertionFailure(__FILE__, __LINE__, "A metadata handler serves one item");
  fItem = iItem;
  update.End();
}

IFilePlaylistItemPtr TBassMetadataHandler::RequireItem() {
  if (!fItem) AssertionFailure(__FILE__, __LINE__, "The metadata handler has no item");
  return fItem;
}

// The problem is recorded in any case; an active quiet scope suppresses just the log entry.
void TBassMetadataHandler::ReportProblem(const std::string& iText) {
  fProblems.push_back(iText);
  if (TQuietFileProblemsScope::Active()) return;
  if (ISystemLogPtr log = Instance().GetSystemLog()) log->Log(lcWarning, iText);
}

// Does its work on the first call and returns at once afterwards, whether that call succeeded or
// failed. Readers therefore call it freely and then test the state for hsOK.
void TBassMetadataHandler::InspectFile() {
  if (fState != hsUninitialized) return;
  IFilePlaylistItemPtr item = RequireItem();
  ++fOpenCount;
  // The error state is set before any work, so an early return or an exception leaves the handler
  // failed and the file is not tried again.
  fState = hsError;
  try {
    IFileDataPtr data = item->CreateFileData(apImport);
    // The decoder reads through a stream of its own: the tags are read
    // through another, which moves that one's place.
    auto decoded = std::make_shared<TFileDataStream>(data);
    const uint32_t channel =
        audio::StreamCreateFileUser(audio::STREAMFILE_ONCALLER, ImportStreamFlags(), StreamFileProcs(), decoded.get());
    // When the decoder cannot open the file, the state stays at error and no problem is reported
    // from here.
    if (!channel) return;
    const audio::QWORD length = audio::ChannelGetLength(channel, audio::POS_BYTE);
    // BASS returns -1, all bits set, when it cannot tell the length; that is taken as a duration
    // of 0 rather than converted.
    const double seconds = length == static_cast<audio::QWORD>(-1) ? 0 : audio::ChannelBytes2Seconds(channel, length);
    // Kept for the cue search of the item, which would open the file again.
    fKeptStream = KeepImportStream(item, channel, decoded);
    // The duration has to be stored before the tags are collected, because CollectDigas divides it
    // by a frame count.
    fDuration = seconds > 0 ? seconds : 0;
    fState = hsOK;
    auto tags = std::make_shared<TFileDataStream>(data);
    CollectTags(*tags, item->GetFilename());
  } catch (const std::exception& e) {
    // What was collected stays, but no reader uses it.
    fState = hsError;
    ReportProblem("Error reading the tags of " + item->GetFilename() + ": " + e.what());
  }
}

void TBassMetadataHandler::CollectTags(IStream& iStream, const std::string& iFilename) {
  TFileDataTagStream tagStream(iStream, iFilename);
  // Audio properties are not requested, since the decoder has already supplied the duration.
  // TagLib does not own the stream passed in, so it is declared first and thereby destroyed after
  // the file reference.
  TagLib::FileRef file(&tagStream, false);
  if (!file.isNull() && file.file()->isValid()) CollectNativeTags(file.file(), fTags);
  // The container was set by the native pass just above, so these extra formats depend on TagLib
  // having recognised the file. They are read from the raw stream by absolute offsets.
  if (fTags.Container == acWAV) CollectRiffChunks(iStream, fTags);
  if (fTags.Container == acMPEG || fTags.Container == acAIFF) {
    CollectDigas(iStream, fDuration, fTags);
    CollectRadiohost(iStream, fTags);
  }
}

// Loads the item from XML found with its file, while keeping the item's own file name. A missing
// root throws, whereas bad values inside the XML are reported and loading goes on.
void TBassMetadataHandler::LoadItemFromFileXML(const std::shared_ptr<ISXMLNode>& iRoot, const std::string& iSource) {
  IFilePlaylistItemPtr item = RequireItem();
  if (!iRoot) throw EXMLError("No item in " + iSource);
  const std::string filename = item->GetFilename();
  try {
    item->LoadFromXML(iRoot);
  } catch (...) {
    // The XML may have replaced the file name before loading failed, so it is put back on this
    // path as well as after success.
    item->SetFilename(filename);
    throw;
  }
  item->SetFilename(filename);
  // The item loads around bad values; which ones is said with the file.
  std::string skipped;
  if (auto report = std::dynamic_pointer_cast<IPlaylistItemLoadReport>(item))
    for (const std::string& problem : report->GetLoadProblems()) skipped += (skipped.empty() ? "" : "; ") + problem;
  if (!skipped.empty()) ReportProblem("Error reading " + iSource + ": skipped " + skipped);
  TMetadataTarget target(Instance(), item);
  // Command actions from a file stay only if the option permits them. Otherwise they are removed
  // after loading, and their captions are reported in one message.
  if (target.HasOption(fioAllowFileCommandActions)) return;
  const std::vector<std::string> removed = RemoveCommandActions(*item);
  if (removed.empty()) return;
  std::string names;
  for (const std::string& caption : removed) names += (names.empty() ? "" : ", ") + caption;
  ReportProblem("Actions in " + iSource +
                " that start programs, run scripts or send commands were not loaded (not allowed for files): " + names);
}

// ---------------------------------------------------------------- readers

void TBassMetadataHandler::ReadSMDEx(TMetadataParts& ioParts, TCuePositionTypes& ioMarkers) {
  TUpdateScope update(*this);
  if (!ioParts.Empty() || !ioMarkers.Empty()) {
    IFilePlaylistItemPtr item = RequireItem();
    // Sidecar files are looked for only beside items that are local files. Failure to get the
    // central folder is not fatal: the folder stays empty and the search goes on with that.
    if (GetFileLocationKind(item->GetFilename()) == flkFile) {
      std::string folder;
      try {
        folder = Instance().GetFactory().GetSMDFolder();
      } catch (const std::exception&) {
      }
      TMetadataTarget target(Instance(), item);
      ReadSidecarFiles(*this, target, folder, ioParts, ioMarkers);
    }
  }
  update.End();
}

void TBassMetadataHandler::ReadCustomTagEx(TMetadataParts& ioParts, TCuePositionTypes& ioMarkers) {
  TUpdateScope update(*this);
  if (!ioParts.Empty() || !ioMarkers.Empty()) {
    InspectFile();
    if (fState == hsOK && fTags.Types.Contains(tdtID3v2) &&
        ReadCustomTagFrames(*this, fTags, RequireItem()->GetFilename())) {
      // Once custom tag frames have been read, nothing counts as wanted any more, so both sets are
      // emptied for the readers that follow.
      ioParts = {};
      ioMarkers = {};
    }
  }
  update.End();
}

void TBassMetadataHandler::ReadDurationEx(TMetadataParts& ioParts, TCuePositionTypes&) {
  TUpdateScope update(*this);
  if (ioParts.Contains(mpDuration)) {
    InspectFile();
    if (fState == hsOK) {
      // A successful inspection implies that the item is set, so it is used without another check.
      // The part is struck out even when the duration is 0 because the length was unknown.
      fItem->SetDuration(fDuration);
      ioParts.Exclude(mpDuration);
    }
  }
  update.End();
}

void TBassMetadataHandler::ReadNativeTagsEx(TMetadataParts& ioParts, TCuePositionTypes& ioMarkers) {
  TUpdateScope update(*this);
  if (!ioParts.Empty() || !ioMarkers.Empty()) {
    InspectFile();
    if (fState == hsOK) {
      TMetadataTarget target(Instance(), fItem);
      ApplyNativeTags(fTags, target, ioParts, ioMarkers);
    }
  }
  update.End();
}

// Outputs are cleared first, so a false result never leaves old data behind. ID3v2 containers are
// searched frame by frame, the others use the single picture stored during collection.
bool TBassMetadataHandler::ReadAlbumArt(std::string& oMimeType, TBytes& oData) {
  TUpdateScope update(*this);
  oMimeType.clear();
  oData.clear();
  InspectFile();
  bool found = false;
  if (fState == hsOK) {
    if (fTags.Container == acMPEG || fTags.Container == acAIFF) {
      // The picture of the lowest picture type wins.
      for (int type = 0; type <= 20 && !found; ++type)
        for (const TID3v2Frame& frame : fTags.ID3v2)
          if (frame.Kind == fkPicture && frame.PictureType == type) {
            oData = frame.Picture;
            found = true;
            break;
          }
    } else if (!fTags.Picture.empty()) {
      oMimeType = fTags.PictureMimeType;
      oData = fTags.Picture;
      found = true;
    }
  }
  update.End();
  return found;
}

std::string TBassMetadataHandler::GetTagData(const std::string& iTag) {
  TUpdateScope update(*this);
  InspectFile();
  // A file that could not be read gives an empty string, not an exception.
  const std::string result = fState == hsOK ? LookupTagData(fTags, iTag) : std::string();
  update.End();
  return result;
}

// ---------------------------------------------------------------- writers

void TBassMetadataHandler::WriteSMD() {
  TReadScope read(*this);
  IFilePlaylistItemPtr item = RequireItem();
  const std::string filename = item->GetFilename();
  if (GetFileLocationKind(filename) != flkFile) throw EMessage("SMD file can only be created for local files.");
  std::string folder;
  try {
    folder = Instance().GetFactory().GetSMDFolder();
  } catch (const std::exception&) {
  }
  const std::string path = folder.empty() ? SMDSidePath(filename) : SMDCentralPath(folder, filename);
  SaveBytesToFileAtomic(path, SMDDocumentText(*item));
}

void TBassMetadataHandler::WriteCustomTag() {
  TReadScope read(*this);
  IFilePlaylistItemPtr item = RequireItem();
  const std::string filename = item->GetFilename();
  // The extension is compared in lower case, so "song.MP3" is accepted. The check comes before any
  // writing, so an unsupported file is left untouched.
  if (GetFileLocationKind(filename) != flkFile || LowerCaseASCII(ExtractFileExtAnySeparator(filename)) != ".mp3")
    throw EMessage("Writing file tag not supported for this file type or location.");
  WriteCustomTagToFile(filename, item->GetTitle(), item->GetArtist(), item->GetFilteredXML(ITEMFILTER_SIDECAR));
}

// Registers the handler under the interface ID, by which the module system can create it.
void DescribeMetadataClasses(TModuleDescription& d) { d.ProvidesClass<TBassMetadataHandler>(IMetadataHandler::IID); }

}  // namespace skarvel
