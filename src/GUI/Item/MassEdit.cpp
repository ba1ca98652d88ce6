/*
 * Changes many playlist items at once, working on copies whose contents reach the originals only
 * after OK. MassEditItems clones the list, runs the dialog on the clones and then assigns them
 * back by position. In the dialog, a button wraps its change in a procedure and hands it to
 * ApplyToItems, directly or through ApplyToFiles or Export; that runs it item by item with
 * progress lines and asks what to do when an item fails. OK starts out disabled and is enabled by
 * such runs. Exports take effect at once, so Cancel does not take them back.
 */
#include "GUI/Item/MassEdit.h"

#include "Classes/interfaces/InstanceServices.h"
#include "GUI/Item/ItemPages.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <utility>

#include "Classes/interfaces/MessageDialogs.h"
#include "Classes/lists/StringsAdapter.h"
#include "Classes/objects/MessageRun.h"
#include "DB/DBAccess.h"
#include "DB/Database.h"
#include "GUI/Framework/Abort.h"
#include "GUI/Framework/DrawingTools.h"
#include "GUI/Playlist/TextPlaylistTreeView.h"
#include "GUI/Framework/ProgressForm.h"
#include "GUI/Framework/SelectionLists.h"
#include "GUI/Framework/Translate.h"
#include "Playlist/CueHelpers.h"
#include "Playlist/ItemTools.h"
#include "Playlist/StandardAttributes.h"

