// The pages of a found file in the Properties dialog: the general page (with the editor of the size the
// file will be recovered with), the details the preview knows plus the file's own, and the attributes and
// named streams of an NTFS or ReFS file, each shown in a hex view and savable to a file.
#include <QApplication>
#include <QComboBox>
#include <QCheckBox>
#include <QEvent>
#include <QFileDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstring>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "foundation/filenames.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/controls.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/progress.h"
#include "foundation/ui/system_icons.h"
#include "output/save_to_folder.h"
#include "ui/hexviewer/binhex.h"
#include "ui/main/properties/properties_dialog.h"
#include "ui/output/recovery_wizard_rules.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
// A string of the Properties text table by index.
QString P(int index) { return Q(lang::s_Properties[static_cast<size_t>(index)]); }
TPropertiesServices& S() { return PropertiesServices(); }

// The file the dialog shows: the caller's record, or the entry of the global list; nullptr when the
// number is wrong (the list may have been cleared behind the dialog).
const TFile* CurrentFile(const TfProperties& dialog) {
  // A by-buffer file lives in the dialog's own copy; any other file is looked up by number each
  // time.
  if (dialog.Object() == TPropertiesObject::poFileByBuffer) return &dialog.Info().aFile;
  if (Files.IsWrongNumber(dialog.Info().FileNumber)) return nullptr;
  return &Files.List[static_cast<size_t>(dialog.Info().FileNumber)];
}

// The file system of the file's drive: the dialog's record, else the file's own drive.
TFileSystem FileSystemOf(const TfProperties& dialog, const TFile& file) {
  // The dialog's drive record wins; otherwise the file's own drive, and fsUnknown when that number
  // is wrong.
  if (dialog.DriveInfo() != nullptr) return dialog.DriveInfo()->FileSystem;
  if (!Drives.IsWrongNumber(file.FileInfo.aDriveNumber))
    return Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)].FileSystem;
  return TFileSystem::fsUnknown;
}
int32_t BytesPerSectorOf(const TfProperties& dialog, const TFile& file) {
  if (dialog.DriveInfo() != nullptr) return dialog.DriveInfo()->BytesPerSector;
  if (!Drives.IsWrongNumber(file.FileInfo.aDriveNumber))
    return Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)].BytesPerSector;
  // 512 when no drive can be found.
  return 512;
}
int DriveNumberOf(const TfProperties& dialog, const TFile& file) {
  // The dialog's number when it is non-negative, else the file's own.
  return dialog.Info().DriveNumber >= 0 ? dialog.Info().DriveNumber : file.FileInfo.aDriveNumber;
}

bool IsDriveEntry(const TFileInfo& f) {
  // A negative icon index is never a drive entry.
  return f.IconIndex >= 0 && (f.IconIndex == SystemIcons().DiskNormal || f.IconIndex == SystemIcons().DiskDeleted);
}

QLineEdit* ValueBox(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  // ShowPages also removes the frame and the base colour of the boxes a page reports.
  box->setReadOnly(true);
  return box;
}

bool ParseSize(const QString& text, int64_t& value) {
  // Trimmed first, then parsed with the user's thousands separator.
  return ParsePropertiesNumber(text.trimmed().toStdString(), FormatSettings().thousandSeparator, value);
}

// Reads the streams of the dialog's file into its streams page; true when anything was listed.
bool ReadStreams(TfProperties& dialog);

// ---- General page ----

