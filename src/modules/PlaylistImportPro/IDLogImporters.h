/*
 * Declares importers built on two bases. The ID log classes plug a line format, a kind of lookup
 * and a choice about fixed hours into TBaseIDLogPlaylistImporter, whose ParseLine is called line
 * by line and does the common work; two comma text classes override that step as well. Macros
 * write out the classes that differ in nothing but these choices, while their Format bodies stay
 * in the source file. The commercial log importer stands apart on TBasePlaylistImporter and loads
 * a whole file in one go.
 */
#pragma once
// Hour logs of outside music and traffic schedulers whose lines name songs
// and spots by their ID in the station's database; each ID becomes the
// database's item, or an error item where the database has none.
#include <string>

#include "Playlist/LineImporters.h"

namespace skarvel {

// One regular expression per line: the groups of hour, minute (-1: none) and ID.
struct TIDLogLineFormat {
  // Must point to text that outlives the struct, as do the string literals used by the formats.
  // The same goes for IDPrefix.
  const char* Pattern;
  // Groups count from 1 in the order of their opening brackets. In the comma text formats the ID
  // group is 0 and isn't read, as the ID comes from a split field.
  int HourGroup, MinuteGroup, IDGroup;
  // For fixed-width columns, where the ID is padded with blanks that the database's ID doesn't
  // have.
  bool TrimID;
  // Put in front of the ID before the lookup, empty where the log's ID is used as it stands.
  const char* IDPrefix;
  // What ParseLine does with a line the pattern doesn't match: throw EInvalidLine, throw a general
  // exception with a message, or skip the line without a trace.
  enum TMismatch { mmInvalidLine, mmUnableToParse, mmIgnore } Mismatch;
};

// The last hour and block are inherited state that FixFirstOfHour both reads and writes, so one
// importer can't parse two files at the same time without mixing up their hours.
class TBaseIDLogPlaylistImporter : public TLineBasedPlaylistImporter {
  SKARVEL_CLASS(TBaseIDLogPlaylistImporter, TLineBasedPlaylistImporter)
 public:
  using TLineBasedPlaylistImporter::TLineBasedPlaylistImporter;

