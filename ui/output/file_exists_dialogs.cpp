/*
 * Two modal dialogs for output names. One asks what to do when a file's name already exists:
 * replace, skip, resume or rename, each once or for all, or cancel. The other asks for a new name
 * and can swap the characters file names may not hold for a chosen one. InstallRecoveryDialogs
 * registers ShowFileExists and ShowRename as the engine's hooks. Each shows its dialog over the
 * main window and hands back the answer and the name through its arguments or its return value.
 */
#include "ui/output/file_exists_dialogs.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "engine/core/files.h"
#include "foundation/filenames.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/controls.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"

namespace {

// Looks up a language entry by section name and index and turns it into a widget text.
QString Lang(const char* section, int index) { return QString::fromStdString(LanguageText(section, index)); }

// Typed characters that file names may not hold are refused (pasted ones are caught when the name is used).
class TNameKeyFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  // A key press whose text holds a character file names may not hold is eaten. Enter, line feed,
  // Backspace, Escape, Tab and Delete are exempt, so they still reach the edit and the dialog.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const QString text = static_cast<QKeyEvent*>(event)->text();
      if (!text.isEmpty() && FindInvalidFileNameChar(text.toStdString()) != 0 && text != "\r" && text != "\n" &&
          text != "\b" && text != "\x1b" && text != "\t" && text != QString(QChar(127)))
        return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

// Every button is 110 by 25 and not auto-default, so Enter goes only to the button marked as
// default.
QPushButton* Button(QWidget* parent, const char* name, const QString& caption, int x, int y) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setGeometry(x, y, 110, 25);
  b->setAutoDefault(false);
  return b;
}

// A panel is 56 high, room for two buttons at y 0 and 31 (31 + 25 = 56).
QWidget* Panel(QWidget* parent, const char* name, int x, int width) {
  auto* p = new QWidget(parent);
  p->setObjectName(name);
  p->setGeometry(x, 0, width, 56);
  return p;
}

// Selects the name without its extension, the way a rename starts.
void SelectStem(QLineEdit* edit) {
  const QString text = edit->text();
  // With no dot, or only a leading one as in ".profile", the whole text is selected; "report.txt"
  // selects its first 6 characters.
  const int dot = text.lastIndexOf('.');
  edit->setSelection(0, dot > 0 ? dot : text.size());
}

}  // namespace

// ---- File exists ---------------------------------------------------------------------------------------