class TFilePage : public TPropertiesPageBase, public QObject {
 public:
  // page_ starts without a parent; the dialog's Page adopts it. QObject is a base only so the size
  // editor can be filtered.
  explicit TFilePage(TfProperties& dialog) : TPropertiesPageBase(dialog), page_(new QWidget) {
    page_->setObjectName("tsFile");
    auto* layout = new QVBoxLayout(page_);
    auto* head = new QHBoxLayout;
    imgFileIcon = new QLabel(page_);
    imgFileIcon->setObjectName("imgFileIcon");
    imgFileIcon->setFixedSize(32, 32);
    edFileName = ValueBox(page_, "edFileName");
    head->addWidget(imgFileIcon);
    head->addWidget(edFileName, 1);
    layout->addLayout(head);
    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 120);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(6);
    int row = 0;
    // A line takes both columns and advances the row; a caption fills column 0 only, and the value
    // added after it advances the row.
    auto line = [&](const char* name) {
      auto* l = new QFrame(page_);
      l->setObjectName(name);
      l->setFrameShape(QFrame::HLine);
      l->setFrameShadow(QFrame::Sunken);
      grid->addWidget(l, row++, 0, 1, 2);
      return l;
    };
    auto caption = [&](const char* name, const QString& text) {
      auto* label = new QLabel(text, page_);
      label->setObjectName(name);
      grid->addWidget(label, row, 0);
      return label;
    };
    line("Bevel1");
    lblFileCaptionType = caption("lblFileCaptionType", P(2));
    edFileType = ValueBox(page_, "edFileType");
    grid->addWidget(edFileType, row++, 1);
    line("Bevel2");
    lblFileCaptionLocation = caption("lblFileCaptionLocation", P(8));
    edFileLocation = ValueBox(page_, "edFileLocation");
    grid->addWidget(edFileLocation, row++, 1);
    lblFileCaptionSize = caption("lblFileCaptionSize", P(9));
    lblFileCaptionSize->setToolTip(P(34));
    {
      // One cell holds the shown size, the editor and the button; the editor and the shown size
      // are never visible together.
      auto* cell = new QWidget(page_);
      auto* box = new QHBoxLayout(cell);
      box->setContentsMargins(0, 0, 0, 0);
      edFileSize = ValueBox(cell, "edFileSize");
      edChangeFileSize = new QLineEdit(cell);
      edChangeFileSize->setObjectName("edChangeFileSize");
      edChangeFileSize->hide();
      // The filter takes Enter, Esc, focus changes and typed keys of the editor.
      edChangeFileSize->installEventFilter(this);
      // Edits by mouse or paste mark the dialog changed too, since they emit textEdited.
      QObject::connect(edChangeFileSize, &QLineEdit::textEdited, cell, [this] { dialog_.SetChanged(); });
      sbtnChangeFileSize = new QToolButton(cell);
      sbtnChangeFileSize->setObjectName("sbtnChangeFileSize");
      sbtnChangeFileSize->setText(QStringLiteral("..."));
      sbtnChangeFileSize->setToolTip(P(34));
      sbtnChangeFileSize->hide();
      QObject::connect(sbtnChangeFileSize, &QToolButton::clicked, cell, [this] { sbtnChangeFileSizeClick(); });
      box->addWidget(edFileSize, 1);
      box->addWidget(edChangeFileSize, 1);
      box->addWidget(sbtnChangeFileSize);
      grid->addWidget(cell, row++, 1);
    }
    lblFileCaptionOnDisk = caption("lblFileCaptionOnDisk", P(10));
    edFileOnDisk = ValueBox(page_, "edFileOnDisk");
    grid->addWidget(edFileOnDisk, row++, 1);
    line("Bevel3");
    lblFileCaptionCreated = caption("lblFileCaptionCreated", P(11));
    edFileCreated = ValueBox(page_, "edFileCreated");
    grid->addWidget(edFileCreated, row++, 1);
    lblFileCaptionModified = caption("lblFileCaptionModified", P(12));
    edFileModified = ValueBox(page_, "edFileModified");
    grid->addWidget(edFileModified, row++, 1);
    lblFileCaptionAccessed = caption("lblFileCaptionAccessed", P(13));
    edFileAccessed = ValueBox(page_, "edFileAccessed");
    grid->addWidget(edFileAccessed, row++, 1);
    // Kept so it can be hidden with the attributes on file systems without them.
    Bevel9 = line("Bevel9");
    lblFileCaptionAttributes = caption("lblFileCaptionAttributes", P(14));
    lblFileAttributes = new QLabel(page_);
    lblFileAttributes->setObjectName("lblFileAttributes");
    grid->addWidget(lblFileAttributes, row++, 1);
    line("Bevel10");
    lblFileCaptionStatus = caption("lblFileCaptionStatus", P(6));
    edFileStatus = ValueBox(page_, "edFileStatus");
    grid->addWidget(edFileStatus, row++, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
  }

  QWidget* Widget() override { return page_; }
  std::vector<QLineEdit*> ValueBoxes() override {
    return {edFileName, edFileType, edFileLocation, edFileSize, edFileOnDisk, edFileCreated, edFileModified,
            edFileAccessed, edFileStatus};
  }
  QWidget* FocusControl() override { return edFileName; }