namespace skarvel {

namespace {

QString MassEditText(const std::string& iText) { return QString::fromStdString(Translate(iText)); }

// The static is created on first use and starts empty; while it is empty, MassEditItems shows the
// dialog with exec().
TMassEditRunner& MassEditRunner() {
  static TMassEditRunner runner;
  return runner;
}


// Sorted, each text once.
void AddUnique(std::vector<std::string>& ioList, const std::string& iText) {
  // The list must already be sorted, as lower_bound relies on it. With {"A", "C"}, adding "B"
  // finds "C" and inserts before it, while adding "C" finds its equal and inserts nothing. The
  // order is that of std::string, so capitals come before small letters.
  auto at = std::lower_bound(ioList.begin(), ioList.end(), iText);
  if (at == ioList.end() || *at != iText) ioList.insert(at, iText);
}

// Gives null both for no access and for an access of another class; callers test the result and
// then do without the database.
TDBAccess* DBAccessOf(const IDBAccessPtr& iAccess) { return dynamic_cast<TDBAccess*>(iAccess.get()); }

}  // namespace

// Auto cue and loudness are optional: the factory is asked for a class first, and a missing
// service leaves its pointer null, which BuildControls turns into disabled buttons. The order
// matters, as BuildControls reads these pointers and FillFromItems writes into the controls it
// makes.
TMassEditItemForm::TMassEditItemForm(QWidget* iOwner, IDBAccessPtr iDBAccess, bool iAllowDBImportExport,
                                     IPlaylistPtr iPlaylist, IInstanceData& iInstance)
    : QDialog(iOwner),
      fInstance(iInstance),
      fDBAccess(std::move(iDBAccess)),
      fAllowDBImportExport(iAllowDBImportExport),
      fPlaylist(std::move(iPlaylist)) {
  setObjectName(QStringLiteral("MassEditItemForm"));
  setWindowTitle(MassEditText("Mass Edit"));
  auto& factory = fInstance.GetFactory();
  if (!factory.GetClasses(IAutoCueEngine::IID).empty())
    fAutoCue = std::dynamic_pointer_cast<IAutoCueEngine>(factory.TryCreateObject(IAutoCueEngine::IID, 0));
  if (!factory.GetClasses(ILoudnessAnalyzer::IID).empty())
    fLoudness = std::dynamic_pointer_cast<ILoudnessAnalyzer>(factory.TryCreateObject(ILoudnessAnalyzer::IID, 0));
  BuildControls();
  ReadColorDialogCustomColors(fInstance);
  FillFromItems();
  resize(900, 560);
}

TMassEditItemForm::~TMassEditItemForm() {
  WriteColorDialogCustomColors(fInstance);
  // Progress windows left open for reading go with the dialog; each one that
  // goes takes itself off the list, so the list is handed over first.
  const std::vector<QObject*> forms = std::exchange(fProgressForms, {});
  // This has to happen while fProgressForms still exists. A child window left to the QWidget
  // destructor would be deleted after the members are gone, and its destroyed handler would then
  // reach into a dead list.
  for (QObject* form : forms) delete form;
}

// Finds a button at any depth by the object name given in BuildControls, or null if there is none.
// Renaming a button there means changing the lookups here too.
QPushButton* TMassEditItemForm::Button(const char* iName) const { return findChild<QPushButton*>(QString::fromLatin1(iName)); }

// Builds one grid row after another; row is the shared counter, and each row's code raises it when
// done. The helpers that capture by reference are used only during this call, while whatever is
// connected to a button captures values or this, because it runs long after the locals are gone.
void TMassEditItemForm::BuildControls() {
  auto* top = new QVBoxLayout(this);
  auto* splitter = new QSplitter(this);
  top->addWidget(splitter, 1);

  fList = new TTextPlaylistTreeView(fInstance, fPlaylist, splitter);
  fList->setObjectName(QStringLiteral("MassEditPlaylist"));
  fList->UseColumns({colTitle, colArtist});
  fList->SetPlaylistOptions({});
  fList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  splitter->addWidget(fList);

  auto* fields = new QWidget(splitter);
  splitter->addWidget(fields);
  splitter->setStretchFactor(0, 2);
  splitter->setStretchFactor(1, 3);
  splitter->setSizes({360, 560});
  fList->header()->resizeSection(colTitle, 200);
  auto* grid = new QGridLayout(fields);
  int row = 0;
  auto button = [this, fields](const char* iName, const std::string& iCaption, std::function<void()> iRun) {
    auto* b = new QPushButton(MassEditText(iCaption), fields);
    b->setObjectName(QString::fromLatin1(iName));
    // QDialog would otherwise let Enter in a text field press one of these buttons and start a run
    // over all items.
    b->setAutoDefault(false);
    connect(b, &QPushButton::clicked, this, [iRun] { iRun(); });
    return b;
  };
  auto label = [&](const std::string& iCaption) {
    grid->addWidget(new QLabel(MassEditText(iCaption), fields), row, 0, Qt::AlignLeft | Qt::AlignTop);
  };
  // A row with one control and an "Apply" button. iSet reads its control when it runs, once per
  // item, so it takes the text shown at that time and not the one from when the row was built.
  auto simpleRow = [&](const std::string& iCaption, QWidget* iControl, const char* iName,
                       std::function<void(const IPlaylistItemPtr&)> iSet) {
    label(iCaption);
    grid->addWidget(iControl, row, 1);
    grid->addWidget(button(iName, "Apply",
                           [this, iSet] { ApplyToItems([iSet](const IPlaylistItemPtr& i, const IProgressIndicatorPtr&) { iSet(i); },
                                                       acNoErrors); }),
                    row, 2, Qt::AlignTop);
    ++row;
  };

  fTitle = new QLineEdit(fields);
  simpleRow("Title:", fTitle, "ApplyTitle", [this](const IPlaylistItemPtr& i) { i->SetTitle(fTitle->text().toStdString()); });
  fArtist = new QLineEdit(fields);
  simpleRow("Artist:", fArtist, "ApplyArtist",
            [this](const IPlaylistItemPtr& i) { i->SetArtist(fArtist->text().toStdString()); });
  fEnding = new QLineEdit(fields);
  simpleRow("Ending:", fEnding, "ApplyEnding",
            [this](const IPlaylistItemPtr& i) { i->SetEndType(fEnding->text().toStdString()); });
  fType = new QComboBox(fields);
  fType->setMaxVisibleItems(20);
  FillItemTypeComboBox(fInstance, *fType);
  simpleRow("Type:", fType, "ApplyType", [this](const IPlaylistItemPtr& i) {
    // The index is used directly as the enum value, so the box must list the types in the order of
    // TPlaylistItemType. No selection (-1) becomes 0, the first type.
    i->SetItemType(static_cast<TPlaylistItemType>(std::max(0, fType->currentIndex())));
  });
  fComment = new QPlainTextEdit(fields);
  fComment->setFixedHeight(60);
  simpleRow("Comment:", fComment, "ApplyComment",
            [this](const IPlaylistItemPtr& i) { i->SetComment(fComment->toPlainText().toStdString()); });

  {
    label("Set Attribute:");
    auto* both = new QHBoxLayout();
    fAttributeName = new QComboBox(fields);
    fAttributeName->setEditable(true);
    // Typed text is used as it stands but does not join the suggestions.
    fAttributeName->setInsertPolicy(QComboBox::NoInsert);
    fAttributeValue = new QComboBox(fields);
    fAttributeValue->setEditable(true);
    fAttributeValue->setInsertPolicy(QComboBox::NoInsert);
    both->addWidget(fAttributeName, 1);
    both->addWidget(fAttributeValue, 1);
    grid->addLayout(both, row, 1);
    // Name and value are read once and copied into the procedure, so all items get the same pair.
    // The name is trimmed, the value is kept with its spaces; an empty value is applied, an empty
    // name does nothing.
    auto* apply = button("ApplyAttribute", "Apply", [this] {
      const std::string name = fAttributeName->currentText().trimmed().toStdString();
      const std::string value = fAttributeValue->currentText().toStdString();
      if (name.empty()) return;
      ApplyToItems([name, value](const IPlaylistItemPtr& i, const IProgressIndicatorPtr&) { i->GetAttributes()->SetValue(name, value); },
                   acNoErrors);
    });
    // Enabled by AttributeNameChanged as soon as the name has more than blanks.
    apply->setEnabled(false);
    grid->addWidget(apply, row, 2);
    connect(fAttributeName, &QComboBox::currentTextChanged, this, [this] { AttributeNameChanged(); });
    // The suggestions are built when the value list is about to open: on focus.
    fAttributeValue->installEventFilter(this);
    ++row;
  }
  {
    label("Color:");
    auto* colors = new QHBoxLayout();
    auto* swatch = button("ColorSwatch", "", [this] {
      // Without a colour the dialog opens on white. An answer equal to the starting colour counts
      // as no choice and leaves fColor alone.
      const TColor start = fColor == clNone ? 0xFFFFFF : fColor;
      const TColor chosen = SelectColor(this, start);
      if (chosen != start) ChooseColor(chosen);
    });
    swatch->setMinimumWidth(80);
    auto* reset = button("ColorReset", "Reset", [this] { ChooseColor(clNone); });
    colors->addWidget(swatch);
    colors->addWidget(reset);
    colors->addStretch(1);
    grid->addLayout(colors, row, 1);
    grid->addWidget(button("ApplyColor", "Apply",
                           [this] {
                             // After "Reset" this is clNone, so applying it takes the colour off
                             // the items.
                             const TColor color = fColor;
                             ApplyToItems([color](const IPlaylistItemPtr& i, const IProgressIndicatorPtr&) { i->SetColor(color); },
                                          acNoErrors);
                           }),
                    row, 2);
    ++row;
  }
  {
    label("Amplification (dB):");
    auto* levels = new QHBoxLayout();
    fAmplification = new QDoubleSpinBox(fields);
    fAmplification->setRange(-100, 100);
    fAmplification->setDecimals(1);
    fAmplification->setValue(0);
    levels->addWidget(fAmplification);
    levels->addWidget(button("ApplyAmplification", "Apply", [this] {
      const double value = fAmplification->value();
      ApplyToItems(
          [value](const IPlaylistItemPtr& i, const IProgressIndicatorPtr&) {
            // Items that are not playable are passed over without an error and still count as
            // done.
            if (i->IsPlayable()) i->SetAmplification(value);
          },
          acNoErrors);
    }));
    auto* normalize = button("Normalize", "Normalize", [this] {
      ApplyToFiles([this](const IFilePlaylistItemPtr& i, const IProgressIndicatorPtr& p) { NormalizeFileItem(fInstance, i, p); });
      // ApplyToItems enables OK only for a run that was not cancelled. Here it is enabled either
      // way, so items normalized before a cancel can still be accepted.
      fOK->setEnabled(true);
    });
    normalize->setEnabled(fLoudness != nullptr);
    levels->addWidget(normalize);
    levels->addWidget(button("Loudness", "Loudness", [this] {
      ApplyToItems(
          [this](const IPlaylistItemPtr& i, const IProgressIndicatorPtr& p) {
            auto file = i->AsFile();
            if (!file) return;
            // A new analyzer is made for each file; fLoudness only decides whether "Normalize" is
            // enabled. If none can be made, the exception becomes that item's error and leads to
            // the question in ApplyToItems.
            auto analyzer = std::dynamic_pointer_cast<ILoudnessAnalyzer>(
                fInstance.GetFactory().CreateObject(ILoudnessAnalyzer::IID, 0));
            if (!analyzer) throw Exception(Translate("No loudness analyzer available"));
            TLoudnessInfo info;
            analyzer->AnalyzeFile(file->CreateFileData(apAnalyze), info, p);
            // The levels are written only after the analysis has returned, so a file that fails
            // keeps the ones it had.
            for (TLevelType type : {ltPeak, ltTruePeak, ltLoudness}) file->SetLevel(type, info.Levels[type]);
          },
          acNever, Translate("Analyze loudness"));
    }));
    levels->addStretch(1);
    grid->addLayout(levels, row, 1, 1, 2);
    ++row;
  }
  {
    label("Re-read:");
    auto* reread = new QHBoxLayout();
    // Re-reading keeps where the item came from.
    auto keepingOrigin = [](const IPlaylistItemPtr& iItem, const std::function<void()>& iRead) {
      // Copied before iRead runs, since what is read may replace both values.
      const std::string database = iItem->GetDatabase(), id = iItem->GetDatabaseID();
      iRead();
      iItem->SetDatabase(database);
      iItem->SetDatabaseID(id);
    };
    reread->addWidget(button("ReadFileTag", "File Tag", [this, keepingOrigin] {
      ApplyToFiles([this, keepingOrigin](const IFilePlaylistItemPtr& i, const IProgressIndicatorPtr&) {
        keepingOrigin(i, [&] {
          IMetadataHandlerPtr handler = AudioSourceFactory(fInstance).CreateMetadataHandler(i);
          // Thrown rather than skipped, so the user sees which file could not be read and can
          // retry, ignore or cancel.
          if (!handler) throw Exception(Translate("No metadata handler available"));
          handler->ReadCustomTag();
          handler->ReadNativeTags();
        });
      });
    }));
    reread->addWidget(button("ReadSMD", "SMD", [this, keepingOrigin] {
      ApplyToFiles([keepingOrigin](const IFilePlaylistItemPtr& i, const IProgressIndicatorPtr&) {
        keepingOrigin(i, [&] { i->LoadSMD(); });
      });
    }));
    auto* readDB = button("ReadDatabase", "Database", [this] {
      ApplyToItems(
          [this](const IPlaylistItemPtr& i, const IProgressIndicatorPtr&) {
            auto databases = fInstance.GetDatabases();
            auto database = databases ? databases->FindByUniqueID(i->GetDatabase()) : nullptr;
            // An item without a known database, or whose database cannot load inline data, ends up
            // with a null loader and stays as it is, without an error.
            auto loader = std::dynamic_pointer_cast<IDatabaseInlineLoader>(database);
            if (loader) loader->LoadInlineData(i);
          },
          acNoErrors);
    });
    readDB->setEnabled(fAllowDBImportExport);
    reread->addWidget(readDB);
    reread->addStretch(1);
    grid->addLayout(reread, row, 1, 1, 2);
    ++row;
  }
  {
    label("Export:");
    auto* exports = new QHBoxLayout();
    exports->addWidget(button("ExportFileTag", "File Tag", [this] {
      Export(Translate("Export to File Tag"), [this](const IPlaylistItemPtr& i) -> std::string {
        auto file = i->AsFile();
        // The returned text is shown as the item's result. An item that is no file is reported
        // this way and not as an error, so the run goes on without a question.
        if (!file) return Translate("not a file");
        AudioSourceFactory(fInstance).CreateMetadataHandler(file)->WriteCustomTag();
        return Translate("OK");
      });
    }));
    exports->addWidget(button("ExportSMD", "SMD", [this] {
      Export(Translate("Export to SMD File"), [](const IPlaylistItemPtr& i) -> std::string {
        auto file = i->AsFile();
        if (!file) return Translate("not a file");
        file->SaveSMD();
        return Translate("OK");
      });
    }));
    auto* exportDB = button("ExportDatabase", "Database", [this] {
      Export(Translate("Export Metadata"), [this](const IPlaylistItemPtr& i) -> std::string {
        auto databases = fInstance.GetDatabases();
        // An item with an empty database ID is not looked up. That case, an unknown ID and a
        // database that is no TBaseDatabase all give null and the same result text.
        auto database = std::dynamic_pointer_cast<TBaseDatabase>(
            databases && !i->GetDatabase().empty() ? databases->FindByUniqueID(i->GetDatabase()) : nullptr);
        if (!database) return Translate("not from a database");
        database->SavePlaylistItem(i);
        return Translate("OK");
      });
    });
    exportDB->setEnabled(fAllowDBImportExport);
    exports->addWidget(exportDB);
    exports->addStretch(1);
    grid->addLayout(exports, row, 1, 1, 2);
    ++row;
  }
  {
    label("Duration:");
    auto* duration = new QHBoxLayout();
    duration->addWidget(button("Determine", "Determine", [this] {
      ApplyToFiles([this](const IFilePlaylistItemPtr& i, const IProgressIndicatorPtr&) {
        IMetadataHandlerPtr handler = AudioSourceFactory(fInstance).CreateMetadataHandler(i);
        if (!handler) throw Exception(Translate("No metadata handler available"));
        handler->ReadDuration();
      });
    }));
    duration->addStretch(1);
    grid->addLayout(duration, row, 1, 1, 2);
    ++row;
  }
  {
    label("Auto Cue:");
    auto* cue = new QHBoxLayout();
    const std::vector<std::tuple<const char*, const char*, TCuePositionTypes>> buttons = {
        {"AutoCueIn", "Cue In", TCuePositionTypes{ptCueIn}},
        {"AutoFadeOut", "Fade Out", TCuePositionTypes{ptFadeOut}},
        {"AutoCueOut", "Cue Out", TCuePositionTypes{ptCueOut}},
        {"AutoCueAll", "All", TCuePositionTypes{ptCueIn, ptFadeOut, ptCueOut}}};
    for (const auto& [name, caption, types] : buttons) {
      // A lambda cannot capture a structured binding in C++17, so the types are copied into a
      // plain variable first.
      const TCuePositionTypes wanted = types;
      auto* b = button(name, caption, [this, wanted] { AutoCue(wanted); });
      b->setEnabled(fAutoCue != nullptr);
      cue->addWidget(b);
    }
    cue->addStretch(1);
    grid->addLayout(cue, row, 1, 1, 2);
    ++row;
  }
  // row is now one past the last used row. Giving this empty row all the spare height keeps the
  // others together at the top.
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);

  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  fOK = new QPushButton(MassEditText("OK"), this);
  fOK->setObjectName(QStringLiteral("OK"));
  fOK->setEnabled(false);
  auto* cancel = new QPushButton(MassEditText("Cancel"), this);
  cancel->setObjectName(QStringLiteral("Cancel"));
  bottom->addWidget(fOK);
  bottom->addWidget(cancel);
  top->addLayout(bottom);
  connect(fOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Has to come after the colour buttons are made, as it finds them by name.
  ShowColor();
}

// Shows a value only where all items agree. With titles "A", "A", "B" the text stays "A" at the
// second item and is cleared at the third; nothing sets it again, so the field ends up empty.
// Differing types show the first entry. Applying a field left empty this way writes the empty text
// to all items. The read scope also covers FillAttributeNames, which takes none itself.
void TMassEditItemForm::FillFromItems() {
  TReadScope read(*fPlaylist);
  const int count = fPlaylist->GetCount();
  if (count > 0) {
    IPlaylistItemPtr first = fPlaylist->GetItem(0);
    std::string title = first->GetTitle(), artist = first->GetArtist(), ending = first->GetEndType();
    TPlaylistItemType type = first->GetItemType();
    bool sameType = true;
    for (int i = 1; i < count; ++i) {
      IPlaylistItemPtr item = fPlaylist->GetItem(i);
      if (item->GetTitle() != title) title.clear();
      if (item->GetArtist() != artist) artist.clear();
      if (item->GetEndType() != ending) ending.clear();
      sameType = sameType && item->GetItemType() == type;
    }
    fTitle->setText(QString::fromStdString(title));
    fArtist->setText(QString::fromStdString(artist));
    fEnding->setText(QString::fromStdString(ending));
    fType->setCurrentIndex(sameType ? static_cast<int>(type) : 0);
  }
  FillAttributeNames();
}

// Offers the union of three sources, sorted and without duplicates: the combined standard
// attributes, those of the database access and the names the items already use.
void TMassEditItemForm::FillAttributeNames() {
  std::vector<std::string> names;
  auto addNames = [&](const IStandardAttributeListPtr& iList) {
    if (!iList) return;
    for (int i = 0; i < iList->GetCount(); ++i) AddUnique(names, iList->GetItem(i)->GetName());
  };
  addNames(GetCombinedStandardAttributes(fInstance));
  if (auto* access = DBAccessOf(fDBAccess)) {
    try {
      addNames(access->GetStandardAttributes());
    } catch (const std::exception&) {
      // A database that does not answer offers no names of its own.
    }
  }
  for (int i = 0; i < fPlaylist->GetCount(); ++i) {
    IStringsPtr attributes = fPlaylist->GetItem(i)->GetAttributes();
    for (int a = 0; a < attributes->GetCount(); ++a)
      if (!attributes->GetName(a).empty()) AddUnique(names, attributes->GetName(a));
  }
  // Filling must not look like typing: with signals on, AttributeNameChanged would run for these
  // steps and clear the value box.
  QSignalBlocker block(fAttributeName);
  fAttributeName->clear();
  for (const auto& name : names) fAttributeName->addItem(QString::fromStdString(name));
  // Qt selects the first entry when an empty box gets its items. Without this and the next line
  // the dialog would open with an attribute name nobody chose.
  fAttributeName->setCurrentIndex(-1);
  fAttributeName->setEditText(QString());
}

// Runs on each change of the name, typed or picked. Values belong to one attribute, so the old
// suggestions and text go at once; the new ones are fetched only when the value box is entered,
// which spares a database request per keystroke.
void TMassEditItemForm::AttributeNameChanged() {
  fAttributeValue->clear();
  fAttributeValue->setEditText(QString());
  Button("ApplyAttribute")->setEnabled(!fAttributeName->currentText().trimmed().isEmpty());
}

// Values from the attribute definitions and the database are gathered once per name and cached,
// even if the database failed, so it is asked at most once for a name while the dialog lives. The
// items' own values are added afresh on each call, because a run may have changed them: after
// "Calm" is applied, the next opening offers "Calm" although the cache is older.
std::vector<std::string> TMassEditItemForm::AttributeValues(const std::string& iName) {
  auto cached = fValueCache.find(iName);
  if (cached == fValueCache.end()) {
    std::vector<std::string> values;
    auto options = [&](const IStandardAttributeListPtr& iList) {
      auto attribute = iList ? iList->FindByName(iName) : nullptr;
      // Only the two drop-down kinds contribute their values; for other kinds the list rests on
      // the database and the items.
      if (!attribute || (attribute->GetKind() != akDropDown && attribute->GetKind() != akDropDownList)) return;
      IStringsPtr list = attribute->GetValues();
      for (int i = 0; i < list->GetCount(); ++i) AddUnique(values, list->GetItem(i));
    };
    options(GetCombinedStandardAttributes(fInstance));
    if (auto* access = DBAccessOf(fDBAccess)) {
      try {
        IStringsPtr parameters = TStringsAdapter::Create();
        parameters->Add("attributevalues");
        parameters->Add("name=" + iName);
        auto answer = access->ProcessRequestForStation("GET", "/items", access->GetDefaultStation(), parameters);
        // An answer of another shape is ignored, as are elements of the array that are not
        // strings.
        if (answer && answer->GetType() == ptArray)
          for (const auto& element : *answer->AsArray())
            if (element->GetType() == ptString) AddUnique(values, element->AsString()->GetValue());
      } catch (const std::exception&) {
        // Without the database the list offers what the items and the options hold.
      }
    }
    cached = fValueCache.emplace(iName, std::move(values)).first;
  }
  // A copy, so that the items' present values do not enter the cache and outlive a later change.
  std::vector<std::string> result = cached->second;
  for (int i = 0; i < fPlaylist->GetCount(); ++i) {
    IStringsPtr attributes = fPlaylist->GetItem(i)->GetAttributes();
    // The index test tells a missing attribute from one with an empty value; the latter is offered
    // as an empty entry.
    if (attributes->IndexOfName(iName) >= 0) AddUnique(result, attributes->GetValue(iName));
  }
  return result;
}

// A filter sees the event before the box does, so the suggestions are in place when the list
// opens. Clearing the box also clears its text, so what the user typed is saved first and put back
// after filling. The event is then passed on, as the box still has to take the focus or open.
bool TMassEditItemForm::eventFilter(QObject* iObject, QEvent* iEvent) {
  if (iObject == fAttributeValue && (iEvent->type() == QEvent::FocusIn || iEvent->type() == QEvent::MouseButtonPress)) {
    const std::string name = fAttributeName->currentText().trimmed().toStdString();
    if (!name.empty()) {
      const QString text = fAttributeValue->currentText();
      QSignalBlocker block(fAttributeValue);
      fAttributeValue->clear();
      for (const auto& value : AttributeValues(name)) fAttributeValue->addItem(QString::fromStdString(value));
      fAttributeValue->setEditText(text);
    }
  }
  return QDialog::eventFilter(iObject, iEvent);
}

void TMassEditItemForm::ChooseColor(TColor iColor) {
  fColor = iColor;
  ShowColor();
}

void TMassEditItemForm::ShowColor() {
  QPushButton* swatch = Button("ColorSwatch");
  if (fColor == clNone) {
    // An empty style sheet gives the button its normal look back.
    swatch->setStyleSheet(QString());
  } else {
    // TColor keeps red in the low byte.
    const QColor color(static_cast<int>(fColor & 0xFF), static_cast<int>((fColor >> 8) & 0xFF),
                       static_cast<int>((fColor >> 16) & 0xFF));
    // For example 0x0080FF has red 0xFF, green 0x80 and blue 0, and name() gives "#ff8000".
    swatch->setStyleSheet(QStringLiteral("background-color: %1;").arg(color.name()));
  }
  Button("ColorReset")->setEnabled(fColor != clNone);
}

// Searches from the newest window back. Null means that none is open, as closed windows have
// removed themselves from the list.
TProgressForm* TMassEditItemForm::LastProgressForm() const {
  for (auto it = fProgressForms.rbegin(); it != fProgressForms.rend(); ++it)
    if (auto* form = qobject_cast<TProgressForm*>(*it)) return form;
  return nullptr;
}

// Runs iProcedure over all items and returns false only if the run was cancelled; items whose
// errors were ignored do not change that. A cancel undoes nothing: with five items and a cancel at
// the third, the first two copies keep their change.
bool TMassEditItemForm::ApplyToItems(const TItemProcedure& iProcedure, TAutoClose iAutoClose, const std::string& iTitle) {
  std::vector<IPlaylistItemPtr> items;
  auto titles = TStringsAdapter::Create();
  {
    // The read scope lasts only while the items are collected. The run then works on its own list
    // of pointers, which also keeps the items alive.
    TReadScope read(*fPlaylist);
    for (int i = 0; i < fPlaylist->GetCount(); ++i) {
      items.push_back(fPlaylist->GetItem(i));
      titles->Add(items.back()->GetTitle());
    }
  }
  bool cancelled = false;
  {
    auto indicator = CreateProgressFormIndicator(fInstance, this, iTitle, iAutoClose, true);
    IProgressIndicatorAccessPtr progress = indicator->StartProgressWithItems(titles);
    if (TProgressForm* form = indicator->Form()) {
      // A window left open for reading goes with the dialog, or when its user closes it.
      form->setAttribute(Qt::WA_DeleteOnClose);
      fProgressForms.push_back(form);
      // QObject sends destroyed when the derived parts of the window are already gone, so the
      // pointer is only compared here and not used.
      connect(form, &QObject::destroyed, this, [this, form] {
        fProgressForms.erase(std::remove(fProgressForms.begin(), fProgressForms.end(), form), fProgressForms.end());
      });
    }
    bool ignoreAll = false;
    // One update spans the whole run, including the time an error question is open.
    TUpdateScope update(*fPlaylist);
    for (const IPlaylistItemPtr& item : items) {
      if (cancelled) break;
      // Each pass is one attempt at the same item with a progress line of its own. A break leaves
      // this loop only; whether the outer loop goes on depends on cancelled.
      for (;;) {
        IProgressIndicatorPtr line = progress->CreateProgressIndicator(item->GetTitle(), true, iAutoClose);
        try {
          iProcedure(item, line);
          // Simple setters ignore their progress line, so it is started for them once they have
          // succeeded. A procedure that started it itself, as Export does, is left alone.
          if (auto base = std::dynamic_pointer_cast<TBaseProgressFormIndicator>(line); base && !base->Started())
            line->StartProgress();
          break;
        } catch (const EAbort&) {
          // An abort, for instance from inside a long analysis, ends the whole run without a
          // question.
          cancelled = true;
          break;
        } catch (const std::exception& e) {
          line->SetError(e.what());
          // After "Ignore All" further errors are still noted on their lines, but no longer asked
          // about.
          if (ignoreAll) break;
          const int choice =
              ShowCommandLinkDialog(Translate("Error"), item->GetTitle() + ":\n\n" + e.what(),
                                    {Translate("Retry"), Translate("Ignore"), Translate("Ignore All"), Translate("Cancel")},
                                    3, tiError);
          // The answers are numbered in the order of the captions above: 0 "Retry", 1 "Ignore", 2
          // "Ignore All", 3 "Cancel". Changing that order means changing these tests.
          if (choice == 1) break;
          if (choice == 2) {
            ignoreAll = true;
            break;
          }
          if (choice == 3) {
            cancelled = true;
            break;
          }
          // Retry, or the question closed without an answer: the same item again.
        }
      }
    }
    update.End();
  }
  // Nothing disables OK again, so a cancelled run after a completed one leaves it enabled.
  if (!cancelled) fOK->setEnabled(true);
  return !cancelled;
}

// Items that are no files are passed over silently. Holding iRun by reference works because
// ApplyToItems has finished with the procedure when it returns.
void TMassEditItemForm::ApplyToFiles(
    const std::function<void(const IFilePlaylistItemPtr& iItem, const IProgressIndicatorPtr&)>& iRun) {
  ApplyToItems(
      [&iRun](const IPlaylistItemPtr& iItem, const IProgressIndicatorPtr& iProgress) {
        if (auto file = iItem->AsFile()) iRun(file, iProgress);
      },
      acNoErrors);
}

void TMassEditItemForm::AutoCue(TCuePositionTypes iTypes) {
  if (!fAutoCue) return;
  ApplyToFiles([this, iTypes](const IFilePlaylistItemPtr& i, const IProgressIndicatorPtr&) {
    fAutoCue->PerformAutoCueSelective(i, iTypes, true);
  });
}

// Asks once, then exports the dialog's copies as they stand, including edits not yet accepted with
// OK.
void TMassEditItemForm::Export(const std::string& iTitle,
                               const std::function<std::string(const IPlaylistItemPtr& iItem)>& iExportOne) {
  if (!ConfirmYesNo(Translate("Export metadata for all selected items?"))) return;
  ApplyToItems(
      [&iExportOne](const IPlaylistItemPtr& iItem, const IProgressIndicatorPtr& iProgress) {
        // Started before the export, so ApplyToItems does not start it a second time.
        auto line = iProgress->StartProgress();
        try {
          line->SetResult(iExportOne(iItem));
        } catch (const EAbort&) {
          // Passed on so that an abort ends the run instead of being noted as this item's error.
          throw;
        } catch (const std::exception& e) {
          // Handled here and not passed on, so a failed export shows on its line and the next item
          // follows without the retry question.
          line->SetError(e.what());
        }
      },
      acNever, iTitle);
}

// ---------------------------------------------------------------- running it for a caller

void SetMassEditRunner(TMassEditRunner iRunner) { MassEditRunner() = std::move(iRunner); }

// Returns true only if the dialog was accepted and the changes were written back; an empty or
// missing list, a failed clone and a cancel all give false with the originals untouched.
bool MassEditItems(QWidget* iOwner, IInstanceData& iInstance, const IPlaylistPtr& iItems,
                   const std::shared_ptr<IUpdateObject>& iOwnerList, IDBAccessPtr iDBAccess, bool iAllowDBImportExport) {
  if (!iItems || iItems->GetCount() == 0) return false;
  auto copies = std::dynamic_pointer_cast<IPlaylist>(iItems->CloneList());
  if (!copies) return false;
  int result;
  {
    TMassEditItemForm form(iOwner, std::move(iDBAccess), iAllowDBImportExport, copies, iInstance);
    // A runner set through SetMassEditRunner takes the place of exec() and must return a QDialog
    // result code. The block ends the dialog before anything is written back.
    result = MassEditRunner() ? MassEditRunner()(form) : form.exec();
  }
  if (result != QDialog::Accepted) return false;
  // Copies and originals are paired by position; the smaller count keeps the index valid in both
  // lists.
  const int count = std::min(iItems->GetCount(), copies->GetCount());
  {
    // A run of the owner's messages, not its lock: the items tell their
    // changes to the list on the list's own thread, and the run's end queued
    // behind them lets the list announce them together; the list goes on
    // playing meanwhile. An item that throws ends the run all the same.
    TQueuedMessageRun run(iOwnerList);
    for (int i = 0; i < count; ++i) iItems->GetItem(i)->Assign(copies->GetItem(i));
    run.End();
  }
  // Comes after the whole list is assigned and the run has ended, so whoever is told about one
  // item finds the others assigned as well.
  for (int i = 0; i < count; ++i) AnnounceItemEdited(iInstance, iItems->GetItem(i));
  return true;
}

}  // namespace skarvel
