/*
 * Builds the program's icons as SVG text in code, parses them on demand and hands them out as
 * pixmaps and Qt icons. The catalogue maps lower-case "category\name" keys to SVG source, first
 * from its constructor and then from a folder of custom files that may replace or extend the set.
 * The cache looks a key up there on the first request, keeps the parsed icon for later callers and
 * holds colour and gray versions apart. Each parsed icon in turn keeps one pixmap per size it was
 * asked for. Custom images should be loaded before icons are requested, because an icon already
 * cached keeps its old drawing.
 */
#include "GUI/Framework/SVGCache.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstring>
#include <filesystem>

#include "Classes/core/Exceptions.h"

namespace skarvel {

namespace {

// Goes through QString so that letters outside ASCII are lowered as well, which plain tolower on
// single bytes would not do for UTF-8 text. Storing, finding and caching all use this one
// function; a key lowered in another way could miss its entry.
std::string SVGLower(const std::string& iText) { return QString::fromStdString(iText).toLower().toStdString(); }

// A round badge with a symbol drawn in white: the program's own icons.
QByteArray SVGBadge(const char* iColor, const char* iSymbol) {
  // The first piece must be a QByteArray, since + on two plain char pointers would not compile.
  // The disc has radius 21 around the centre of a 48 by 48 box, leaving a margin of 3 units.
  // iSymbol follows the disc because SVG paints in document order, so a symbol placed earlier
  // would be hidden. It is pasted in as it stands and has to be complete, well-formed SVG
  // elements.
  return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 48 48\" width=\"48\" height=\"48\">"
                    "<circle cx=\"24\" cy=\"24\" r=\"21\" fill=\"") +
         iColor + "\"/>" + iSymbol + "</svg>";
}

// A badge with a short label, for kinds that have no symbol of their own.
QByteArray SVGLabel(const char* iColor, const char* iLabel) {
  // Longer labels get smaller letters so that they fit inside the disc: "M" gets 22, "VT" 17 and
  // "TXT" 13. strlen counts bytes, so a letter outside ASCII would count as more than one and
  // shrink the text.
  const int size = std::strlen(iLabel) > 2 ? 13 : std::strlen(iLabel) > 1 ? 17 : 22;
  // The y of an SVG text is its baseline, not its middle, so the text is pushed down from the
  // centre by about a third of its size. In integer arithmetic size 22 gives 24 + 154 / 20 = 31,
  // size 17 gives 29 and size 13 gives 28. The label goes in unescaped: ">" is legal in XML text,
  // but a "<" or "&" would make the document invalid.
  const std::string text = "<text x=\"24\" y=\"" + std::to_string(24 + size * 7 / 20) + "\" font-family=\"sans-serif\" " +
                           "font-weight=\"bold\" font-size=\"" + std::to_string(size) +
                           "\" fill=\"#ffffff\" text-anchor=\"middle\">" + iLabel + "</text>";
  // SVGBadge copies the characters into its own byte array, so the pointer into the local text
  // need only last for this call.
  return SVGBadge(iColor, text.c_str());
}

// These are bare attributes, to be spliced into an element before its closing "/>". The round caps
// matter to the drawings: a line one unit long comes out as a dot about 5 units wide, which is how
// the dots symbol is made.
constexpr const char* SVG_STROKE = "fill=\"none\" stroke=\"#ffffff\" stroke-width=\"5\" stroke-linecap=\"round\"";

}  // namespace

// Parses the SVG once; every size is later rendered from this one parsed document. Nothing is
// checked here, so the text has to be valid already: the built-in drawings are written to be, and
// custom files are test-parsed before they enter the catalogue. Gray or colour is fixed for the
// life of the object, which is why the cache keeps two objects for an icon wanted in both.
TSVGIcon::TSVGIcon(const QByteArray& iSvg, bool iGrayscale)
    : fRenderer(std::make_unique<QSvgRenderer>(iSvg)), fGrayscale(iGrayscale) {}

// Defined here, where the QSvgRenderer header is included, because the unique_ptr needs the
// complete type to delete its renderer.
TSVGIcon::~TSVGIcon() = default;

// Renders a square pixmap of iSize pixels on the first request for that size and returns the
// stored one afterwards. The method is const yet fills fPixmaps, so everyone who holds the same
// shared icon profits from a size that one of them has asked for. QPixmap belongs to the GUI
// thread, and so do calls to this method.
QPixmap TSVGIcon::Pixmap(int iSize) const {
  // A hit skips both the rendering and the per-pixel gray conversion, which is the costly part for
  // large sizes.
  if (auto found = fPixmaps.find(iSize); found != fPixmaps.end()) return found->second;
  QImage image(iSize, iSize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined contents. Without this fill the corners outside the round badge,
  // which the SVG never paints, would show random pixels.
  image.fill(Qt::transparent);
  {
    // The inner block destroys the painter, and so ends painting, before the pixels are read back
    // or turned into a pixmap.
    QPainter painter(&image);
    // Called without a target rectangle, the renderer scales the SVG's view box to the whole
    // image, so the 48 unit drawings fit whatever iSize was asked for.
    fRenderer->render(&painter);
  }
  if (fGrayscale) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        // pixelColor undoes the premultiplied alpha, so half-transparent edge pixels are weighed
        // by their true colour and not by a darkened one. qGray weights green most and blue least:
        // the badge blue #3498db, or 52, 152, 219, gives (572 + 2432 + 1095) / 32 = 128, while a
        // white symbol stays at 255 and remains readable.
        const QColor c = image.pixelColor(x, y);
        const int gray = qGray(c.rgb());
        // The alpha is carried over unchanged; otherwise the smooth edge of the disc would turn
        // hard and the transparent corners opaque.
        image.setPixelColor(x, y, QColor(gray, gray, gray, c.alpha()));
      }
  }
  // Stores the pixmap under its size and returns a copy of it in one step. QPixmap shares its data
  // between copies, so the copy is cheap.
  return fPixmaps[iSize] = QPixmap::fromImage(image);
}

// The icon holds this one size only. QIcon does not enlarge a pixmap beyond its own size, so ask
// for the size at which the icon will be shown.
QIcon TSVGIcon::Icon(int iSize) const { return QIcon(Pixmap(iSize)); }