TfFileExists::TfFileExists(QWidget* parent) : QDialog(parent) {
  setObjectName("fFileExists");
  setWindowTitle(Lang("s_FileExists", 0));
  // The dialog starts at the full width FWidth; SetInfo narrows it by each hidden panel.
  setFixedSize(FWidth, 280);

  auto* pnTop = new QWidget(this);
  pnTop->setGeometry(12, 12, 500, 64);
  imgLogo = new QLabel(pnTop);
  imgLogo->setObjectName("imgLogo");
  imgLogo->setGeometry(0, 0, 48, 48);
  lblName = new QLabel(pnTop);
  lblName->setObjectName("lblName");
  lblName->setGeometry(60, 4, 440, 20);
  lblPath = new QLabel(pnTop);
  lblPath->setObjectName("lblPath");
  lblPath->setGeometry(60, 28, 440, 20);

  edNewFileName = new QLineEdit(this);
  edNewFileName->setObjectName("edNewFileName");
  edNewFileName->setGeometry(12, 96, 500, 24);
  edNewFileName->installEventFilter(new TNameKeyFilter(edNewFileName));
  // Enter in the name field acts like the Rename button, including its empty-name check.
  connect(edNewFileName, &QLineEdit::returnPressed, this, [this] { btnRenameClick(); });

  pnButtons = new QWidget(this);
  pnButtons->setObjectName("pnButtons");
  pnButtons->setGeometry(12, 140, 500, 56);
  pnReplace = Panel(pnButtons, "pnReplace", 0, 122);
  pnSkip = Panel(pnButtons, "pnSkip", 122, 122);
  pnResume = Panel(pnButtons, "pnResume", 244, 122);
  // Rename sits at the right end of the row (390 + 110 = 500); SetInfo keeps it there after
  // narrowing.
  pnRename = Panel(pnButtons, "pnRename", 390, 110);
  btnReplace = Button(pnReplace, "btnReplace", Lang("e_Controls", 5), 0, 0);
  btnReplaceAll = Button(pnReplace, "btnReplaceAll", Lang("e_Controls", 6), 0, 31);
  btnSkip = Button(pnSkip, "btnSkip", Lang("e_Controls", 7), 0, 0);
  btnSkipAll = Button(pnSkip, "btnSkipAll", Lang("e_Controls", 8), 0, 31);
  btnResume = Button(pnResume, "btnResume", Lang("e_Controls", 37), 0, 0);
  btnResumeAll = Button(pnResume, "btnResumeAll", Lang("e_Controls", 38), 0, 31);
  btnRename = Button(pnRename, "btnRename", Lang("e_Controls", 9), 0, 0);
  btnRenameAll = Button(pnRename, "btnRenameAll", Lang("e_Controls", 10), 0, 31);
  // As the default button, Rename also answers Enter outside the name field.
  btnRename->setDefault(true);

  auto* pnBottom = new QWidget(this);
  pnBottom->setObjectName("pnBottom");
  pnBottom->setGeometry(0, 236, FWidth, 44);
  btnCancel = new QPushButton(Lang("e_Controls", 1), pnBottom);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setAutoDefault(false);
  btnCancel->setGeometry(FWidth - 12 - 110, 8, 110, 25);

  // Each button stores its answer and closes the dialog; Rename first goes through btnRenameClick.
  connect(btnReplace, &QPushButton::clicked, this, [this] { Answer(TRenameResult::rrReplace); });
  connect(btnReplaceAll, &QPushButton::clicked, this, [this] { Answer(TRenameResult::rrReplaceAll); });
  connect(btnSkip, &QPushButton::clicked, this, [this] { Answer(TRenameResult::rrSkip); });
  connect(btnSkipAll, &QPushButton::clicked, this, [this] { Answer(TRenameResult::rrSkipAll); });
  connect(btnResume, &QPushButton::clicked, this, [this] { Answer(TRenameResult::rrResume); });
  connect(btnResumeAll, &QPushButton::clicked, this, [this] { Answer(TRenameResult::rrResumeAll); });
  connect(btnRename, &QPushButton::clicked, this, [this] { btnRenameClick(); });
  connect(btnRenameAll, &QPushButton::clicked, this, [this] { Answer(TRenameResult::rrRenameAll); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { Answer(TRenameResult::rrCancel); });
}

std::string TfFileExists::FolderText(const std::string& path) {
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

void TfFileExists::SetInfo(const std::string& name, const std::string& path, const std::string& newName,
                           bool canReplace, bool canResume) {
  lblName->setText(QString::fromStdString(name));
  lblPath->setText(QString::fromStdString(FolderText(path)));
  SetHintIfTruncated(lblName);
  SetHintIfTruncated(lblPath);
  edNewFileName->setText(QString::fromStdString(newName));

  // Hidden panels take their width off the dialog; the rest close up from the left.
  int width = FWidth;
  int x = 0;
  pnReplace->setVisible(canReplace);
  if (canReplace) {
    pnReplace->move(0, 0);
    x += pnReplace->width();
  } else {
    // With Replace and Resume both hidden, the width is FWidth - 244. The button row is then 256
    // wide, with Skip at x 0 and Rename at 256 - 110 = 146.
    width -= pnReplace->width();
  }
  pnSkip->move(x, 0);
  x += pnSkip->width();
  pnResume->setVisible(canResume);
  if (canResume) pnResume->move(x, 0);
  else width -= pnResume->width();
  // The row keeps the same margin between its width and the dialog's as the starting 500 against
  // FWidth.
  pnButtons->resize(width - (FWidth - 500), pnButtons->height());
  pnRename->move(pnButtons->width() - pnRename->width(), 0);
  setFixedSize(width, height());
  // The bottom panel widens or narrows with the dialog, and Cancel stays 12 pixels from its right
  // edge.
  if (QWidget* bottom = btnCancel->parentWidget()) {
    bottom->resize(width, bottom->height());
    btnCancel->move(width - 12 - btnCancel->width(), btnCancel->y());
  }

  try {
    // The picture is the 48-pixel icon for the file's name; a failure leaves the previous picture.
    const int icon = SystemIcons().GetFileIcon(name, false);
    const QImage picture = frGeneral().ilFiles48.Image(icon);
    imgLogo->setPixmap(picture.isNull() ? QPixmap() : QPixmap::fromImage(picture));
  } catch (...) {
  }
}

void TfFileExists::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each showing starts with rrSkip as the answer that stands if the dialog closes without a
  // button.
  FRenameResult = TRenameResult::rrSkip;
  edNewFileName->setFocus();
  // The name field gets focus with its stem selected, ready to be typed over.
  SelectStem(edNewFileName);
}

void TfFileExists::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape answers Cancel instead of QDialog's own rejection.
    Answer(TRenameResult::rrCancel);
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfFileExists::Answer(TRenameResult result) {
  FRenameResult = result;
  // Every answer closes the dialog through accept, so exec's code tells nothing; callers read
  // FRenameResult.
  accept();
}

void TfFileExists::btnRenameClick() {
  // The trimmed name is written back, so the field shows the name that will be used. An empty name
  // warns and keeps the dialog open.
  edNewFileName->setText(edNewFileName->text().trimmed());
  if (edNewFileName->text().isEmpty()) {
    ShowMessageBox(Lang("s_FileExists", 1), mbIconWarning, mbOK);
    edNewFileName->setFocus();
    return;
  }
  Answer(TRenameResult::rrRename);
}

void ShowFileExists(const std::string& name, const std::string& path, const std::string& newName, bool canReplace,
                    bool canResume, TRenameResult& renameResult, std::string& resultName) {
  try {
    TfFileExists dialog(MainWindow());
    dialog.FRenameResult = renameResult;
    dialog.SetInfo(name, path, newName, canReplace, canResume);
    dialog.exec();
    renameResult = dialog.FRenameResult;
    // The name is read trimmed whatever the answer. An exception leaves each out-argument as it
    // was if the throw came before it was written.
    resultName = dialog.edNewFileName->text().trimmed().toStdString();
  } catch (...) {
  }
}

// ---- Rename --------------------------------------------------------------------------------------------

TfRename::TfRename(QWidget* parent) : QDialog(parent) {
  setObjectName("fRename");
  setFixedSize(345, 199);
  lblOldFileName = new QLabel(this);
  lblOldFileName->setObjectName("lblOldFileName");
  lblOldFileName->setGeometry(12, 8, 321, 18);
  edOldFileName = new QLineEdit(this);
  edOldFileName->setObjectName("edOldFileName");
  edOldFileName->setGeometry(12, 28, 321, 24);
  edOldFileName->setReadOnly(true);
  // The old name is only shown: it is read-only and disabled.
  edOldFileName->setEnabled(false);
  lblNewFileName = new QLabel(this);
  lblNewFileName->setObjectName("lblNewFileName");
  lblNewFileName->setGeometry(12, 60, 321, 18);
  edNewFileName = new QLineEdit(this);
  edNewFileName->setObjectName("edNewFileName");
  edNewFileName->setGeometry(12, 80, 321, 24);
  edNewFileName->installEventFilter(new TNameKeyFilter(edNewFileName));
  cbReplaceSymbols = new QCheckBox(Lang("s_Rename", 6), this);
  cbReplaceSymbols->setObjectName("cbReplaceSymbols");
  cbReplaceSymbols->setGeometry(12, 116, 285, 20);
  edUnknownSymbols = new QLineEdit(this);
  edUnknownSymbols->setObjectName("edUnknownSymbols");
  edUnknownSymbols->setGeometry(303, 114, 30, 24);
  edUnknownSymbols->setEnabled(false);
  // The dialog itself filters the symbol field's keys; see eventFilter.
  edUnknownSymbols->installEventFilter(this);
  btnRename = new QPushButton(Lang("e_Controls", 9), this);
  btnRename->setObjectName("btnRename");
  btnRename->setGeometry(12, 162, 100, 25);
  btnRename->setDefault(true);
  btnSkip = new QPushButton(Lang("e_Controls", 7), this);
  btnSkip->setObjectName("btnSkip");
  btnSkip->setGeometry(122, 162, 100, 25);
  btnSkip->setAutoDefault(false);
  btnSkipAll = new QPushButton(Lang("e_Controls", 8), this);
  btnSkipAll->setObjectName("btnSkipAll");
  btnSkipAll->setGeometry(233, 162, 100, 25);
  btnSkipAll->setAutoDefault(false);

  connect(btnRename, &QPushButton::clicked, this, [this] { btnRenameClick(); });
  connect(btnSkip, &QPushButton::clicked, this, [this] { done(kNameSkip); });
  connect(btnSkipAll, &QPushButton::clicked, this, [this] { done(kNameSkipAll); });
  // Ticking the box enables the symbol field and, while the dialog is visible, moves the focus to
  // it.
  connect(cbReplaceSymbols, &QCheckBox::toggled, this, [this](bool on) {
    edUnknownSymbols->setEnabled(on);
    if (on && isVisible()) edUnknownSymbols->setFocus();
  });
}

void TfRename::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Each showing reloads the stored replace choice and symbol, and picks file or folder texts by
  // FIsFolder, which ShowRename sets before exec.
  cbReplaceSymbols->setChecked(Settings.Master_Recovery.CanReplaceSymbols);
  edUnknownSymbols->setEnabled(cbReplaceSymbols->isChecked());
  edUnknownSymbols->setText(QString::fromStdString(Settings.Master_Recovery.UnknownSymbols));
  setWindowTitle(Lang("s_Rename", FIsFolder ? 1 : 0));
  lblOldFileName->setText(Lang("s_Rename", FIsFolder ? 4 : 2));
  lblNewFileName->setText(Lang("s_Rename", FIsFolder ? 5 : 3));
  edNewFileName->setText(edOldFileName->text().trimmed());
  edNewFileName->setFocus();
  // A non-zero result is taken as a one-based byte position. The bytes before it, counted again as
  // QString characters, give the start of the one-character selection on the offending character.
  const std::size_t at = FindInvalidFileNameChar(edNewFileName->text().toStdString());
  if (at > 0) {
    const int pos = static_cast<int>(QString::fromStdString(edNewFileName->text().toStdString().substr(0, at - 1)).size());
    edNewFileName->setSelection(pos, 1);
  }
}

