#include "GUI/SVGCache.h"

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

std::string SVGLower(const std::string& iText) { return QString::fromStdString(iText).toLower().toStdString(); }

// A round badge with a symbol drawn in white: the program's own icons.
QByteArray SVGBadge(const char* iColor, const char* iSymbol) {
  return QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 48 48\" width=\"48\" height=\"48\">"
                    "<circle cx=\"24\" cy=\"24\" r=\"21\" fill=\"") +
         iColor + "\"/>" + iSymbol + "</svg>";
}

// A badge with a short label, for kinds that have no symbol of their own.
QByteArray SVGLabel(const char* iColor, const char* iLabel) {
  const int size = std::strlen(iLabel) > 2 ? 13 : std::strlen(iLabel) > 1 ? 17 : 22;
  const std::string text = "<text x=\"24\" y=\"" + std::to_string(24 + size * 7 / 20) + "\" font-family=\"sans-serif\" " +
                           "font-weight=\"bold\" font-size=\"" + std::to_string(size) +
                           "\" fill=\"#ffffff\" text-anchor=\"middle\">" + iLabel + "</text>";
  return SVGBadge(iColor, text.c_str());
}

constexpr const char* SVG_STROKE = "fill=\"none\" stroke=\"#ffffff\" stroke-width=\"5\" stroke-linecap=\"round\"";

}  // namespace

TSVGIcon::TSVGIcon(const QByteArray& iSvg, bool iGrayscale)
    : fRenderer(std::make_unique<QSvgRenderer>(iSvg)), fGrayscale(iGrayscale) {}

TSVGIcon::~TSVGIcon() = default;

QPixmap TSVGIcon::Pixmap(int iSize) const {
  QImage image(iSize, iSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter painter(&image);
    fRenderer->render(&painter);
  }
  if (fGrayscale) {
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        const int gray = qGray(c.rgb());
        image.setPixelColor(x, y, QColor(gray, gray, gray, c.alpha()));
      }
  }
  return QPixmap::fromImage(image);
}

QIcon TSVGIcon::Icon(int iSize) const { return QIcon(Pixmap(iSize)); }

TSVGCatalogue::TSVGCatalogue() {
  const std::string s = SVG_STROKE;
  const std::string info = "<path d=\"M24 21v13\" " + s + "/><circle cx=\"24\" cy=\"14\" r=\"3\" fill=\"#fff\"/>";
  const std::string cross = "<path d=\"M16 16l16 16M32 16l-16 16\" " + s + "/>";
  const std::string bang = "<path d=\"M24 12v15\" " + s + "/><circle cx=\"24\" cy=\"35\" r=\"3\" fill=\"#fff\"/>";
  const std::string tick = "<path d=\"M14 25l7 7 13-15\" " + s + "/>";
  const std::string dots = "<path d=\"M15 24h1M24 24h1M33 24h1\" " + s + "/>";
  const std::string link = "<path d=\"M20 28l8-8M18 22l-3 3a5 5 0 0 0 7 7l3-3M30 26l3-3a5 5 0 0 0-7-7l-3 3\" " + s + "/>";
  const std::string play = "<path d=\"M19 14v20l15-10z\" fill=\"#fff\"/>";
  const std::string bug = "<path d=\"M16 18h16v14H16z\" " + s + "/>";
  const std::string question = "<path d=\"M18 18a6 6 0 1 1 6 6v4\" " + s + "/><circle cx=\"24\" cy=\"36\" r=\"2.5\" fill=\"#fff\"/>";
  const std::string gear = "<circle cx=\"24\" cy=\"24\" r=\"8\" " + s + "/><path d=\"M24 8v5M24 35v5M8 24h5M35 24h5\" " + s + "/>";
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
    const char* Name;
    const char* Color;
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
  for (const auto& icon : labelled) Add(icon.Name, SVGLabel(icon.Color, icon.Label));
  Add("timing\\warning", SVGBadge("#f39c12", bang.c_str()));
  // Excluded items show no timing mark.
  Add("timing\\excluded", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 48 48\" width=\"48\" height=\"48\"/>");
}

TSVGCatalogue& TSVGCatalogue::Instance() {
  static TSVGCatalogue catalogue;
  return catalogue;
}

void TSVGCatalogue::Add(const std::string& iName, const QByteArray& iSvg) { fIcons[SVGLower(iName)] = iSvg; }

bool TSVGCatalogue::Find(const std::string& iName, QByteArray& oSvg) const {
  auto found = fIcons.find(SVGLower(iName));
  if (found == fIcons.end()) return false;
  oSvg = found->second;
  return true;
}

void TSVGCatalogue::LoadCustomImages(const std::string& iFolder) {
  if (fBuiltInNames.empty())
    for (const auto& [name, svg] : fIcons) fBuiltInNames.push_back(name);
  namespace fs = std::filesystem;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(iFolder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec) || SVGLower(it->path().extension().string()) != ".svg") continue;
    const fs::path relative = fs::relative(it->path(), iFolder, ec);
    if (std::distance(relative.begin(), relative.end()) != 2) continue;  // exactly one folder deep
    const std::string name =
        SVGLower(relative.begin()->string() + "\\" + relative.filename().replace_extension().string());
    QFile file(QString::fromStdString(it->path().string()));
    if (!file.open(QIODevice::ReadOnly)) continue;
    const QByteArray svg = file.readAll();
    if (!QSvgRenderer(svg).isValid()) continue;  // the built-in icon stays
    Add(name, svg);
  }
}

TSVGCache& TSVGCache::Instance() {
  static TSVGCache cache;
  static const bool cleared = [] {
    // The parsed icons are Qt objects: they go with the application object,
    // not after it at the process's end.
    qAddPostRoutine([] {
      cache.fColor.clear();
      cache.fGray.clear();
    });
    return true;
  }();
  (void)cleared;
  return cache;
}

TSVGIconPtr TSVGCache::GetSVG(const std::string& iCategory, const std::string& iName, bool iGrayscale) {
  const std::string key = SVGLower(iCategory) + "\\" + SVGLower(iName);
  auto& cache = iGrayscale ? fGray : fColor;
  if (auto found = cache.find(key); found != cache.end()) return found->second;
  QByteArray svg;
  if (!TSVGCatalogue::Instance().Find(key, svg)) throw Exception("Invalid SVG: " + iCategory + "\\" + iName);
  auto icon = std::make_shared<const TSVGIcon>(svg, iGrayscale);
  cache[key] = icon;
  return icon;
}

std::vector<QIcon> TSVGCache::CreateImageList(int iSize, const std::vector<std::string>& iNames) {
  std::vector<QIcon> icons;
  for (const auto& name : iNames) {
    const size_t split = name.find('\\');
    const std::string category = split == std::string::npos ? std::string() : name.substr(0, split);
    const std::string item = split == std::string::npos ? name : name.substr(split + 1);
    QIcon icon = GetSVG(category, item, false)->Icon(iSize);
    icon.addPixmap(GetSVG(category, item, true)->Pixmap(iSize), QIcon::Disabled);
    icons.push_back(icon);
  }
  return icons;
}

}  // namespace skarvel
