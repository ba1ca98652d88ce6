/*
 * Gathers the texts a widget tree can show and reports those unfit for users, such as raw format
 * codes or class names. VisibleTexts walks the root and all its descendants and feeds a collector
 * that cleans and deduplicates; UnfitVisibleTexts then passes each text through the pattern rules
 * of UnfitCaptionReason.
 */
#include "GUI/Framework/VisibleTexts.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QTreeView>

#include <set>

namespace skarvel {

namespace {

// Keeps texts in the order they were first met; fSeen only answers whether a text is already
// there.
class TTextCollector {
public:
  void Add(const QString& iText) {
    QString text = iText;
    // Markup is reduced to its plain text, so tags and attributes cannot trigger a rule or make
    // equal texts differ.
    if (Qt::mightBeRichText(text)) {
      QTextDocument document;
      document.setHtml(text);
      text = document.toPlainText();
    }
    text = text.trimmed();
    if (text.isEmpty()) return;
    const std::string value = text.toStdString();
    if (fSeen.insert(value).second) fTexts.push_back(value);
  }
  void AddActions(const QList<QAction*>& iActions) {
    for (QAction* action : iActions) {
      if (action->isSeparator()) continue;
      Add(action->text());
      // A QAction without a tooltip of its own derives one from its text. An equal tooltip is
      // passed as an empty string, which Add drops.
      Add(action->toolTip() == action->text() ? QString() : action->toolTip());
      // Each submenu is entered once, which also ends the recursion if menus refer to each other.
      if (QMenu* menu = action->menu(); menu && fMenus.insert(menu).second) AddActions(menu->actions());
    }
  }
  // The column headers of a tree or table whose header shows (a list has none).
  void AddHeaders(QAbstractItemView& iView) {
    QAbstractItemModel* model = iView.model();
    if (!model) return;
    auto* tree = qobject_cast<QTreeView*>(&iView);
    auto* table = qobject_cast<QTableView*>(&iView);
    if (!(tree && !tree->isHeaderHidden()) && !(table && !table->horizontalHeader()->isHidden())) return;
    for (int column = 0; column < model->columnCount(); ++column)
      Add(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
  }
  // Moves the list out, so it is called once, at the end.
  std::vector<std::string> Take() { return std::move(fTexts); }

private:
  std::vector<std::string> fTexts;
  std::set<std::string> fSeen;
  std::set<QMenu*> fMenus;
};

}  // namespace

// No visibility test is made: widgets on tab pages not currently shown are collected too.
std::vector<std::string> VisibleTexts(const QWidget& iRoot) {
  TTextCollector texts;
  texts.Add(iRoot.windowTitle());
  QList<QWidget*> widgets = iRoot.findChildren<QWidget*>();
  // findChildren leaves out the root itself.
  widgets.prepend(const_cast<QWidget*>(&iRoot));
  for (QWidget* widget : widgets) {
    texts.Add(widget->toolTip());
    texts.AddActions(widget->actions());
    if (auto* label = qobject_cast<QLabel*>(widget)) texts.Add(label->text());
    else if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts.Add(button->text());
    else if (auto* group = qobject_cast<QGroupBox*>(widget)) texts.Add(group->title());
    else if (auto* tabs = qobject_cast<QTabBar*>(widget))
      for (int i = 0; i < tabs->count(); ++i) texts.Add(tabs->tabText(i));
    else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
      // A combo box can be exempted by setting this property to true; its items are then skipped,
      // but its tooltip and actions are still collected.
      if (!combo->property(COMMAND_TEXTS_PROPERTY).toBool())
        for (int i = 0; i < combo->count(); ++i) texts.Add(combo->itemText(i));
    }
    else if (auto* edit = qobject_cast<QLineEdit*>(widget)) texts.Add(edit->placeholderText());
    else if (auto* view = qobject_cast<QAbstractItemView*>(widget)) texts.AddHeaders(*view);
    if (auto* menu = qobject_cast<QMenu*>(widget)) texts.Add(menu->title());
  }
  return texts.Take();
}

std::string UnfitCaptionReason(const std::string& iText) {
  // The only captions that match a pattern and stay, each named as users
  // know it and meaning something else than the pattern's kind:
  static const std::set<std::string> allowed = {
      "Windows",  // the menu of this program's helper windows, not the operating system
  };
  // Only the whole caption is exempt: "Windows" passes, while "Windows folder" is still reported.
  if (allowed.count(iText)) return {};
  struct TRule {
    QRegularExpression Pattern;
    const char* Reason;
  };
  // Compiled once and tried in order; the first match gives the reason. "hh:nn" is a format code
  // but "hh" alone is not, and "BaseConfigForm" counts as an internal name while "PlayList", with
  // only two capitalised parts, passes.
  static const TRule rules[] = {
      {QRegularExpression(R"((?<![A-Za-z])(hh|nn|n!n|ss|s!s)(:(hh|nn|n!n|ss|s!s))+(\.(zzz|u))?(?![A-Za-z])|yyyy-mm-dd)"),
       "raw format code"},
      {QRegularExpression(R"(\bT[A-Z][a-z]+[A-Z][A-Za-z]*\b|\b[A-Z][a-z]+([A-Z][a-z]+){2,}\b)"), "class or internal name"},
      {QRegularExpression(R"(\.dll\b|\bBASS_[A-Z_]+)", QRegularExpression::CaseInsensitiveOption), "library file name"},
      {QRegularExpression(R"(\bExplorer\b|\bCOM[0-9]+\b|\bWindows\b)"), "Windows term"},
  };
  const QString text = QString::fromStdString(iText);
  for (const TRule& rule : rules)
    if (rule.Pattern.match(text).hasMatch()) return rule.Reason;
  return {};
}

// Each entry joins text and reason, as in "COM3: Windows term"; an empty list means that no rule
// matched.
std::vector<std::string> UnfitVisibleTexts(const QWidget& iRoot) {
  std::vector<std::string> result;
  for (const std::string& text : VisibleTexts(iRoot))
    if (const std::string reason = UnfitCaptionReason(text); !reason.empty()) result.push_back(text + ": " + reason);
  return result;
}

}  // namespace skarvel
