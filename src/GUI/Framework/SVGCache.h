#pragma once
// The icons of the user interface: SVG documents in one catalogue, named
// "category\name" in lower case. The program brings its own icons; a site may
// replace or add icons with files "images/<category>/<name>.svg" beside the
// program. The cache hands out one parsed icon per name, in colour or greyed.
#include <QIcon>
#include <QPixmap>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Classes/core/Enums.h"

class QSvgRenderer;

namespace skarvel {

class TSVGIcon {
public:
  TSVGIcon(const QByteArray& iSvg, bool iGrayscale);
  ~TSVGIcon();
  bool Grayscale() const { return fGrayscale; }
  // The icon drawn into a square of the size (greyed for a greyed icon),
  // drawn once per size (GUI thread only, as pixmaps are).
  QPixmap Pixmap(int iSize) const;
  QIcon Icon(int iSize) const;

private:
  std::unique_ptr<QSvgRenderer> fRenderer;
  bool fGrayscale;
  mutable std::unordered_map<int, QPixmap> fPixmaps;
};
using TSVGIconPtr = std::shared_ptr<const TSVGIcon>;

// The catalogue: built-in icons, then the site's.
class TSVGCatalogue {
public:
  static TSVGCatalogue& Instance();

  // Every icon file one folder deep below iFolder ("images/player/start.svg"
  // is "player\start") replaces or adds the icon of its name; files that are
  // not valid SVG, or not exactly one folder deep, are skipped.
  void LoadCustomImages(const std::string& iFolder);
  // The names of the program's own icons (before custom ones were loaded).
  const std::vector<std::string>& BuiltInNames() const { return fBuiltInNames; }
  // The icons the last LoadCustomImages took, as "category\name" in the
  // order read.
  const std::vector<std::string>& CustomNames() const { return fCustomNames; }
  bool Find(const std::string& iName, QByteArray& oSvg) const;
  void Add(const std::string& iName, const QByteArray& iSvg);

private:
  TSVGCatalogue();
  std::map<std::string, QByteArray> fIcons;  // lower-case name -> SVG text
  std::vector<std::string> fBuiltInNames;
  std::vector<std::string> fCustomNames;
};

class TSVGCache {
public:
  static TSVGCache& Instance();

  // Raises "Invalid SVG: %s\%s" (the names as given) for an unknown icon.
  TSVGIconPtr GetSVG(const std::string& iCategory, const std::string& iName, bool iGrayscale);
  // One icon per full name ("category\name"), in order.
  std::vector<QIcon> CreateImageList(int iSize, const std::vector<std::string>& iNames);
  // One icon per value of E, named category + "\" + the value's key in lower case.
  template <DescribedEnum E>
  std::vector<QIcon> CreateEnumImageList(int iSize, const std::string& iCategory) {
    std::vector<std::string> names;
    const TEnumTypeInfo& type = EnumTypeInfo<E>();
    for (int i = 0; i < type.Count(); ++i) names.push_back(iCategory + "\\" + type.Key(i));
    return CreateImageList(iSize, names);
  }

private:
  std::map<std::string, TSVGIconPtr> fColor;
  std::map<std::string, TSVGIconPtr> fGray;
};

}  // namespace skarvel