// Registers the built-in set. Symbols are put together as strings first, then the tables pair each
// name with a badge colour and a symbol or label. Add stores finished SVG text, so none of the
// local strings has to outlive the constructor. A name entered twice would keep the later drawing
// without any notice.
TSVGCatalogue::TSVGCatalogue() {
  // Held as a std::string so that a literal followed by + s concatenates; two char pointers could
  // not be added.
  const std::string s = SVG_STROKE;
  const std::string info = "<path d=\"M24 21v13\" " + s + "/><circle cx=\"24\" cy=\"14\" r=\"3\" fill=\"#fff\"/>";
  const std::string cross = "<path d=\"M16 16l16 16M32 16l-16 16\" " + s + "/>";
  const std::string bang = "<path d=\"M24 12v15\" " + s + "/><circle cx=\"24\" cy=\"35\" r=\"3\" fill=\"#fff\"/>";
  const std::string tick = "<path d=\"M14 25l7 7 13-15\" " + s + "/>";
  // Three strokes of one unit each, visible as dots only because of the round line caps.
  const std::string dots = "<path d=\"M15 24h1M24 24h1M33 24h1\" " + s + "/>";
  const std::string link = "<path d=\"M20 28l8-8M18 22l-3 3a5 5 0 0 0 7 7l3-3M30 26l3-3a5 5 0 0 0-7-7l-3 3\" " + s + "/>";
  const std::string play = "<path d=\"M19 14v20l15-10z\" fill=\"#fff\"/>";
  const std::string bug = "<path d=\"M16 18h16v14H16z\" " + s + "/>";
  const std::string question = "<path d=\"M18 18a6 6 0 1 1 6 6v4\" " + s + "/><circle cx=\"24\" cy=\"36\" r=\"2.5\" fill=\"#fff\"/>";
  const std::string gear = "<circle cx=\"24\" cy=\"24\" r=\"8\" " + s + "/><path d=\"M24 8v5M24 35v5M8 24h5M35 24h5\" " + s + "/>";
  // Names here are complete keys, with the category before the backslash. The blank entry is an
  // SVG without content: it draws nothing, but it exists, so asking for it yields a transparent
  // icon where an unknown name would raise an exception.
  const std::pair<const char*, QByteArray> icons[] = {
      {"systemlog\\info", SVGBadge("#3498db", info.c_str())},
      {"systemlog\\error", SVGBadge("#e74c3c", cross.c_str())},
      {"systemlog\\warning", SVGBadge("#f39c12", bang.c_str())},
      {"systemlog\\status", SVGBadge("#27ae60", tick.c_str())},
      {"systemlog\\playlist", SVGBadge("#8e44ad", play.c_str())},
      {"systemlog\\debug", SVGBadge("#7f8c8d", bug.c_str())},
      {"systemlog\\unknown", SVGBadge("#95a5a6", question.c_str())},
      {"progress\\prepared", SVGBadge("#95a5a6", dots.c_str())},
      {"progress\\working", SVGBadge("#3498db", play.c_str())},
      {"icons8\\link", SVGBadge("#16a085", link.c_str())},
      {"progress\\completed", SVGBadge("#27ae60", tick.c_str())},
      {"progress\\error", SVGBadge("#e74c3c", cross.c_str())},
      {"skarvel\\config", SVGBadge("#2c3e50", gear.c_str())},
      {"other\\blank", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 48 48\" width=\"48\" height=\"48\"/>"},
  };
  for (const auto& [name, svg] : icons) Add(name, svg);

  // One per item type, named by its key: the colour tells the family, the label the kind.
  const struct {
    // The full key, category included; the loop below adds no prefix.
    const char* Name;
    const char* Color;
    // Drawn as text by SVGLabel, so one or two characters suit it best, and "<" and "&" are not
    // allowed.
    const char* Label;
  } labelled[] = {
      {"itemtype\\unknown", "#95a5a6", "?"},      {"itemtype\\music", "#2980b9", "M"},
      {"itemtype\\voice", "#16a085", "VT"},       {"itemtype\\news", "#c0392b", "N"},
      {"itemtype\\weather", "#3498db", "WX"},     {"itemtype\\traffic", "#d35400", "TR"},
      {"itemtype\\advertising", "#f39c12", "$"},  {"itemtype\\package", "#8e44ad", "PK"},
      {"itemtype\\jingle", "#e67e22", "J"},       {"itemtype\\sound", "#1abc9c", "S"},
      {"itemtype\\trailer", "#9b59b6", "TL"},     {"itemtype\\promo", "#e84393", "P"},
      {"itemtype\\sponsorship", "#b7950b", "SP"}, {"itemtype\\sweeper", "#d68910", "SW"},
      {"itemtype\\drop", "#ca6f1e", "D"},         {"itemtype\\stationid", "#a04000", "ID"},
      {"itemtype\\bed", "#5d6d7e", "B"},          {"itemtype\\instrumental", "#2471a3", "I"},
      {"itemtype\\show", "#7d3c98", "SH"},        {"itemtype\\stream", "#117a65", "ST"},
      {"itemtype\\container", "#566573", "C"},    {"itemtype\\playlist", "#2e4053", "PL"},
      {"itemtype\\command", "#34495e", ">"},      {"itemtype\\cartwallpage", "#6c3483", "CW"},
      {"itemtype\\break", "#922b21", "BR"},       {"itemtype\\dummy", "#aab7b8", "DU"},
      {"itemtype\\silence", "#bdc3c7", "-"},      {"itemtype\\error", "#e74c3c", "!"},
      {"itemtype\\other", "#7f8c8d", "O"},        {"itemtype\\custom1", "#27ae60", "1"},
      {"itemtype\\custom2", "#27ae60", "2"},      {"itemtype\\custom3", "#27ae60", "3"},
      {"timing\\normal", "#7f8c8d", "N"},         {"timing\\hard", "#c0392b", "H"},
      {"timing\\soft", "#e67e22", "S"},           {"timing\\backtimed", "#2980b9", "BT"},
      {"timing\\fixed", "#8e44ad", "F"},          {"timing\\padding", "#16a085", "P"},
  };
  // The length of the label alone decides the letter size, so "M" is drawn larger than "WX"
  // without any setting in the table.
  for (const auto& icon : labelled) Add(icon.Name, SVGLabel(icon.Color, icon.Label));
  // Stands apart from the other timing marks because it shows a symbol, and the table above can
  // only hold text labels.
  Add("timing\\warning", SVGBadge("#f39c12", bang.c_str()));
  // Symbols of the player, browser, database, cartwall and recorder windows.
  const std::string t = "fill=\"none\" stroke=\"#ffffff\" stroke-width=\"3\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
  // Solid shapes carry their own white fill, while outlines take s, 5 units wide, or the finer t,
  // 3 units wide with rounded corners. The finer one leaves gaps open in detailed drawings such as
  // the clock or the bin. Keep coordinates well inside the disc, which reaches from 3 to 45 on its
  // axes and less towards the corners.
  const std::string pause = "<path d=\"M17 14h5v20h-5zM26 14h5v20h-5z\" fill=\"#fff\"/>";
  const std::string stop = "<path d=\"M15 15h18v18H15z\" fill=\"#fff\"/>";
  const std::string record = "<circle cx=\"24\" cy=\"24\" r=\"9\" fill=\"#fff\"/>";
  const std::string fadeout = "<path d=\"M12 15l24 18M12 33h24\" " + s + "/>";
  const std::string loop = "<path d=\"M33 26a9 9 0 1 1-3-9\" " + s + "/><path d=\"M31 10v8h-8\" " + s + "/>";
  const std::string headphones = "<path d=\"M14 30v-6a10 10 0 0 1 20 0v6\" " + t +
                                 "/><path d=\"M12 27h6v10h-6zM30 27h6v10h-6z\" fill=\"#fff\"/>";
  const std::string toStart = "<path d=\"M15 14v20\" " + s + "/><path d=\"M34 14v20l-15-10z\" fill=\"#fff\"/>";
  const std::string next = "<path d=\"M14 14v20l15-10z\" fill=\"#fff\"/><path d=\"M33 14v20\" " + s + "/>";
  const std::string up = "<path d=\"M24 35V14M15 22l9-9 9 9\" " + s + "/>";
  const std::string down = "<path d=\"M24 13v21M15 26l9 9 9-9\" " + s + "/>";
  const std::string clock = "<circle cx=\"24\" cy=\"24\" r=\"12\" " + t + "/><path d=\"M24 17v8l5 3\" " + t + "/>";
  const std::string database = "<ellipse cx=\"24\" cy=\"15\" rx=\"10\" ry=\"4\" fill=\"#fff\"/>"
                               "<path d=\"M14 15v18c0 2.5 4.5 4 10 4s10-1.5 10-4V15M14 24c0 2.5 4.5 4 10 4s10-1.5 10-4\" " +
                               t + "/>";
  const std::string folder = "<path d=\"M12 16h9l3 3h12v14H12z\" fill=\"#fff\"/>";
  const std::string file = "<path d=\"M16 12h11l6 6v18H16z\" fill=\"#fff\"/>";
  const std::string search = "<circle cx=\"21\" cy=\"21\" r=\"7\" " + s + "/><path d=\"M26 26l8 8\" " + s + "/>";
  const std::string zoomIn = "<circle cx=\"21\" cy=\"21\" r=\"9\" " + t + "/><path d=\"M27.5 27.5l7 7M17 21h8M21 17v8\" " +
                             t + "/>";
  const std::string zoomOut = "<circle cx=\"21\" cy=\"21\" r=\"9\" " + t + "/><path d=\"M27.5 27.5l7 7M17 21h8\" " + t + "/>";
  const std::string zoomFull = "<path d=\"M12 18v-6h6M30 12h6v6M36 30v6h-6M18 36h-6v-6\" " + t + "/>";
  const std::string trash = "<path d=\"M15 17h18M21 17v-3h6v3M17 17l2 18h10l2-18\" " + t + "/>";
  const std::string plus = "<path d=\"M24 14v20M14 24h20\" " + s + "/>";
  const std::string undo = "<path d=\"M18 20h10a7 7 0 0 1 0 14h-8\" " + t + "/><path d=\"M22 14l-6 6 6 6\" " + t + "/>";
  const std::string redo = "<path d=\"M30 20H20a7 7 0 0 0 0 14h8\" " + t + "/><path d=\"M26 14l6 6-6 6\" " + t + "/>";
  const std::string pencil = "<path d=\"M15 33l2-7 12-12 5 5-12 12z\" fill=\"#fff\"/>";
  const std::string menu = "<path d=\"M15 17h18M15 24h18M15 31h18\" " + s + "/>";
  const std::string star = "<path d=\"M24 11l3.8 8 8.7 1.1-6.4 6 1.7 8.6L24 30.4l-7.8 4.3 1.7-8.6-6.4-6 8.7-1.1z\" fill=\"#fff\"/>";
  // The upright bars are each centred on y = 24, as a waveform is: the bar starting at 14 is 20
  // long and ends at 34, and the one starting at 19 is 10 long and ends at 29.
  const std::string wave = "<path d=\"M12 24h2M17 19v10M21 14v20M25 18v12M29 15v18M33 20v8M36 24h0\" " + t + "/>";
  const std::string grid = "<path d=\"M14 14h8v8h-8zM26 14h8v8h-8zM14 26h8v8h-8zM26 26h8v8h-8z\" fill=\"#fff\"/>";
  const std::string onAir = "<circle cx=\"24\" cy=\"24\" r=\"4\" fill=\"#fff\"/>"
                            "<path d=\"M17 17a10 10 0 0 0 0 14M31 17a10 10 0 0 1 0 14M13 13a15 15 0 0 0 0 22M35 13a15 15 0 0 1 0 22\" " +
                            t + "/>";
  // The grey part is a fixed colour, since a symbol does not know which badge colour it will be
  // placed on. The same holds for every coloured detail inside the symbols, so look at them again
  // when a badge colour is changed.
  const std::string save = "<path d=\"M14 13h16l5 5v17H14z\" fill=\"#fff\"/><path d=\"M19 13h9v7h-9z\" fill=\"#7f8c8d\"/>";
  const std::string palette = "<circle cx=\"24\" cy=\"24\" r=\"12\" fill=\"#fff\"/><circle cx=\"19\" cy=\"20\" r=\"3\" fill=\"#e74c3c\"/>"
                              "<circle cx=\"27\" cy=\"18\" r=\"3\" fill=\"#f1c40f\"/><circle cx=\"30\" cy=\"26\" r=\"3\" fill=\"#3498db\"/>";
  const std::string note = "<path d=\"M21 32V15l12-3v17\" " + t +
                           "/><circle cx=\"18\" cy=\"32\" r=\"4\" fill=\"#fff\"/><circle cx=\"30\" cy=\"29\" r=\"4\" fill=\"#fff\"/>";
  const std::string transition = "<path d=\"M12 31c8 0 8-14 12-14s4 14 12 14\" " + s + "/>";
  // Two lines that swap levels: one goes from y = 17 down to 31, the other from 31 up to 17, and
  // they cross at the centre, 24, 24.
  const std::string crossfade = "<path d=\"M12 17h9l6 14h9M12 31h9l6-14h9\" " + t + "/>";
  // Symbols can be combined by joining their strings, as each is a run of complete elements. The
  // part joined last is painted on top, and the base has to be declared before the string that
  // uses it.
  const std::string locked = crossfade + "<path d=\"M30 30h8v7h-8zM31.5 30v-2a2.5 2.5 0 0 1 5 0v2\" fill=\"#fff\"/>";
  const std::string chainEnd = "<path d=\"M13 24h15M31 15v18\" " + s + "/>";
  const std::string unlinked = "<path d=\"M18 22l-3 3a5 5 0 0 0 7 7l3-3M30 26l3-3a5 5 0 0 0-7-7l-3 3\" " + s + "/>";
  const std::string skipped = "<path d=\"M14 15l9 9-9 9M25 15l9 9-9 9\" " + s + "/>";
  const std::string calendar = "<path d=\"M13 15h22v19H13zM13 21h22M19 12v5M29 12v5\" " + t + "/>";
  const std::string person = "<circle cx=\"24\" cy=\"18\" r=\"6\" fill=\"#fff\"/><path d=\"M13 36a11 10 0 0 1 22 0z\" fill=\"#fff\"/>";
  const std::string tag = "<path d=\"M12 12h12l12 12-12 12-12-12z\" fill=\"#fff\"/><circle cx=\"18\" cy=\"18\" r=\"2.5\" fill=\"#7f8c8d\"/>";
  // Serves on its own as the mark for an empty entry and as the base of the disabled mark, which
  // adds a slash across it.
  const std::string ring = "<circle cx=\"24\" cy=\"24\" r=\"11\" " + t + "/>";
  const std::string disabled = ring + "<path d=\"M16 32l16-16\" " + t + "/>";
  const std::string drive = "<path d=\"M11 19h26v11H11z\" " + t + "/><circle cx=\"31\" cy=\"24.5\" r=\"2\" fill=\"#fff\"/>";
  const std::string padding = "<path d=\"M15 15v18M33 15v18M19 24h10\" " + t + "/>";
  // The frame runs from 13 to 35 and so just encloses the four squares of the grid, which run from
  // 14 to 34.
  const std::string everything = "<path d=\"M13 13h22v22H13z\" " + t + "/>" + grid;
  const std::string rootFolder = folder + "<circle cx=\"24\" cy=\"26\" r=\"3\" fill=\"#34495e\"/>";
  // The arrow is dark because it lies on the white sheet, where a white stroke would not be seen.
  const std::string foreign = file + "<path d=\"M20 26h9M25 22l4 4-4 4\" stroke=\"#34495e\" stroke-width=\"2.5\" fill=\"none\"/>";
  const std::string customized = file + "<path d=\"M19 31l1.5-4 7-7 2.5 2.5-7 7z\" fill=\"#34495e\"/>";
  // Elapsed and total time share the clock and differ only in the line beneath it: 10 units long
  // here, a part of the width, and 22 units in the next symbol, the full width.
  const std::string elapsed = clock + "<path d=\"M13 36h10\" " + t + "/>";
  const std::string total = clock + "<path d=\"M13 36h22\" " + t + "/>";
  struct TSymbolIcon {
    const char* Name;
    const char* Color;
    // A reference, so that rows sharing a symbol, such as the many that use cross or bang, do not
    // each copy its string. The strings are locals declared before the table and outlive it.
    const std::string& Symbol;
  };
  // One drawing may serve many names, with the badge colour telling them apart: cross is grey for
  // closing and red for an error. To add an icon, add a row with its full key; a new symbol has to
  // be declared above the table.
  const TSymbolIcon symbols[] = {
      {"player\\start", "#27ae60", play},          {"player\\pause", "#f39c12", pause},
      {"player\\stop", "#c0392b", stop},           {"player\\fadeout", "#d35400", fadeout},
      {"player\\loop", "#2980b9", loop},           {"player\\pfl", "#8e44ad", headphones},
      {"player\\reset", "#7f8c8d", toStart},       {"player\\close", "#7f8c8d", cross},
      {"controlbar\\editbar", "#34495e", pencil},  {"controlbar\\endtime", "#34495e", clock},
      {"controlbar\\event", "#34495e", calendar},  {"controlbar\\movedown", "#34495e", down},
      {"controlbar\\moveup", "#34495e", up},       {"controlbar\\next", "#2980b9", next},
      {"controlbar\\play", "#27ae60", play},       {"controlbar\\stop", "#c0392b", stop},
      {"browser\\clock", "#2c3e50", clock},        {"browser\\database", "#2c3e50", database},
      {"browser\\directory", "#d4ac0d", folder},   {"browser\\file", "#5d6d7e", file},
      {"browser\\recyclebin", "#7f8c8d", trash},   {"browser\\search", "#2c3e50", search},
      {"encoderstatus\\connected", "#27ae60", tick}, {"encoderstatus\\connecting", "#f39c12", dots},
      {"encoderstatus\\disconnected", "#95a5a6", cross}, {"encoderstatus\\error", "#e74c3c", bang},
      {"filerecorder\\error", "#e74c3c", bang},    {"filerecorder\\finished", "#27ae60", tick},
      {"filerecorder\\recording", "#c0392b", record},
      {"aircheckrecorder\\close", "#7f8c8d", cross}, {"aircheckrecorder\\open", "#d4ac0d", folder},
      {"aircheckrecorder\\pause", "#f39c12", pause}, {"aircheckrecorder\\record", "#c0392b", record},
      {"templatekind\\hour", "#2980b9", clock},    {"templatekind\\music", "#8e44ad", note},
      {"templatekind\\transitions", "#16a085", transition},
      {"skarvel\\database", "#2c3e50", database},  {"skarvel\\main", "#2c3e50", play},
      {"playlist\\automix", "#16a085", crossfade}, {"playlist\\automixlocked", "#16a085", locked},
      {"playlist\\endofchain", "#7f8c8d", chainEnd}, {"playlist\\error", "#e74c3c", bang},
      {"playlist\\expand", "#34495e", plus},       {"playlist\\linked", "#16a085", link},
      {"playlist\\notlinked", "#95a5a6", unlinked}, {"playlist\\played", "#7f8c8d", tick},
      {"playlist\\prebuffer_error", "#e74c3c", cross}, {"playlist\\prebuffer_ok", "#27ae60", tick},
      {"playlist\\prebuffer_running", "#3498db", dots}, {"playlist\\prebuffer_warning", "#f39c12", bang},
      {"playlist\\skipped", "#95a5a6", skipped},
      {"mixeditor\\cancel", "#c0392b", cross},     {"mixeditor\\elapsed", "#34495e", elapsed},
      {"mixeditor\\jumpnext", "#2980b9", next},    {"mixeditor\\jumpprevious", "#2980b9", toStart},
      {"mixeditor\\ok", "#27ae60", tick},          {"mixeditor\\pause", "#f39c12", pause},
      {"mixeditor\\play", "#27ae60", play},        {"mixeditor\\redo", "#34495e", redo},
      {"mixeditor\\total", "#34495e", total},      {"mixeditor\\undo", "#34495e", undo},
      {"mixeditor\\zoomin", "#34495e", zoomIn},    {"mixeditor\\zoomout", "#34495e", zoomOut},
      {"mixeditor\\zoomoutfull", "#34495e", zoomFull},
      {"cartwall\\closepage", "#7f8c8d", cross},   {"cartwall\\color", "#5d6d7e", palette},
      {"cartwall\\designmode", "#34495e", grid},   {"cartwall\\favorites", "#d4ac0d", star},
      {"cartwall\\menu", "#34495e", menu},         {"cartwall\\newpage", "#27ae60", plus},
      {"cartwall\\next", "#2980b9", next},         {"cartwall\\onair", "#c0392b", onAir},
      {"cartwall\\openpage", "#d4ac0d", folder},   {"cartwall\\pfl", "#8e44ad", headphones},
      {"cartwall\\savepage", "#2980b9", save},     {"cartwall\\waveform", "#16a085", wave},
      {"database\\artists", "#2980b9", person},    {"database\\attributes", "#16a085", tag},
      {"database\\automix", "#16a085", crossfade}, {"database\\automixlocked", "#16a085", locked},
      {"database\\connecting", "#f39c12", dots},   {"database\\customizeditem", "#2980b9", customized},
      {"database\\database", "#2c3e50", database}, {"database\\disabled", "#95a5a6", disabled},
      {"database\\empty", "#bdc3c7", ring},        {"database\\everything", "#34495e", everything},
      {"database\\folder", "#d4ac0d", folder},     {"database\\folderroot", "#d4ac0d", rootFolder},
      {"database\\foreignitem", "#7f8c8d", foreign}, {"database\\item", "#2980b9", note},
      {"database\\originalitem", "#2980b9", file}, {"database\\padding", "#16a085", padding},
      {"database\\played", "#7f8c8d", tick},       {"database\\playlist", "#8e44ad", menu},
      {"database\\skipped", "#95a5a6", skipped},   {"database\\storages", "#5d6d7e", drive},
      {"database\\types", "#16a085", tag},         {"database\\underrun", "#e74c3c", bang},
  };
  // The badge text is copied into the catalogue here, which ends the dependence on the symbol
  // strings.
  for (const auto& icon : symbols) Add(icon.Name, SVGBadge(icon.Color, icon.Symbol.c_str()));
  // Modes are told apart by their letters.
  const struct {
    const char* Name;
    const char* Color;
    // Two-character labels such as "AS" and "A+" get letter size 17, the single "$" gets 22.
    const char* Label;
  } modes[] = {{"controlbar\\assist", "#2980b9", "AS"},     {"controlbar\\assistauto", "#16a085", "A+"},
               {"controlbar\\auto", "#27ae60", "AU"},       {"controlbar\\autofloat", "#27ae60", "AF"},
               {"database\\advertising", "#f39c12", "$"}};
  for (const auto& icon : modes) Add(icon.Name, SVGLabel(icon.Color, icon.Label));

  // The general set the menus and tool bars share.
  const std::string left = "<path d=\"M35 24H14M22 15l-9 9 9 9\" " + s + "/>";
  // The exact mirror image of left around x = 24: the tip there lies at 13 and here at 35. Change
  // the two together.
  const std::string right = "<path d=\"M13 24h21M26 15l9 9-9 9\" " + s + "/>";
  const std::string minus = "<path d=\"M14 24h20\" " + s + "/>";
  // Marks on top of the file and folder shapes use a dark stroke of their own, because s and t are
  // white and would vanish against the white fill.
  const std::string addFile = file + "<path d=\"M24.5 21v10M19.5 26h10\" stroke=\"#34495e\" stroke-width=\"3\" fill=\"none\"/>";
  const std::string addFolder = folder + "<path d=\"M24 21v10M19 26h10\" stroke=\"#34495e\" stroke-width=\"3\" fill=\"none\"/>";
  const std::string deleteFile = file + "<path d=\"M20.5 22l8 8M28.5 22l-8 8\" stroke=\"#34495e\" stroke-width=\"3\" fill=\"none\"/>";
  const std::string addRow = "<path d=\"M13 16h14M13 23h14M13 30h10M32 25v10M27 30h10\" " + t + "/>";
  // The outlined corner stands for the sheet behind and is left open where the solid front sheet
  // lies, so the two can be told apart though both are white.
  const std::string copy = "<path d=\"M19 17h12v18H19z\" fill=\"#fff\"/><path d=\"M15 31V13h12\" " + t + "/>";
  const std::string paste = "<path d=\"M15 14h18v22H15z\" fill=\"#fff\"/><path d=\"M20 12h8v5h-8z\" fill=\"#7f8c8d\"/>";
  const std::string exportTo = "<path d=\"M20 14h-6v20h20v-6M24 24l11-11M27 12h8v8\" " + t + "/>";
  const std::string importFrom = "<path d=\"M20 14h-6v20h20v-6M35 13L24 24M24 16v8h8\" " + t + "/>";
  const std::string funnel = "<path d=\"M12 14h24l-9 11v9l-6 3V25z\" fill=\"#fff\"/>";
  const std::string eject = "<path d=\"M24 13l11 12H13z\" fill=\"#fff\"/><path d=\"M13 30h22v5H13z\" fill=\"#fff\"/>";
  const std::string microphone = "<path d=\"M19 13a5 5 0 0 1 10 0v10a5 5 0 0 1-10 0z\" fill=\"#fff\"/>"
                                 "<path d=\"M15 22a9 9 0 0 0 18 0M24 31v5M19 36h10\" " + t + "/>";
  const std::string speaker = "<path d=\"M13 20h6l8-7v22l-8-7h-6z\" fill=\"#fff\"/><path d=\"M31 19a7 7 0 0 1 0 10\" " + t + "/>";
  const std::string hourglass = "<path d=\"M15 12h18M15 36h18M17 12c0 8 14 8 14 12s-14 4-14 12M31 12c0 8-14 8-14 12s14 4 14 12\" " +
                                t + "/>";
  const std::string globe = "<circle cx=\"24\" cy=\"24\" r=\"12\" " + t +
                            "/><path d=\"M12 24h24M24 12c-6 6-6 18 0 24M24 12c6 6 6 18 0 24\" " + t + "/>";
  const std::string octagon = "<path d=\"M19 12h10l7 7v10l-7 7H19l-7-7V19z\" fill=\"#fff\"/>";
  // Has the same fields as TSymbolIcon, but its names come without a category: the loops that read
  // these tables put "icons8\" in front. A full key written here would end up with the prefix
  // twice and could not be found under its intended name.
  struct TGeneralIcon {
    const char* Name;
    const char* Color;
    const std::string& Symbol;
  };
  // Names ending in _2x repeat the drawing of the plain name, since an SVG needs no larger
  // version. They still need rows of their own, because a lookup compares whole names and knows no
  // fallback.
  const TGeneralIcon general[] = {
      {"about", "#2980b9", info},           {"add-file", "#27ae60", addFile},      {"add-folder", "#27ae60", addFolder},
      {"add-row", "#27ae60", addRow},       {"cancel", "#c0392b", cross},          {"checkmark", "#27ae60", tick},
      {"circled-left", "#34495e", left},    {"circled-right", "#34495e", right},   {"clock", "#34495e", clock},
      {"close-window", "#7f8c8d", cross},   {"copy", "#34495e", copy},             {"database", "#2c3e50", database},
      {"delete", "#c0392b", trash},         {"delete-file", "#c0392b", deleteFile}, {"down", "#34495e", down},
      {"edit", "#2980b9", pencil},          {"eject", "#7f8c8d", eject},           {"eject_2x", "#7f8c8d", eject},
      {"end", "#2980b9", next},             {"end_2x", "#2980b9", next},           {"error", "#e74c3c", bang},
      {"export", "#16a085", exportTo},      {"file", "#5d6d7e", file},             {"filter", "#34495e", funnel},
      {"folder", "#d4ac0d", folder},        {"globe", "#2980b9", globe},           {"hdd", "#5d6d7e", drive},
      {"headphones", "#8e44ad", headphones}, {"help", "#2980b9", question},        {"high-priority", "#e74c3c", bang},
      {"hourglass", "#f39c12", hourglass},  {"import", "#16a085", importFrom},     {"information", "#2980b9", info},
      {"left", "#34495e", left},            {"list", "#34495e", menu},             {"menu", "#34495e", menu},
      {"microphone", "#c0392b", microphone}, {"minus", "#c0392b", minus},          {"music", "#8e44ad", note},
      {"musical-notes", "#8e44ad", note},   {"next", "#2980b9", next},             {"ok", "#27ae60", tick},
      {"opened-folder", "#d4ac0d", folder}, {"paste", "#34495e", paste},           {"pause", "#f39c12", pause},
      {"pause_2x", "#f39c12", pause},       {"play", "#27ae60", play},             {"play_2x", "#27ae60", play},
      {"playlist", "#8e44ad", menu},        {"plus", "#27ae60", plus},             {"question-mark", "#2980b9", question},
      {"radio-tower", "#c0392b", onAir},    {"record", "#c0392b", record},         {"record_2x", "#c0392b", record},
      {"record_2x_green", "#27ae60", record}, {"record_2x_red", "#c0392b", record}, {"redo", "#34495e", redo},
      {"refresh", "#16a085", loop},         {"repeat", "#16a085", loop},           {"reset", "#7f8c8d", toStart},
      {"right", "#34495e", right},          {"save", "#2980b9", save},             {"search", "#34495e", search},
      {"settings", "#2c3e50", gear},        {"skip-to-start", "#2980b9", toStart}, {"skip-to-start_2x", "#2980b9", toStart},
      {"speaker", "#34495e", speaker},      {"stop", "#c0392b", stop},             {"stop-sign", "#c0392b", octagon},
      {"stop_2x", "#c0392b", stop},         {"tags", "#16a085", tag},              {"trash-can", "#7f8c8d", trash},
      {"undo", "#34495e", undo},            {"up", "#34495e", up},                 {"calendar", "#34495e", calendar},
      {"zoom-in", "#34495e", zoomIn},       {"zoom-out", "#34495e", zoomOut},      {"zoom-to-extends", "#34495e", zoomFull},
  };
  // The name "about" is stored as "icons8\about". Wrapping the prefix in std::string makes the +
  // join text.
  for (const auto& icon : general) Add(std::string("icons8\\") + icon.Name, SVGBadge(icon.Color, icon.Symbol.c_str()));
  // The numbered circles need no drawing of their own: the digit is set as a label at the largest
  // letter size.
  for (const char* number : {"1", "2", "3"}) Add(std::string("icons8\\circled-") + number, SVGLabel("#34495e", number));
  // The counterpart of t for details on white shapes. On a badge of this same colour such details
  // look like cuts through the shape.
  const std::string dark = "stroke=\"#34495e\" stroke-width=\"3\" fill=\"none\" stroke-linecap=\"round\"";
  const std::string alarm = clock + "<path d=\"M13 15l5-4M35 15l-5-4\" " + t + "/>";
  const std::string audioFile = file + "<path d=\"M20 27v1M23 23v9M26 21v13M29 25v5\" " + dark + "/>";
  const std::string bandage = "<path d=\"M13 29l16-16 6 6-16 16z\" fill=\"#fff\"/>";
  const std::string books = "<path d=\"M13 13h5v22h-5zM20 13h5v22h-5zM27 15l5-1 4 20-5 1z\" fill=\"#fff\"/>";
  const std::string broom = "<path d=\"M32 11l-8 14\" " + t + "/><path d=\"M15 26h13l2 10H13z\" fill=\"#fff\"/>";
  const std::string clapper = "<path d=\"M12 20h24v15H12zM12 13l23-3 1 6-23 3z\" fill=\"#fff\"/>";
  const std::string collect = "<path d=\"M14 28v7h20v-7M24 12v15M18 21l6 6 6-6\" " + t + "/>";
  const std::string chart = "<path d=\"M13 35h22M16 34v-7M22 34v-12M28 34v-9M34 34v-15\" " + t + "/>";
  const std::string scissors = "<circle cx=\"17\" cy=\"31\" r=\"4\" " + t + "/><circle cx=\"31\" cy=\"31\" r=\"4\" " + t +
                               "/><path d=\"M19 28l12-16M29 28L17 12\" " + t + "/>";
  const std::string people = "<circle cx=\"17\" cy=\"19\" r=\"4.5\" fill=\"#fff\"/><circle cx=\"31\" cy=\"19\" r=\"4.5\" fill=\"#fff\"/>"
                             "<path d=\"M9 34a8 8 0 0 1 16 0zM23 34a8 8 0 0 1 16 0z\" fill=\"#fff\"/>";
  const std::string tagCross = tag + "<path d=\"M23 21l6 6M29 21l-6 6\" " + dark + "/>";
  const std::string tagPlus = tag + "<path d=\"M26 20v8M22 24h8\" " + dark + "/>";
  const std::string tagPencil = tag + "<path d=\"M21 29l1-3 5-5 2 2-5 5z\" fill=\"#34495e\"/>";
  // The face spans 13 to 35, with the pips at 18, 24 and 30 in both directions, which makes an
  // even five.
  const std::string dice = "<path d=\"M13 13h22v22H13z\" fill=\"#fff\"/><circle cx=\"18\" cy=\"18\" r=\"2\" fill=\"#34495e\"/>"
                           "<circle cx=\"30\" cy=\"18\" r=\"2\" fill=\"#34495e\"/><circle cx=\"24\" cy=\"24\" r=\"2\" fill=\"#34495e\"/>"
                           "<circle cx=\"18\" cy=\"30\" r=\"2\" fill=\"#34495e\"/><circle cx=\"30\" cy=\"30\" r=\"2\" fill=\"#34495e\"/>";
  const std::string signpost = "<path d=\"M23 12v24\" " + t + "/><path d=\"M14 15h16l4 4-4 4H14z\" fill=\"#fff\"/>";
  const std::string cloud = "<path d=\"M16 32a6 6 0 0 1 1-12 8 8 0 0 1 15 2 5 5 0 0 1 0 10z\" fill=\"#fff\"/>";
  const std::string cloudDown = cloud + "<path d=\"M24 20v9M20 25l4 4 4-4\" " + dark + "/>";
  const std::string downloads = "<path d=\"M24 12v16M16 21l8 8 8-8M14 35h20\" " + t + "/>";
  const std::string cabinet = "<path d=\"M15 12h18v24H15zM15 20h18M15 28h18M22 16h4M22 24h4M22 32h4\" " + t + "/>";
  const std::string flash = "<path d=\"M26 11L15 27h8l-2 11 12-17h-8z\" fill=\"#fff\"/>";
  const std::string form = file + "<path d=\"M20 23h9M20 27h9M20 31h6\" " + dark + "/>";
  const std::string hammer = "<path d=\"M14 17l8-6 6 6-3 3-3-2-3 3z\" fill=\"#fff\"/><path d=\"M22 22l12 12\" " + s + "/>";
  const std::string heart = "<path d=\"M24 35L14 25a6 6 0 0 1 10-8 6 6 0 0 1 10 8z\" fill=\"#fff\"/>";
  const std::string musicFolder = folder + "<path d=\"M24 31v-8l5-1\" " + dark + "/><circle cx=\"22\" cy=\"31\" r=\"2\" fill=\"#34495e\"/>";
  const std::string noAudio = "<path d=\"M11 20h6l8-7v22l-8-7h-6z\" fill=\"#fff\"/><path d=\"M29 20l8 8M37 20l-8 8\" " + t + "/>";
  const std::string binoculars = "<circle cx=\"17\" cy=\"28\" r=\"6\" " + t + "/><circle cx=\"31\" cy=\"28\" r=\"6\" " + t +
                                 "/><path d=\"M19 22l2-8h6l2 8\" " + t + "/>";
  const std::string box = "<path d=\"M13 18l11-6 11 6v13l-11 6-11-6z\" fill=\"#fff\"/><path d=\"M13 18l11 6 11-6M24 24v13\" " +
                          dark + "/>";
  // The sun comes before the cloud so that the cloud covers its lower part; the other order would
  // put the sun in front.
  const std::string weather = "<circle cx=\"19\" cy=\"19\" r=\"6\" fill=\"#f1c40f\"/>" + cloud;
  const std::string piano = "<path d=\"M12 14h24v20H12z\" fill=\"#fff\"/><path d=\"M18 14v11M24 14v11M30 14v11\" "
                            "stroke=\"#34495e\" stroke-width=\"4\"/>";
  const std::string radio = "<path d=\"M12 19h24v15H12z\" fill=\"#fff\"/><path d=\"M16 19l16-7\" " + t +
                            "/><circle cx=\"30\" cy=\"26.5\" r=\"3.5\" fill=\"#34495e\"/>";
  const std::string downRight = "<path d=\"M14 16l20 16M34 22v10H24\" " + t + "/>";
  const std::string lifebuoy = "<circle cx=\"24\" cy=\"24\" r=\"11\" " + t + "/><circle cx=\"24\" cy=\"24\" r=\"5\" " + t +
                               "/><path d=\"M16 16l4 4M32 16l-4 4M16 32l4-4M32 32l-4-4\" " + t + "/>";
  // The up arrow below is this path mirrored around y = 24, so a change of shape belongs in both.
  const std::string thickDown = "<path d=\"M19 12h10v12h6L24 36 13 24h6z\" fill=\"#fff\"/>";
  const std::string thickUp = "<path d=\"M19 36h10V24h6L24 12 13 24h6z\" fill=\"#fff\"/>";
  const std::string thickRight = "<path d=\"M12 19h12v-6l12 11-12 11v-6H12z\" fill=\"#fff\"/>";
  const std::string car = "<path d=\"M12 29v-6l5-7h14l5 7v6z\" fill=\"#fff\"/><circle cx=\"18\" cy=\"30\" r=\"3\" fill=\"#34495e\"/>"
                          "<circle cx=\"30\" cy=\"30\" r=\"3\" fill=\"#34495e\"/>";
  const std::string upDown = "<path d=\"M24 11v26M17 18l7-7 7 7M17 30l7 7 7-7\" " + t + "/>";
  // The cross is red rather than white, so that it stands out against the white cylinder as well
  // as the dark badge.
  const std::string databaseCross = database + "<path d=\"M29 29l7 7M36 29l-7 7\" stroke=\"#e74c3c\" stroke-width=\"3\"/>";
  const std::string databaseUser = database + "<circle cx=\"33\" cy=\"31\" r=\"5\" fill=\"#f39c12\"/>";
  const std::string none = "";
  // Uses the same row type, and so the same rule: names without the category. Here too different
  // names may share a picture, as package and packaging do.
  const TGeneralIcon more[] = {
      {"advance", "#2980b9", skipped},           {"alarm-clock", "#c0392b", alarm},
      {"audio-file", "#5d6d7e", audioFile},      {"audio-wave", "#16a085", wave},
      {"bandage", "#e67e22", bandage},           {"books", "#8e44ad", books},
      {"broom", "#a04000", broom},               {"clapperboard", "#34495e", clapper},
      {"collect", "#16a085", collect},           {"color-wheel", "#5d6d7e", palette},
      {"combo-chart", "#2980b9", chart},         {"copy-to-clipboard", "#34495e", paste},
      {"cut", "#34495e", scissors},              {"database-administrator", "#2c3e50", databaseUser},
      {"delete-database", "#2c3e50", databaseCross}, {"delete-property", "#c0392b", tagCross},
      {"design", "#2980b9", pencil},             {"dice", "#8e44ad", dice},
      {"direction", "#16a085", signpost},        {"download-from-the-cloud", "#2980b9", cloudDown},
      {"downloads", "#2980b9", downloads},       {"edit-property", "#2980b9", tagPencil},
      {"fantasy", "#8e44ad", star},              {"filing-cabinet", "#5d6d7e", cabinet},
      {"filled-circle-lightgray", "#d0d3d4", none}, {"filled-circle-red", "#e74c3c", none},
      {"flash-on", "#f39c12", flash},            {"form", "#5d6d7e", form},
      {"hammer", "#7f8c8d", hammer},             {"hearts", "#e74c3c", heart},
      {"insect", "#27ae60", bug},                {"low-importance", "#95a5a6", down},
      {"male-female-user-group", "#2980b9", people}, {"music-folder", "#d4ac0d", musicFolder},
      {"neutral-trading", "#7f8c8d", right},     {"new-property", "#27ae60", tagPlus},
      {"no-audio", "#c0392b", noAudio},          {"opera-glasses", "#34495e", binoculars},
      {"package", "#a04000", box},               {"packaging", "#a04000", box},
      {"partly-cloudy-day", "#3498db", weather}, {"piano", "#34495e", piano},
      {"radio", "#c0392b", radio},               {"refund", "#27ae60", undo},
      {"scroll-down", "#34495e", down},          {"services", "#2c3e50", gear},
      {"short-position", "#c0392b", downRight},  {"support", "#e74c3c", lifebuoy},
      {"synchronize", "#16a085", loop},          {"thick-arrow-pointing-down", "#34495e", thickDown},
      {"thick-arrow-pointing-right", "#34495e", thickRight}, {"thick-arrow-pointing-up", "#34495e", thickUp},
      {"traffic-jam", "#d35400", car},           {"up-down-arrow", "#34495e", upDown},
  };
  // Runs after the general table, so a name present in both would end up with the drawing from
  // this one.
  for (const auto& icon : more) Add(std::string("icons8\\") + icon.Name, SVGBadge(icon.Color, icon.Symbol.c_str()));
  Add("icons8\\commercial", SVGLabel("#f39c12", "AD"));
  Add("icons8\\money-bag", SVGLabel("#b7950b", "$"));
  // Three characters make SVGLabel choose its smallest letter size, 13, with the baseline at 28.
  Add("icons8\\txt", SVGLabel("#5d6d7e", "TXT"));

  // Excluded items show no timing mark.
  Add("timing\\excluded", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 48 48\" width=\"48\" height=\"48\"/>");
}