  void Fill() override {
    const TFile* file = CurrentFile(dialog_);
    if (file == nullptr) return;
    const TFileInfo& f = file->FileInfo;
    const bool byBuffer = dialog_.Object() == TPropertiesObject::poFileByBuffer;
    // Reset is offered only for editable files that are not folders and not by-buffer.
    dialog_.SetResetVisible(!byBuffer && dialog_.CanEdit() && !f.blnFolder);
    // The page adds exactly one caption per fill, which keeps Captions in step with the tab
    // indexes.
    dialog_.AddCaption(Q(FormatLanguageText(lang::s_Properties[0], {f.strName})));
    const QImage icon = frGeneral().ilFiles32.Image(f.IconIndex);
    imgFileIcon->setPixmap(icon.isNull() ? QPixmap() : QPixmap::fromImage(icon));
    edFileName->setText(Q(f.strName));
    // A Reset refill may come while the editor is open; it is closed before the boxes are
    // refilled.
    CloseEditor();
    edFileSize->clear();
    edChangeFileSize->clear();
    edFileOnDisk->clear();
    const bool drive = IsDriveEntry(f);
    lblFileCaptionOnDisk->setVisible(!drive);
    // A drive entry shows its size only when it is at least 1 and fills no editor text, so its
    // size never becomes editable.
    if (drive) {
      edFileType->setText(Q(lang::e_Drives[6]));
      if (f.aSize >= 1) edFileSize->setText(Q(FormatSizeWithBytes(f.aSize)));
    } else if (f.blnFolder) {
      edFileType->setText(Q(lang::e_General[6]));
    } else {
      edFileType->setText(Q(Files.GetType(f.strName)));
      edFileSize->setText(Q(FormatSizeWithBytes(f.aSize)));
      edChangeFileSize->setText(Q(FormatNumber(f.aSize)));
      edFileOnDisk->setText(Q(FormatSizeWithBytes(Files.GetSizeOnDisk(*file))));
    }
    edFileLocation->setText(Q(dialog_.Info().Location));
    // Each of these boxes gets a hint when its text does not fit.
    for (QLineEdit* box : {edFileLocation, edFileSize, edFileOnDisk}) SetHintIfTruncated(box);
    edFileStatus->setText(Q(dialog_.Info().IsFileDeleted ? lang::e_Files[1] : lang::e_Files[0]));
    edFileCreated->setText(Q(FormatFileDateTime(f.TimeStamp.dtCreated, "c")));
    edFileModified->setText(Q(FormatFileDateTime(f.TimeStamp.dtModified, "c")));
    const TFileSystem fs = FileSystemOf(dialog_, *file);
    const bool attributes = TDrives::FilesHaveAttributes(fs);
    Bevel9->setVisible(attributes);
    lblFileCaptionAttributes->setVisible(attributes);
    lblFileAttributes->setVisible(attributes);
    lblFileAttributes->setText(Q(TFiles::GetProperties(*file)));
    // An empty format for the file system leaves the box blank, and the loop below then hides it.
    const std::string accessed = AccessedTimeFormat(fs);
    edFileAccessed->setText(accessed.empty() ? QString() : Q(FormatFileDateTime(f.TimeStamp.dtAccessed, accessed)));
    // The size can be corrected only for an entry of the global list that has a size.
    sizeEditable_ = dialog_.CanEdit() && dialog_.Object() == TPropertiesObject::poFile && !drive &&
                    !edFileSize->text().isEmpty() && !f.blnFolder;
    sbtnChangeFileSize->setVisible(sizeEditable_);
    // Only accepted while the dialog is filling, which is the only time Fill runs.
    if (!f.blnFolder) dialog_.AppendPage(TPropertiesPage::tsDetails);
    // The streams page is shown only when its reader listed something for this file.
    if (ReadStreams(dialog_)) dialog_.AppendPage(TPropertiesPage::tsADS);
    // Boxes left blank are hidden rather than shown empty.
    for (QLineEdit* box : {edFileStatus, edFileLocation, edFileSize, edFileOnDisk, edFileCreated, edFileModified,
                           edFileAccessed})
      box->setVisible(!box->text().trimmed().isEmpty());
  }

  // The first click opens the editor; the second applies it. Typing "2048" and clicking shows
  // FormatSizeWithBytes(2048) and rewrites the editor as FormatNumber(2048). Text that does not
  // parse leaves the shown size as it was; the editor closes either way.
  void sbtnChangeFileSizeClick() {
    if (edChangeFileSize->isHidden()) {
      edFileSize->hide();
      edChangeFileSize->show();
      edChangeFileSize->setFocus();
      // Enter now reaches the editor instead of pressing OK.
      EditorFocus(true);
      return;
    }
    int64_t value = 0;
    if (ParseSize(edChangeFileSize->text(), value)) {
      edFileSize->setText(Q(FormatSizeWithBytes(value)));
      SetHintIfTruncated(edFileSize);
      edChangeFileSize->setText(Q(FormatNumber(value)));
    }
    CloseEditor();
  }

  // Esc closes the editor and puts the shown size back into it: what OK commits is what the page shows.
  void CancelEditor() {
    int64_t shown = 0;
    // sizeShown_ is -1 when the editor last held nothing parseable; the file's current size is
    // used then.
    if (sizeShown_ >= 0) {
      shown = sizeShown_;
    } else if (const TFile* file = CurrentFile(dialog_)) {
      shown = file->FileInfo.aSize;
    }
    edChangeFileSize->setText(Q(FormatNumber(shown)));
    CloseEditor();
  }

  // Only a deferred write, so nothing changes until every page has committed.
  void Commit(TPropertiesCommit& commit) override {
    if (!sizeEditable_) return;
    int64_t value = 0;
    // Editor text that does not parse writes nothing.
    if (!ParseSize(edChangeFileSize->text(), value)) return;
    const int number = dialog_.Info().FileNumber;
    // The number is checked again when the write runs, in case the list changed in between.
    commit.Defer([number, value] {
      if (!Files.IsWrongNumber(number)) Files.List[static_cast<size_t>(number)].FileInfo.aSize = value;
    });
  }