 protected:
  // Order matters inside: header test, match, hour and block filter, lookup, fixed time, add.
  // Overrides that bring their own steps must apply the filters themselves.
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;
  bool SupportsHourFilter() override { return true; }
  // Derived from the format: without a minute group there is nothing to compare a block with, so a
  // new format gets the right answer just by its group numbers.
  bool SupportsBlockFilter() override { return Format().MinuteGroup > 0; }
  // Called for each line and by SupportsBlockFilter, so it should be cheap and return a reference
  // that stays valid; the implementations return a function static.
  virtual const TIDLogLineFormat& Format() = 0;
  // Which of the database's IDs the log's ID is compared with. The paired classes below differ in
  // this alone.
  virtual TLookupKind Kind() { return lkAnyID; }
  // Lines the format skips before matching.
  virtual bool IsHeader(const std::string&) { return false; }
  // The first item of each hour of a whole file gets a hard fixed time on the full hour.
  virtual bool FixesHours() { return false; }
  // Hands the item its hour's fixed time when it opens the hour (or, with a
  // minute, the hour and minute), on loads without an hour filter.
  void FixFirstOfHour(const IPlaylistItemPtr& iItem, int iHour, int iMinute, bool iByMinute, int iWantedHour);
};

// Makes a complete importer apart from Format and FixesHours, which each class made this way must
// define in the source file or the program won't link. The ID text names the class in its
// description.
#define SKARVEL_ID_LOG_IMPORTER(NAME, BASE, ID, DESCRIPTION, KIND)                   \
  class NAME : public BASE {                                                        \
    SKARVEL_CLASS(NAME, BASE)                                                       \
   public:                                                                          \
    static void DescribeClass(TClassDescription& d) { d.ClassID(ID).Description(DESCRIPTION); } \
    using BASE::BASE;                                                               \
                                                                                    \
   protected:                                                                       \
    const TIDLogLineFormat& Format() override;                                     \
    bool FixesHours() override;                                                     \
    TLookupKind Kind() override { return KIND; }                                    \
  };

// The first two look up any kind of ID and fix the hours. The other three use external IDs, don't
// fix hours, and carry a minute, so they can also be filtered by block.
SKARVEL_ID_LOG_IMPORTER(TPowergoldPlaylistImporter, TBaseIDLogPlaylistImporter, "Powergold", "Powergold Automation File",
                        lkAnyID)
SKARVEL_ID_LOG_IMPORTER(TMusicGenPlaylistImporter, TBaseIDLogPlaylistImporter, "MusicGen", "MusicGen/NexGen Log", lkAnyID)
SKARVEL_ID_LOG_IMPORTER(TAASPlaylistImporter, TBaseIDLogPlaylistImporter, "AAS", "AAS (NL)", lkExternalID)
SKARVEL_ID_LOG_IMPORTER(TEPowerPlaylistImporter, TBaseIDLogPlaylistImporter, "EPower", "E-power Universeel (NL)",
                        lkExternalID)
SKARVEL_ID_LOG_IMPORTER(TTalpaOMSPlaylistImporter, TBaseIDLogPlaylistImporter, "TalpaOMS", "Talpa OMS", lkExternalID)

// The families with an internal-ID and an external-ID member.
#define SKARVEL_ID_LOG_FAMILY(BASE, FORMAT_NAME)                                   \
  class BASE : public TBaseIDLogPlaylistImporter {                                 \
    SKARVEL_CLASS(BASE, TBaseIDLogPlaylistImporter)                                \
   public:                                                                         \
    using TBaseIDLogPlaylistImporter::TBaseIDLogPlaylistImporter;                  \
                                                                                   \
   protected:                                                                      \
    const TIDLogLineFormat& Format() override;                                    \
    bool IsHeader(const std::string& iLine) override;                              \
  };
#define SKARVEL_ID_LOG_MEMBER(NAME, BASE, ID, DESCRIPTION, KIND)                   \
  class NAME : public BASE {                                                       \
    SKARVEL_CLASS(NAME, BASE)                                                      \
   public:                                                                         \
    static void DescribeClass(TClassDescription& d) { d.ClassID(ID).Description(DESCRIPTION); } \
    using BASE::BASE;                                                              \
                                                                                   \
   protected:                                                                      \
    TLookupKind Kind() override { return KIND; }                                   \
  };

SKARVEL_ID_LOG_FAMILY(TBaseRadiohostCSCPlaylistImporter, RadiohostCSC)
SKARVEL_ID_LOG_MEMBER(TRadiohostCSCInternalIDPlaylistImporter, TBaseRadiohostCSCPlaylistImporter,
                      "RadiohostCSCInternalID", "Radiohost CSC (Internal ID)", lkInternalID)
SKARVEL_ID_LOG_MEMBER(TRadiohostCSCExternalIDPlaylistImporter, TBaseRadiohostCSCPlaylistImporter,
                      "RadiohostCSCExternalID", "Radiohost CSC (External ID)", lkExternalID)
SKARVEL_ID_LOG_FAMILY(TBaseNaturalLogPlaylistImporter, NaturalLog)
SKARVEL_ID_LOG_MEMBER(TNaturalLogInternalIDPlaylistImporter, TBaseNaturalLogPlaylistImporter, "NaturalLogInternalID",
                      "Natural Log Generic Text [NL-Windows] (Internal ID)", lkInternalID)
SKARVEL_ID_LOG_MEMBER(TNaturalLogExternalIDPlaylistImporter, TBaseNaturalLogPlaylistImporter, "NaturalLogExternalID",
                      "Natural Log Generic Text [NL-Windows] (External ID)", lkExternalID)
SKARVEL_ID_LOG_FAMILY(TBaseDutchDaletPlaylistImporter, DutchDalet)
SKARVEL_ID_LOG_MEMBER(TDutchDaletInternalIDPlaylistImporter, TBaseDutchDaletPlaylistImporter, "DutchDaletInternalID",
                      "Dutch Dalet (Internal ID)", lkInternalID)
SKARVEL_ID_LOG_MEMBER(TDutchDaletExternalIDPlaylistImporter, TBaseDutchDaletPlaylistImporter, "DutchDaletExternalID",
                      "Dutch Dalet (External ID)", lkExternalID)
SKARVEL_ID_LOG_FAMILY(TBaseTLFPlaylistImporter, TLF)
SKARVEL_ID_LOG_MEMBER(TTLFInternalIDPlaylistImporter, TBaseTLFPlaylistImporter, "TLFInternalID", "TLF (Internal ID)",
                      lkInternalID)
SKARVEL_ID_LOG_MEMBER(TTLFExternalIDPlaylistImporter, TBaseTLFPlaylistImporter, "TLFExternalID", "TLF (External ID)",
                      lkExternalID)

// Comma text lines: time and ID.
class TMusicMasterPlaylistImporter : public TBaseIDLogPlaylistImporter {
  // The ID is the second comma field. Hours are always fixed on unfiltered loads, as ParseLine
  // calls FixFirstOfHour itself and doesn't depend on FixesHours.
  SKARVEL_CLASS(TMusicMasterPlaylistImporter, TBaseIDLogPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("MusicMaster").Description("MusicMaster Playlist File (deprecated)");
  }
  using TBaseIDLogPlaylistImporter::TBaseIDLogPlaylistImporter;