// The catalogue is built in full on the first call and is the same object from then on, so custom
// images loaded through it are what TSVGCache finds later.
TSVGCatalogue& TSVGCatalogue::Instance() {
  static TSVGCatalogue catalogue;
  return catalogue;
}

// Replaces the drawing if the name is already known, which is how a custom file takes the place of
// a built-in icon. Only the source text changes: an icon that TSVGCache has already made from the
// old text stays as it is.
void TSVGCatalogue::Add(const std::string& iName, const QByteArray& iSvg) { fIcons[SVGLower(iName)] = iSvg; }

// Ignores case in iName. When the name is unknown it returns false and leaves oSvg untouched, so
// look at the result before using the bytes.
bool TSVGCatalogue::Find(const std::string& iName, QByteArray& oSvg) const {
  auto found = fIcons.find(SVGLower(iName));
  if (found == fIcons.end()) return false;
  oSvg = found->second;
  return true;
}

// Takes drawings from iFolder, where a subfolder is the category and the file name the icon:
// "Player/Stop.svg" becomes "player\stop". Files that are unsuitable, unreadable or not valid SVG
// are passed over one by one without a message, and the rest still load.
void TSVGCatalogue::LoadCustomImages(const std::string& iFolder) {
  // Recorded once, before the first custom file is added. On a later call the list is already
  // filled and stays as it is; taking it again would count custom names from the earlier call as
  // built in.
  if (fBuiltInNames.empty())
    for (const auto& [name, svg] : fIcons) fBuiltInNames.push_back(name);
  // The list starts afresh on each call, so it names the files accepted from the folder given
  // last.
  fCustomNames.clear();
  namespace fs = std::filesystem;
  std::error_code ec;
  // With the error code form a missing or unreadable folder sets ec and the loop does not start,
  // so having no custom images is no error. increment sets ec anew: trouble with a single entry in
  // the body does not stop the walk, while failing to move on does.
  for (fs::recursive_directory_iterator it(iFolder, ec), end; !ec && it != end; it.increment(ec)) {
    // The extension is lowered first, so "STOP.SVG" is taken too. Folders are skipped here as
    // entries, but the iterator still descends into them.
    if (!it->is_regular_file(ec) || SVGLower(it->path().extension().string()) != ".svg") continue;
    // Counts the parts of the path below iFolder: "stop.svg" has one and no category,
    // "player/stop.svg" has two, "player/old/stop.svg" has three. If the relative path cannot be
    // formed it is empty, counts zero parts and is skipped as well.
    const fs::path relative = fs::relative(it->path(), iFolder, ec);
    if (std::distance(relative.begin(), relative.end()) != 2) continue;  // exactly one folder deep
    // Joined with a backslash on every platform, whatever the file system uses, because the
    // built-in keys are written that way. Only the last extension is removed, so "a.b.svg" gives
    // the name "a.b".
    const std::string name =
        SVGLower(relative.begin()->string() + "\\" + relative.filename().replace_extension().string());
    QFile file(QString::fromStdString(it->path().string()));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray svg = file.readAll();
    // Parses the file once just to test it, before anything is stored. TSVGIcon and GetSVG do not
    // check validity, so a broken file let through here would replace a working drawing with an
    // empty one.
    if (!QSvgRenderer(svg).isValid()) continue;  // the built-in icon stays
    // A name that matches no built-in icon is accepted too, so a folder can add icons as well as
    // replace them.
    Add(name, svg);
    fCustomNames.push_back(name);
  }
}