  // Runs after the Reset refill, so sizeEditable_ is already the refill's verdict. Showing the
  // default size and marking the form changed means OK writes the default unless the user edits
  // again.
  void AfterResetFill() override {
    const TFile* file = CurrentFile(dialog_);
    if (file == nullptr || dialog_.Object() != TPropertiesObject::poFile || !sizeEditable_) return;
    CloseEditor();
    const int64_t size = file->FileInfo.DefaultSize;
    edFileSize->setText(Q(FormatSizeWithBytes(size)));
    SetHintIfTruncated(edFileSize);
    edChangeFileSize->setText(Q(FormatNumber(size)));
    sizeShown_ = size;
    dialog_.SetChanged();
  }

 protected:
  // Focus changes move the default button. Enter applies and Esc cancels, and both are eaten so
  // they never reach OK or Cancel.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != edChangeFileSize) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) EditorFocus(true);
    if (event->type() == QEvent::FocusOut) EditorFocus(false);
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      sbtnChangeFileSizeClick();
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      CancelEditor();
      return true;
    }
    const QString text = key->text();
    // Keys without text (arrows, Delete) and Ctrl or Alt combinations pass unjudged, so shortcuts
    // such as paste still work.
    if (text.isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
    const std::u32string chars = text.toStdU32String();
    // Only the first code point of the key's text is judged.
    switch (PropertiesKeyVerdict(chars.empty() ? 0 : chars.front())) {
      case TKeyVerdict::kvDrop:
        return true;
      case TKeyVerdict::kvPassChanged:
        dialog_.SetChanged();
        return false;
      case TKeyVerdict::kvPass:
        return false;
    }
    return false;
  }

 private:
  void CloseEditor() {
    const bool hadFocus = edChangeFileSize->hasFocus();
    edChangeFileSize->hide();
    edFileSize->setVisible(!edFileSize->text().trimmed().isEmpty());
    int64_t value = 0;
    // sizeShown_ becomes the editor's value, or -1 when it does not parse; CancelEditor reads it
    // back.
    sizeShown_ = ParseSize(edChangeFileSize->text(), value) ? value : -1;
    EditorFocus(false);
    // The focus moves to the button so it does not jump elsewhere when the editor hides.
    if (hadFocus) sbtnChangeFileSize->setFocus();
  }
  // Enter and Esc belong to the editor while it has the focus, not to OK and Cancel.
  void EditorFocus(bool editing) {
    if (dialog_.OkButton() != nullptr) dialog_.OkButton()->setDefault(!editing);
  }

  QWidget* page_;
  // Set by each Fill; Commit and AfterResetFill do nothing while it is false.
  bool sizeEditable_ = false;
  // The size last shown after closing the editor; -1 for none.
  int64_t sizeShown_ = -1;
  QLabel* imgFileIcon;
  QLineEdit* edFileName;
  QLabel* lblFileCaptionType;
  QLineEdit* edFileType;
  QLabel* lblFileCaptionLocation;
  QLineEdit* edFileLocation;
  QLabel* lblFileCaptionSize;
  QLineEdit* edFileSize;
  QLineEdit* edChangeFileSize;
  QToolButton* sbtnChangeFileSize;
  QLabel* lblFileCaptionOnDisk;
  QLineEdit* edFileOnDisk;
  QLabel* lblFileCaptionCreated;
  QLineEdit* edFileCreated;
  QLabel* lblFileCaptionModified;
  QLineEdit* edFileModified;
  QLabel* lblFileCaptionAccessed;
  QLineEdit* edFileAccessed;
  QFrame* Bevel9;
  QLabel* lblFileCaptionAttributes;
  QLabel* lblFileAttributes;
  QLabel* lblFileCaptionStatus;
  QLineEdit* edFileStatus;
};

// ---- Details page ----

class TDetailsPage : public TPropertiesPageBase {
 public:
  explicit TDetailsPage(TfProperties& dialog) : TPropertiesPageBase(dialog), page_(new QWidget) {
    page_->setObjectName("tsDetails");
    auto* layout = new QVBoxLayout(page_);
    lvDetails = new QTreeWidget(page_);
    lvDetails->setObjectName("lvDetails");
    lvDetails->setColumnCount(2);
    lvDetails->setHeaderLabels({P(51), P(52)});
    lvDetails->setRootIsDecorated(false);
    lvDetails->setItemsExpandable(false);
    lvDetails->header()->resizeSection(0, 150);
    layout->addWidget(lvDetails);
  }
  QWidget* Widget() override { return page_; }
  void Fill() override {
    // Takes the first window caption (the file page's, being the first tab) or its own title when
    // there is none.
    dialog_.AddCaption(dialog_.WindowCaptions().isEmpty() ? P(50) : dialog_.WindowCaptions().front());
    // Emptied on each fill, so the next activation loads the rows again.
    lvDetails->clear();
  }
  void Activated() override {
    // A non-empty list means it is already loaded.
    if (lvDetails->topLevelItemCount() > 0) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Exceptions are swallowed so the cursor is always restored; rows added before a failure stay.
    try {
      AddPreviewDetails();
      AddFileDetails();
    } catch (...) {
    }
    QApplication::restoreOverrideCursor();
  }