bool TfRename::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edUnknownSymbols && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Backspace and Enter go to QDialog's filter, whose answer is returned. A zero-delay timer
    // rechecks the Rename button after the key has been handled.
    if (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      const bool handled = QDialog::eventFilter(watched, event);
      QTimer::singleShot(0, this, [this] { btnRename->setEnabled(!edNewFileName->text().trimmed().isEmpty()); });
      return handled;
    }
    // Any other key replaces the one character, when file names may hold it.
    const QString text = key->text();
    // Only a single character that file names may hold, other than a space, replaces the field.
    // All other keys are swallowed, so typing never leaves more than one character.
    if (text.size() == 1 && IsValidFileName(text.toStdString()) && text != " ") edUnknownSymbols->setText(text);
    btnRename->setEnabled(!edNewFileName->text().trimmed().isEmpty());
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void TfRename::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Escape means Skip.
    done(kNameSkip);
    return;
  }
  QDialog::keyPressEvent(event);
}

// Closing the window, or any other rejection, ends with code 2 instead of 0.
void TfRename::reject() { done(2); }

void TfRename::btnRenameClick() {
  std::string name = edNewFileName->text().trimmed().toStdString();
  edNewFileName->setText(QString::fromStdString(name));
  // An invalid name with replacing off warns, selects the first bad character and keeps the dialog
  // open. With replacing on but no symbol, it returns silently. Otherwise the bad characters are
  // swapped for the symbol and the result is shown.
  if (!IsValidFileName(name)) {
    if (!cbReplaceSymbols->isChecked()) {
      edNewFileName->setFocus();
      ShowMessageBox(QString::fromStdString(InvalidFileNameMessage()), mbIconWarning, mbOK);
      const std::size_t at = FindInvalidFileNameChar(name);
      if (at > 0) edNewFileName->setSelection(static_cast<int>(QString::fromStdString(name.substr(0, at - 1)).size()), 1);
      return;
    }
    const std::string replacement = edUnknownSymbols->text().toStdString();
    if (replacement.empty()) return;
    name = ReplaceInvalidFileNameChars(name, replacement);
    edNewFileName->setText(QString::fromStdString(name));
  }
  // The replace choice and the symbol are stored only when a rename goes through.
  Settings.Master_Recovery.CanReplaceSymbols = cbReplaceSymbols->isChecked();
  Settings.Master_Recovery.UnknownSymbols = edUnknownSymbols->text().toStdString();
  done(kNameGoOn);
}

int ShowRename(bool isFolder, std::string& fileName) {
  try {
    TfRename dialog(MainWindow());
    dialog.FIsFolder = isFolder;
    dialog.edOldFileName->setText(QString::fromStdString(fileName));
    int result = dialog.exec();
    fileName = dialog.edNewFileName->text().toStdString();
    // A 0 from exec is read as Skip; other codes pass through unchanged.
    if (result == 0) result = kNameSkip;
    return result;
  } catch (...) {
    // An exception answers Skip. fileName keeps its old value if the throw came before the dialog
    // finished.
    return kNameSkip;
  }
}

void InstallRecoveryDialogs() {
  // The engine's hook passes the name first; the lambda reorders the arguments for ShowRename,
  // which writes the new name back through the reference.
  SetRenameDialog([](std::string& name, bool isFolder) { return ShowRename(isFolder, name); });
  SetFileExistsQuestion(ShowFileExists);
}
