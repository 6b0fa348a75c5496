/*
 * Builds the go-to dialog in code with fixed geometry and takes its texts from the language table,
 * falling back to English. The line edit is the only input. EditChanged parses each edit into
 * FPosition, or marks the text red and blocks Go. SetPosition writes FPosition back in the current
 * base and sets FWriting, so its own setText does not run the parser again. The arrow buttons, the
 * Up/Down keys and the hex box all go through SetPosition. ShowGoTo presets the dialog from the
 * choices remembered during this run and stores new ones only when the user presses Go.
 */
#include "ui/hexviewer/goto_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QToolButton>
#include <charconv>
#include <limits>

#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/text.h"
#include "foundation/ui/message_box.h"

namespace {

// What the last accepted question chose; not saved to the settings.
struct TGoToChoices {
  // These defaults apply at the first question and after ResetGoToChoices.
  bool HexMode = false;
  int64_t Position = 0;
  TGotoType GotoType = TGotoType::gtByte;
  TGotoOffsetType OffsetType = TGotoOffsetType::gotAbsolute;
};
// A function-local static, so every ShowGoTo call in the process reads and writes the same
// choices.
TGoToChoices& Choices() {
  static TGoToChoices choices;
  return choices;
}

// The language table's text, or the form's own when the table has none.
QString Text(const char* section, int index, const char* own) {
  // An empty table text counts as missing, so `own` is shown instead.
  const std::string s = LanguageText(section, index);
  return s.empty() ? QString::fromUtf8(own) : QString::fromStdString(s);
}

// Saturates at the int64 maximum and never returns less than 0: AddClamped(0, -1) gives 0. Step
// always passes FPosition, which is never negative, so a negative b cannot overflow.
int64_t AddClamped(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  return std::max<int64_t>(a + b, 0);
}

}  // namespace