 private:
  // A bold, full-width, non-selectable top-level row whose id is kept in UserRole so GroupOf can
  // find it.
  QTreeWidgetItem* Group(int id, const QString& header) {
    auto* group = new QTreeWidgetItem(lvDetails, {header});
    group->setData(0, Qt::UserRole, id);
    group->setFirstColumnSpanned(true);
    QFont font = group->font(0);
    font.setBold(true);
    group->setFont(0, font);
    group->setFlags(Qt::ItemIsEnabled);
    group->setExpanded(true);
    return group;
  }
  QTreeWidgetItem* GroupOf(int id) {
    // Linear search; the first group with the id wins.
    for (int i = 0; i < lvDetails->topLevelItemCount(); ++i)
      if (lvDetails->topLevelItem(i)->data(0, Qt::UserRole).toInt() == id) return lvDetails->topLevelItem(i);
    return nullptr;
  }
  void AddPreviewDetails() {
    // Preview details exist only for entries of the global list and only when the hook is set.
    if (!OnGetPreviewDetails || dialog_.Object() == TPropertiesObject::poFileByBuffer) return;
    TDetails details;
    OnGetPreviewDetails(details, dialog_.Info().FileNumber);
    // Groups get ids from 1 in order, and each line goes under the latest one. For [line A, group
    // G, line B]: A goes under an untitled group 0, G gets id 1, and B goes under G.
    int counter = 0;
    for (const TDetail& d : details) {
      if (d.IsGroup) {
        Group(++counter, Q(d.Caption));
        continue;
      }
      QTreeWidgetItem* group = GroupOf(counter);
      // A line before the first group has no header to sit under: it gets an untitled one.
      if (group == nullptr) group = Group(counter, QString());
      new QTreeWidgetItem(group, {Q(d.Caption), Q(d.Value)});
    }
  }
  void AddFileDetails() {
    const TFile* file = CurrentFile(dialog_);
    if (file == nullptr) return;
    const TFileInfo& f = file->FileInfo;
    std::vector<int> ids;
    for (int i = 0; i < lvDetails->topLevelItemCount(); ++i)
      ids.push_back(lvDetails->topLevelItem(i)->data(0, Qt::UserRole).toInt());
    // NextDetailsGroupId picks the id from the ones already used, so the file's group does not
    // take a preview group's id.
    QTreeWidgetItem* group = Group(NextDetailsGroupId(ids), P(53));
    auto row = [&](int label, const std::string& value) { new QTreeWidgetItem(group, {P(label), Q(value)}); };
    row(54, f.strName);
    row(55, Files.GetType(f.strName));
    row(56, dialog_.Info().Location);
    row(57, FormatFileDateTime(f.TimeStamp.dtCreated, "c"));
    row(58, FormatFileDateTime(f.TimeStamp.dtModified, "c"));
    row(59, FormatSize(f.aSize));
  }

  QWidget* page_;
  QTreeWidget* lvDetails;
};

// ---- Data Streams page ----