 protected:
  // Throws EInvalidLine for lines with fewer than two fields or without a leading time. The wanted
  // block is ignored.
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;
  // Describes just the time field, not the whole line. It has no minute group, so the inherited
  // SupportsBlockFilter answers false.
  const TIDLogLineFormat& Format() override;
};

class TUkimediaPlaylistImporter : public TBaseIDLogPlaylistImporter {
  // The ID is the third comma field, and the fixed times follow hour and minute, so a log with
  // starts at 13:00 and 13:30 gets two hard times in that hour.
  SKARVEL_CLASS(TUkimediaPlaylistImporter, TBaseIDLogPlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) { d.ClassID("Ukimedia").Description("uki.dispo Export File"); }
  using TBaseIDLogPlaylistImporter::TBaseIDLogPlaylistImporter;

 protected:
  // Throws EInvalidLine for lines with fewer than six fields or whose first field isn't exactly a
  // time such as "13:30".
  void ParseLine(int iIndex, const std::string& iLine, const IPlaylistPtr& iResult, int iWantedHour, int iWantedBlock,
                 const IProgressIndicatorPtr& iProgressIndicator) override;
  // The pattern is for the first field alone. Its minute group documents where the minute is;
  // ParseLine reads groups 1 and 2 by number, so a changed pattern must keep their order.
  const TIDLogLineFormat& Format() override;
  // Needed because the format has a minute group, for which the inherited answer would be true.
  bool SupportsBlockFilter() override { return false; }
};

// A commercial log of break names and spot IDs; its hours and blocks come
// from the "CarmenCommercialImport" settings.
class TCarmenCommercialPlaylistImporter : public TBasePlaylistImporter {
  // Doesn't work line by line on the base's terms: one line is a whole break with several spots,
  // and its time isn't in the file.
  SKARVEL_CLASS(TCarmenCommercialPlaylistImporter, TBasePlaylistImporter)
 public:
  static void DescribeClass(TClassDescription& d) {
    d.ClassID("CarmenCommercial").Description("Carmen Commercial log");
  }
  using TBasePlaylistImporter::TBasePlaylistImporter;

 protected:
  // Takes every line of the file in file order, whatever the settings say.
  IPlaylistPtr DoLoadPlaylist(const std::string& iFilename, const IProgressIndicatorPtr& iProgressIndicator) override;
  // Takes the lines whose setting names the wanted hour and block, where -1 stands for any.
  IPlaylistPtr DoLoadPlaylistPart(const std::string& iFilename, int iHour, int iBlock,
                                  const IProgressIndicatorPtr& iProgressIndicator) override;
  // Both filters are possible because the settings give an hour and a block for the break names,
  // even though the log has neither.
  bool SupportsHourFilter() override { return true; }
  bool SupportsBlockFilter() override { return true; }

 private:
  // Shared by both entries above. iFiltered is separate from the two numbers because -1 for both
  // still leaves out breaks without a setting. Throws without an item lookup, and when the running
  // thread is told to end, so no partial playlist is returned.
  IPlaylistPtr Load(const std::string& iFilename, bool iFiltered, int iHour, int iBlock,
                    const IProgressIndicatorPtr& iProgressIndicator);
};

}  // namespace skarvel