// The cache is constructed first, then the clean-up routine is registered, once, by the
// initialiser of a second static. Later calls skip both and just return the reference.
TSVGCache& TSVGCache::Instance() {
  static TSVGCache cache;
  // The flag exists only to make the lambda run a single time. It is true once the routine has
  // been registered, not once the maps have been emptied.
  static const bool cleared = [] {
    // The parsed icons are Qt objects: they go with the application object,
    // not after it at the process's end.
    qAddPostRoutine([] {
      // The inner lambda can name cache without capturing it because it is a static variable, and
      // it must capture nothing in order to convert to the plain function pointer Qt expects.
      // Clearing drops only the cache's own references: an icon that is still held elsewhere lives
      // until its last holder lets go.
      cache.fColor.clear();
      cache.fGray.clear();
    });
    return true;
  }();
  (void)cleared;
  return cache;
}

// Returns the shared icon for a category and name, in any mix of case, and parses it only on the
// first request. An unknown name raises an Exception instead of returning null, and leaves the
// maps unchanged, so the same request can succeed once the catalogue knows the name.
TSVGIconPtr TSVGCache::GetSVG(const std::string& iCategory, const std::string& iName, bool iGrayscale) {
  const std::string key = SVGLower(iCategory) + "\\" + SVGLower(iName);
  // The same key is used in both maps, so the choice of map is all that separates the gray icon
  // from the coloured one.
  auto& cache = iGrayscale ? fGray : fColor;
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  QByteArray svg;
  // The message repeats the caller's own spelling rather than the lowered key, which makes the
  // faulty name easier to find in the calling code.
  if (!TSVGCatalogue::Instance().Find(key, svg)) throw Exception("Invalid SVG: " + iCategory + "\\" + iName);
  // Every caller gets this one object, const, and shares the pixmaps it collects.
  auto icon = std::make_shared<const TSVGIcon>(svg, iGrayscale);
  cache[key] = icon;
  return icon;
}

// Makes one icon for each name, in the order given, so that a position in the result matches the
// position in iNames; repeated names give repeated icons. A single unknown name raises the
// exception from GetSVG and no list is returned.
std::vector<QIcon> TSVGCache::CreateImageList(int iSize, const std::vector<std::string>& iNames) {
  std::vector<QIcon> icons;
  for (const auto& name : iNames) {
    // Splits at the first backslash: "player\stop" becomes "player" and "stop". A name without one
    // gets an empty category, so its key starts with the backslash, which no built-in key does,
    // and GetSVG reports it as invalid.
    const size_t split = name.find('\\');
    const std::string category = split == std::string::npos ? std::string() : name.substr(0, split);
    const std::string item = split == std::string::npos ? name : name.substr(split + 1);
    QIcon icon = GetSVG(category, item, false)->Icon(iSize);
    // Supplies the gray drawing for disabled buttons and menu entries. Without it Qt would derive
    // a disabled look from the coloured pixmap through the current style, and the result would
    // vary with that style.
    icon.addPixmap(GetSVG(category, item, true)->Pixmap(iSize), QIcon::Disabled);
    icons.push_back(icon);
  }
  return icons;
}

}  // namespace skarvel