class TStreamsPage : public TPropertiesPageBase {
 public:
  explicit TStreamsPage(TfProperties& dialog) : TPropertiesPageBase(dialog), page_(new QWidget) {
    page_->setObjectName("tsADS");
    auto* layout = new QVBoxLayout(page_);
    spADS = new QSplitter(Qt::Vertical, page_);
    spADS->setObjectName("spADS");
    spADS->setChildrenCollapsible(false);
    lvADS = new QTreeWidget(spADS);
    lvADS->setObjectName("lvADS");
    lvADS->setColumnCount(4);
    lvADS->setHeaderLabels({P(41), P(42), P(43), P(44)});
    lvADS->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    lvADS->setRootIsDecorated(false);
    lvADS->setMinimumHeight(60);
    lvADS->setContextMenuPolicy(Qt::ActionsContextMenu);
    ADSViewer = new TATBinHex(spADS);
    ADSViewer->setObjectName("ADSViewer");
    ADSViewer->SetMode(TATBinHexMode::vbmodeHex);
    ADSViewer->setMinimumHeight(60);
    // The viewer holds no data; it pulls bytes through this callback as it scrolls.
    ADSViewer->OnReadBuffer = [this](int64_t position, uint8_t* buffer, uint32_t count, uint32_t& read) {
      return StreamViewerReadBuffer(position, buffer, count, read);
    };
    spADS->addWidget(lvADS);
    spADS->addWidget(ADSViewer);
    // A file has few streams: most of the height goes to the bytes.
    spADS->setStretchFactor(0, 1);
    spADS->setStretchFactor(1, 3);
    layout->addWidget(spADS, 1);
    stNoADS = new QLabel(P(36), page_);
    stNoADS->setObjectName("stNoADS");
    stNoADS->setAlignment(Qt::AlignCenter);
    layout->addWidget(stNoADS, 1);
    auto* bottom = new QWidget(page_);
    bottom->setObjectName("pnADS");
    auto* row = new QHBoxLayout(bottom);
    row->setContentsMargins(0, 0, 0, 0);
    cbShowSystemADS = new QCheckBox(P(37), bottom);
    cbShowSystemADS->setObjectName("cbShowSystemADS");
    // Starts from the stored setting and writes it back on every toggle.
    cbShowSystemADS->setChecked(Settings.Properties.SystemAttributes);
    row->addWidget(cbShowSystemADS, 1);
    pnADSMenu = new QWidget(bottom);
    pnADSMenu->setObjectName("pnADSMenu");
    auto* menu = new QHBoxLayout(pnADSMenu);
    menu->setContentsMargins(0, 0, 0, 0);
    cmbADSEncoding = new QComboBox(pnADSMenu);
    cmbADSEncoding->setObjectName("cmbADSEncoding");
    // The text encodings the viewer draws.
    cmbADSEncoding->addItem(QStringLiteral("ANSI"), 0);
    cmbADSEncoding->addItem(QStringLiteral("OEM"), 1);
    cmbADSEncoding->addItem(QStringLiteral("UTF-8"), 73);
    cmbADSEncoding->addItem(QStringLiteral("UTF-16 LE"), 74);
    cmbADSEncoding->addItem(QStringLiteral("UTF-16 BE"), 75);
    tbtnADSSave = new QToolButton(pnADSMenu);
    tbtnADSSave->setObjectName("tbtnADSSave");
    tbtnADSSave->setText(P(38));
    tbtnADSSave->setToolTip(P(39));
    menu->addWidget(cmbADSEncoding);
    menu->addWidget(tbtnADSSave);
    row->addWidget(pnADSMenu);
    layout->addWidget(bottom);
    // On the list's context menu; disabled until a stream is selected.
    actADSSave = new QAction(P(38), lvADS);
    actADSSave->setObjectName("actADSSave");
    actADSSave->setToolTip(P(39));
    actADSSave->setEnabled(false);
    lvADS->addAction(actADSSave);
    QObject::connect(actADSSave, &QAction::triggered, page_, [this] { actADSSaveExecute(); });
    QObject::connect(tbtnADSSave, &QToolButton::clicked, page_, [this] { actADSSaveExecute(); });
    QObject::connect(cbShowSystemADS, &QCheckBox::toggled, page_, [this] { cbShowSystemADSClick(); });
    QObject::connect(lvADS, &QTreeWidget::itemSelectionChanged, page_, [this] { lvADSChange(); });
    QObject::connect(cmbADSEncoding, &QComboBox::currentIndexChanged, page_, [this] {
      ADSViewer->SetTextEncoding(cmbADSEncoding->currentData().toInt());
    });
    // List and splitter stay hidden until FillStreamList finds a row.
    lvADS->hide();
    spADS->hide();
  }
  ~TStreamsPage() override {
    // The NTFS reader keeps the records it read for the list; they are not needed once the dialog goes.
    // Not while an analysis or a save waits in the message loop under this dialog: its read may still be
    // walking that cache, and the cache is dropped again when that work's drive goes anyway.
    if (CanAnalyse || CanSaveFiles) return;
    // Done only when the NTFS reader offers ClearMemory; a failure is swallowed, since a
    // destructor must not throw.
    if (const TReaderOps* ops = ReaderFor(static_cast<int>(TFileSystem::fsNTFS)); ops && ops->ClearMemory) {
      try {
        ops->ClearMemory();
      } catch (...) {
      }
    }
  }

  QWidget* Widget() override { return page_; }

  // Reads the list (the file page asks before it appends this page).
  bool Read() {
    ADS.clear();
    // A fresh read forgets the old list, so FillStreamList does not restore a selection from it.
    filled_ = false;
    const TFile* file = CurrentFile(dialog_);
    if (file == nullptr) return false;
    const TFileSystem fs = FileSystemOf(dialog_, *file);
    const bool ntfsOrRefs = fs == TFileSystem::fsNTFS || fs == TFileSystem::fsReFS;
    // A by-buffer file is always read; any other only when FileStreamsReadable allows it.
    const bool read = dialog_.Object() == TPropertiesObject::poFileByBuffer || FileStreamsReadable(*file);
    const TReaderOps* ops = ReaderFor(static_cast<int>(fs));
    if (!ntfsOrRefs || !read || ops == nullptr || !ops->FillADS) return false;
    try {
      ops->FillADS(*file, ADS);
    } catch (...) {
      // A read that throws drops whatever it had listed.
      ADS.clear();
    }
    // System streams count too, so the page can be added while the check box hides every row; it
    // then shows stNoADS.
    return !ADS.empty();
  }
  void Fill() override {
    dialog_.AddCaption(dialog_.WindowCaptions().isEmpty() ? P(35) : dialog_.WindowCaptions().front());
    FillStreamList();
  }
  bool HasStreams() const { return !ADS.empty(); }