TfGoTo::TfGoTo(QWidget* parent) : QDialog(parent) {
  setObjectName("fGoTo");
  setFixedSize(394, 220);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  lblPosition = new QLabel(this);
  lblPosition->move(16, 16);
  edPosition = new QLineEdit(this);
  edPosition->setObjectName("edPosition");
  edPosition->setGeometry(16, 40, 128, 23);
  // Up-down buttons: each click moves the position by one.
  udUp = new QToolButton(this);
  udUp->setArrowType(Qt::UpArrow);
  udUp->setGeometry(144, 39, 17, 12);
  udDown = new QToolButton(this);
  udDown->setArrowType(Qt::DownArrow);
  udDown->setGeometry(144, 51, 17, 11);
  cmbBytes = new QComboBox(this);
  cmbBytes->setObjectName("cmbBytes");
  cmbBytes->setGeometry(174, 40, 105, 23);
  // Three empty items whose texts are set below. Their order (byte, sector, line) is the index
  // mapping that GotoType and SetGotoType rely on.
  cmbBytes->addItems({QString(), QString(), QString()});
  cbHex = new QCheckBox(this);
  cbHex->setObjectName("cbHex");
  cbHex->move(292, 42);
  rbAbsolute = new QRadioButton(this);
  rbAbsolute->setGeometry(16, 82, 200, 20);
  rbAbsolute->setChecked(true);
  rbRelative = new QRadioButton(this);
  rbRelative->setGeometry(16, 110, 200, 20);
  btnGo = new QPushButton(this);
  btnGo->setGeometry(219, 182, 75, 25);
  btnGo->setDefault(true);
  btnCancel = new QPushButton(this);
  btnCancel->setGeometry(305, 182, 75, 25);

  setWindowTitle(Text("s_Goto", 0, "Goto"));
  btnGo->setText(Text("s_Goto", 1, "Go"));
  btnCancel->setText(Text("e_Controls", 1, "Cancel"));
  lblPosition->setText(Text("s_Goto", 2, "Position:"));
  lblPosition->adjustSize();
  cmbBytes->setItemText(0, Text("s_Goto", 3, "Byte"));
  cmbBytes->setItemText(1, Text("s_Goto", 4, "Sector"));
  cmbBytes->setItemText(2, Text("s_Goto", 5, "Line"));
  cbHex->setText(Text("s_Goto", 6, "Hex mode"));
  cbHex->adjustSize();
  rbAbsolute->setText(Text("s_Goto", 7, "Absolute offset"));
  rbRelative->setText(Text("s_Goto", 8, "Relative offset"));

  // Saved before any SetBad call so that SetBad(false) can restore the original colour.
  FNormalFontColor = edPosition->palette().color(QPalette::Text);
  // Writes "0" into the box and clears the bad state, so a new dialog starts valid.
  SetPosition(0);
  connect(edPosition, &QLineEdit::textChanged, this, [this] { EditChanged(); });
  // The filter catches Up/Down in the edit so they step the value instead of moving the caret.
  edPosition->installEventFilter(this);
  connect(udUp, &QToolButton::clicked, this, [this] { Step(1); });
  connect(udDown, &QToolButton::clicked, this, [this] { Step(-1); });
  // Rewrites the same value in the new base, e.g. 255 becomes FF when hex is turned on.
  connect(cbHex, &QCheckBox::toggled, this, [this] { SetPosition(FPosition); });
  connect(btnGo, &QPushButton::clicked, this, [this] {
    // The Go button is the default, so Enter also runs this lambda and is ignored while the entry
    // is bad.
    if (!FBad) accept();
  });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfGoTo::HexMode() const { return cbHex->isChecked(); }

void TfGoTo::SetHexMode(bool value) { cbHex->setChecked(value); }

TGotoType TfGoTo::GotoType() const {
  switch (cmbBytes->currentIndex()) {
    case 1: return TGotoType::gtSector;
    case 2: return TGotoType::gtLine;
    default: return TGotoType::gtByte;
  }
}

// Casts the enum straight to the combo index, so TGotoType's order must match the item order
// above.
void TfGoTo::SetGotoType(TGotoType value) { cmbBytes->setCurrentIndex(static_cast<int>(value)); }

TGotoOffsetType TfGoTo::OffsetType() const {
  return rbRelative->isChecked() ? TGotoOffsetType::gotRelative : TGotoOffsetType::gotAbsolute;
}

void TfGoTo::SetOffsetType(TGotoOffsetType value) {
  (value == TGotoOffsetType::gotRelative ? rbRelative : rbAbsolute)->setChecked(true);
}

void TfGoTo::SetBad(bool bad) {
  FBad = bad;
  QPalette palette = edPosition->palette();
  palette.setColor(QPalette::Text, bad ? QColor(Qt::red) : FNormalFontColor);
  edPosition->setPalette(palette);
}

// Negative values become 0. Identical text is not set again, and the caret is put back at min(old
// caret, new length) so typing in the middle of the number keeps its place.
void TfGoTo::SetPosition(int64_t value) {
  FPosition = std::max<int64_t>(value, 0);
  const QString text = HexMode() ? QString::number(static_cast<qulonglong>(FPosition), 16).toUpper()
                                 : QString::number(static_cast<qlonglong>(FPosition));
  const int caret = edPosition->cursorPosition();
  FWriting = true;
  if (edPosition->text() != text) edPosition->setText(text);
  edPosition->setCursorPosition(std::min(caret, static_cast<int>(text.size())));
  FWriting = false;
  SetBad(false);
}

// Thousand separators and spaces are stripped first, so "1 024" parses as 1024 and is written back
// as "1024". Empty text means 0. A leading minus gets through from_chars and is then clamped to 0
// by SetPosition. Bad text keeps FPosition at its last good value.
void TfGoTo::EditChanged() {
  if (FWriting) return;
  std::string text = edPosition->text().toStdString();
  const std::string& separator = FormatSettings().thousandSeparator;
  if (!separator.empty()) text = RemoveSubStr(text, separator);
  text = RemoveSubStr(text, " ");
  if (text.empty()) return SetPosition(0);
  int64_t value = 0;
  if (HexMode()) {
    if (!TryHexToInt64(text, value)) return SetBad(true);
  } else {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end) return SetBad(true);
  }
  SetPosition(value);
}

void TfGoTo::Step(int64_t delta) {
  // A bad entry steps from the last good position.
  SetPosition(AddClamped(FPosition, delta));
}

bool TfGoTo::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edPosition && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      // Ctrl steps by one digit place of the current base: 10 in decimal, 16 in hex.
      const int64_t step = key->modifiers() & Qt::ControlModifier ? (HexMode() ? 16 : 10) : 1;
      Step(key->key() == Qt::Key_Up ? step : -step);
      // Returning true consumes the key so the line edit never sees it.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TfGoTo::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  edPosition->setFocus();
  // Selecting all lets the first keystroke replace the preset position.
  edPosition->selectAll();
}

bool ShowGoTo(int64_t& position, TGotoType& gotoType, TGotoOffsetType& offsetType, QWidget* parent) {
  try {
    TfGoTo dialog(parent);
    TGoToChoices& c = Choices();
    dialog.SetHexMode(c.HexMode);
    dialog.SetPosition(c.Position);
    dialog.SetGotoType(c.GotoType);
    dialog.SetOffsetType(c.OffsetType);
    RestoreOrSaveFormPosition(&dialog, true);
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (ok) {
      // Choices are saved only on Go; Cancel leaves the previous ones for the next question.
      c = {dialog.HexMode(), dialog.Position(), dialog.GotoType(), dialog.OffsetType()};
      position = c.Position;
      gotoType = c.GotoType;
      offsetType = c.OffsetType;
    }
    RestoreOrSaveFormPosition(&dialog, false);
    return ok;
  } catch (...) {
    return false;
  }
}

// Resets to the default-constructed choices: byte, absolute, decimal, position 0.
void ResetGoToChoices() { Choices() = {}; }