  void FillStreamList() {
    int selected = -1;
    // On a refill of a filled list, the selected stream is found again by its ADS index: with
    // stream 3 selected, toggling the system check box keeps 3 selected if it is still listed.
    if (filled_) selected = SelectedStream();
    {
      // Blocked so clearing and adding rows do not call lvADSChange per row; it runs once at the
      // end.
      const QSignalBlocker block(lvADS);
      lvADS->clear();
      for (size_t i = 0; i < ADS.size(); ++i) {
        const TADS& s = ADS[i];
        if (s.IsSystem && !cbShowSystemADS->isChecked()) continue;
        auto* item = new QTreeWidgetItem(lvADS, {Q(StreamTypeCaption(s.aType)), Q(s.Name), Q(FormatSize(s.aSize)),
                                                 Q(s.sType)});
        // Rows keep their ADS index because hidden system streams make the row number differ from
        // it.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        // The tips of the stream list: the type code in decimal, the exact size of a stream of 1 KiB and up.
        item->setToolTip(0, QString::number(s.aType));
        // A 1024-byte stream gets the exact-bytes tip; a 1023-byte one does not.
        if (s.aSize >= 1024) item->setToolTip(2, Q(FormatBytes(s.aSize)));
        if (static_cast<int>(i) == selected) {
          lvADS->setCurrentItem(item);
          item->setSelected(true);
        }
      }
    }
    filled_ = true;
    const bool any = lvADS->topLevelItemCount() > 0;
    lvADS->setVisible(any);
    spADS->setVisible(any);
    stNoADS->setVisible(!any);
    // Brings the save action, the viewer and the menu in line with the new selection.
    lvADSChange();
  }

  void cbShowSystemADSClick() {
    Settings.Properties.SystemAttributes = cbShowSystemADS->isChecked();
    FillStreamList();
  }
  void lvADSChange() {
    actADSSave->setEnabled(SelectedStream() >= 0);
    ShowSelectedStream();
  }

  int SelectedStream() const {
    const QList<QTreeWidgetItem*> items = lvADS->selectedItems();
    if (items.isEmpty()) return -1;
    const int n = items.front()->data(0, Qt::UserRole).toInt();
    // A stored index that is outside the current list counts as no selection.
    return n >= 0 && static_cast<size_t>(n) < ADS.size() ? n : -1;
  }

  void ShowSelectedStream() {
    const int n = SelectedStream();
    if (n >= 0) {
      const TADS& s = ADS[static_cast<size_t>(n)];
      const TFile* file = CurrentFile(dialog_);
      ADSViewer->SetBytesPerSector(s.aType == 128 && file != nullptr ? BytesPerSectorOf(dialog_, *file) : 0);
      // The viewer is opened with the stream's size; its bytes come through
      // StreamViewerReadBuffer.
      ADSViewer->OpenBuf(s.aSize, true);
      ADSViewer->show();
    } else {
      ADSViewer->hide();
      // With nothing selected the viewer is hidden and closed, and so are the encoding and save
      // controls below.
      ADSViewer->Close(true);
    }
    pnADSMenu->setVisible(n >= 0);
    cmbADSEncoding->setVisible(n >= 0);
  }

  // Reads through the reader; what it cannot give (a damaged run, the end of a short stream) shows as zeros.
  bool StreamViewerReadBuffer(int64_t position, uint8_t* buffer, uint32_t count, uint32_t& read) {
    read = 0;
    const int n = SelectedStream();
    const TFile* file = CurrentFile(dialog_);
    // Nothing selected, a zero count or a vanished file yields false with read 0.
    if (n < 0 || count == 0 || file == nullptr) return false;
    std::vector<uint8_t> data;
    try {
      ReadFileData(data, *file, position, count, n);
    } catch (...) {
      data.clear();
    }
    // A short read is padded with zeros and read is always count: asking 4096 when the reader
    // gives 1000 copies 1000 bytes, zeroes 3096 and reports 4096.
    const size_t got = std::min<size_t>(data.size(), count);
    if (got > 0) std::memcpy(buffer, data.data(), got);
    if (got < count) std::memset(buffer + got, 0, count - got);
    read = count;
    return read > 0;
  }

  void actADSSaveExecute() {
    const int n = SelectedStream();
    const TFile* current = CurrentFile(dialog_);
    // While the list is hidden there is no stream to save.
    if (n < 0 || current == nullptr || lvADS->isHidden()) return;
    const TFile file = *current;  // the list may change while the progress window pumps messages
    // Copied for the same reason as the file.
    const TADS stream = ADS[static_cast<size_t>(n)];
    // The proposed name comes from the disk: repaired like any other found name.
    std::string proposed = file.FileInfo.strName;
    // For a file "a.txt" and a stream "x" this proposes "a.txt_x.dat" when no character is
    // removed.
    if (!stream.Name.empty()) proposed += "_" + stream.Name;
    proposed = RemoveInvalidFileNameChars(proposed) + ".dat";
    const QString target = AskTarget(Q(proposed));
    // An empty answer means the user cancelled.
    if (target.isEmpty()) return;
    const std::string path = target.toStdString();
    const int drive = DriveNumberOf(dialog_, file);
    // A target on the examined drive needs a yes; a no ends the save.
    if (IsOnSourceDrive(path, drive) && !ConfirmSameDrive()) return;
    // Raised for the whole save; the cancel callback lowers it, and the page's destructor checks
    // it too.
    CanSaveFiles = true;
    TSaveFileResult result;
    try {
      // Runs under the progress window; result is filled through the reference.
      auto work = [&] { result = SaveFile(file, path, n, stream.aSize); };
      auto cancel = [] { CanSaveFiles = false; };
      if (S().RunWithProgress)
        S().RunWithProgress(page_, P(45), work, cancel);
      else
        ShowProgress(page_->window(), P(45), work, cancel, {});
    } catch (...) {
      // -1 is not above zero, so the warning shows without an error text.
      result.Error = -1;
    }
    // Lowered flag or a cancelled result both end silently, without a message.
    const bool cancelled = !CanSaveFiles || result.Cancelled;
    CanSaveFiles = false;
    if (cancelled) return;
    if (result.Complete()) {
      Tell(P(46), mbIconInformation);
    } else {
      QString text = Q(lang::e_Message[5]);
      // A positive error adds its path and system text; otherwise a size mismatch adds written
      // against expected bytes.
      if (result.Error > 0)
        text += "\n" + Q(result.ErrorPath) + ": " + QString::fromLocal8Bit(std::strerror(result.Error));
      else if (result.BytesWritten != result.BytesExpected)
        text += "\n" + Q(FormatBytes(result.BytesWritten)) + " / " + Q(FormatBytes(result.BytesExpected));
      Tell(text, mbIconWarning);
    }
  }

 private:
  // The service wins when set; else a Qt save dialog that adds ".dat" and offers the table's
  // filter text up to its first '|'.
  QString AskTarget(const QString& proposed) {
    if (S().AskStreamTarget) return S().AskStreamTarget(page_, proposed);
    QFileDialog dialog(page_->window(), P(38), proposed);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("dat"));
    dialog.setNameFilters({QStringLiteral("Data File (*.dat)"), P(40).section('|', 0, 0)});
    dialog.selectFile(proposed);
    // Cancelled or with no file chosen, the answer is empty.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
  }
  bool IsOnSourceDrive(const std::string& path, int drive) {
    try {
      if (S().IsTargetOnSourceDrive) return S().IsTargetOnSourceDrive(path, drive);
      return IsTargetOnSourceDrive(path, drive);
    } catch (...) {
      // A check that throws counts as not on the source drive, so no question is asked.
      return false;
    }
  }
  bool ConfirmSameDrive() {
    if (S().ConfirmSameDrive) return S().ConfirmSameDrive();
    // Only Yes goes on.
    return ShowMessageBox(Q(SameDriveQuestionText()), mbIconWarning, mbYesNo) == idYes;
  }
  void Tell(const QString& text, int icon) {
    // Information goes to Inform and everything else to Warn when set; without the service a
    // message box shows it.
    if (icon == mbIconInformation && S().Inform) return S().Inform(text);
    if (icon != mbIconInformation && S().Warn) return S().Warn(text);
    ShowMessageBox(text, icon, mbOK);
  }

  QWidget* page_;
  // Whether the list was built since the last Read; a restore of the selection needs it.
  bool filled_ = false;
  // Every stream the reader listed, system ones included; rows point into it by index.
  TADSDynArray ADS;
  QSplitter* spADS;
  QTreeWidget* lvADS;
  TATBinHex* ADSViewer;
  QLabel* stNoADS;
  QCheckBox* cbShowSystemADS;
  QWidget* pnADSMenu;
  QComboBox* cmbADSEncoding;
  QToolButton* tbtnADSSave;
  QAction* actADSSave;
};

bool ReadStreams(TfProperties& dialog) {
  // Creates the streams page on first ask; the cast yields null when tsADS is registered to
  // another page type, and no streams are read then.
  auto* page = dynamic_cast<TStreamsPage*>(dialog.Page(TPropertiesPage::tsADS));
  return page != nullptr && page->Read();
}

// Static initialisers register the three file pages before any dialog opens.
const bool kRegistered = [] {
  RegisterPropertiesPage(TPropertiesPage::tsFile, [](TfProperties& d) { return std::make_unique<TFilePage>(d); });
  RegisterPropertiesPage(TPropertiesPage::tsDetails,
                         [](TfProperties& d) { return std::make_unique<TDetailsPage>(d); });
  RegisterPropertiesPage(TPropertiesPage::tsADS, [](TfProperties& d) { return std::make_unique<TStreamsPage>(d); });
  return true;
}();

}  // namespace
