/*
 * Puts TDiskRegion on screen as a widget: two radio buttons, start and size fields, a unit list,
 * and a slider made of a sunken frame, a coloured bar and two handle buttons. Every user action
 * goes to region_, and Show() then copies the region's state back into all the widgets. The
 * showing_ flag makes the signals raised by those writes be ignored, so nothing loops. LayOut()
 * places everything at fixed offsets and gives the region the track's pixel geometry. Key presses
 * in the fields and mouse presses and moves on the handles arrive through the frame's event
 * filter.
 */
#include "ui/main/dialogs/disk_size_frame.h"

#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <array>

#include "foundation/language.h"

namespace {

// Pixel sizes of the slider: handle width, bar height, and the track's top and height within the
// frame.
constexpr int kHandleWidth = 9;
constexpr int kBarHeight = 5;
constexpr int kTrackTop = 60;
constexpr int kTrackHeight = 22;

// The form's English, kept where a language leaves an entry empty.
const std::array<const char*, 10> kEnglish = {"Full Data", "Partial Content", "Start from", "Size", "Sectors",
                                              "Bytes",     "KB",              "MB",         "GB",   "TB"};

// Entries 0 to 3 are labels and 4 to 9 are the units in TSizeUnit order; an empty language entry
// falls back to kEnglish.
QString Text(std::size_t n) {
  const std::string& s = lang::s_DiskSize[n];
  return QString::fromStdString(s.empty() ? std::string(kEnglish[n]) : s);
}

}  // namespace

TfrDiskSize::TfrDiskSize(QWidget* parent) : QWidget(parent) {
  // The starting widget states match a fresh TDiskRegion: whole disk checked, no unit selected and
  // both fields "0". ApplyTexts later replaces the English.
  rbFullData = new QRadioButton(kEnglish[0], this);
  rbFullData->setObjectName("rbFullData");
  rbFullData->setChecked(true);
  rbPartialContent = new QRadioButton(kEnglish[1], this);
  rbPartialContent->setObjectName("rbPartialContent");
  cmbUnits = new QComboBox(this);
  cmbUnits->setObjectName("cmbUnits");
  for (int i = 0; i < kSizeUnitCount; ++i) cmbUnits->addItem(kEnglish[4 + static_cast<std::size_t>(i)]);
  // -1 matches the region's starting unit index, so the first Show leaves the selection as it is.
  cmbUnits->setCurrentIndex(-1);
  lblStart = new QLabel(kEnglish[2], this);
  lblStart->setObjectName("lblStart");
  edStart = new QLineEdit("0", this);
  edStart->setObjectName("edStart");
  lblSize = new QLabel(kEnglish[3], this);
  lblSize->setObjectName("lblSize");
  edSize = new QLineEdit("0", this);
  edSize->setObjectName("edSize");
  tbSize = new QFrame(this);
  tbSize->setObjectName("tbSize");
  tbSize->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  tbSize->setFocusPolicy(Qt::NoFocus);
  pnSize = new QWidget(this);
  pnSize->setObjectName("pnSize");
  pnSize->setAutoFillBackground(true);
  QPalette bar = pnSize->palette();
  bar.setColor(QPalette::Window, QColor(191, 205, 219));  // the inactive caption colour of the classic scheme
  pnSize->setPalette(bar);
  btnSizeLeft = new QPushButton(this);
  btnSizeLeft->setObjectName("btnSizeLeft");
  btnSizeRight = new QPushButton(this);
  btnSizeRight->setObjectName("btnSizeRight");
  for (QPushButton* b : {btnSizeLeft, btnSizeRight}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::SizeHorCursor);
    // The handles' mouse events are routed through eventFilter, which turns them into drags.
    b->installEventFilter(this);
  }
  lblStartData = new QLabel("0", this);
  lblStartData->setObjectName("lblStartData");
  lblEndData = new QLabel(this);
  lblEndData->setObjectName("lblEndData");
  // Shows the disk's size in the current unit, while lblStartData keeps its 0 for the disk's
  // start.
  lblEndData->setAlignment(Qt::AlignRight | Qt::AlignTop);
  // Key presses in the fields are judged by FilterKey before the edits receive them.
  edStart->installEventFilter(this);
  edSize->installEventFilter(this);

  // Forwards a change the region reports from a user action; the host's callback runs after the
  // widgets are updated.
  region_.OnChanged = [this] {
    Show();
    if (OnChanged) OnChanged();
  };
  // rbPartialContent toggles with it, so one connection sees every click on either button.
  connect(rbFullData, &QRadioButton::toggled, this, [this](bool checked) {
    // Signals raised while Show writes the region's state back are ignored, so they are not taken
    // for user edits.
    if (showing_) return;
    // toggled fires on both check and uncheck, and `checked` is the whole-disk state in either
    // case.
    region_.ClickRadio(checked);
    Show();
  });
  connect(cmbUnits, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (showing_) return;
    region_.SelectUnit(index);
    Show();
  });
  connect(edStart, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (showing_) return;
    region_.EditStart(text.toStdString());
    Show();
  });
  connect(edSize, &QLineEdit::textChanged, this, [this](const QString& text) {
    if (showing_) return;
    region_.EditSize(text.toStdString());
    Show();
  });
  // Gives the region its track geometry before the first show.
  resize(sizeHint());
  LayOut();
}

QSize TfrDiskSize::sizeHint() const { return {500, 106}; }

void TfrDiskSize::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void TfrDiskSize::LayOut() {
  const int w = width();
  rbFullData->setGeometry(0, 0, 140, 22);
  rbPartialContent->setGeometry(150, 0, 180, 22);
  lblStart->setGeometry(0, 31, 80, 18);
  edStart->setGeometry(82, 28, 130, 24);
  lblSize->setGeometry(222, 31, 50, 18);
  edSize->setGeometry(274, 28, 130, 24);
  // The unit list takes the rest of the width, at least 60 pixels.
  cmbUnits->setGeometry(414, 28, std::max(w - 414, 60), 24);
  tbSize->setGeometry(0, kTrackTop, w, kTrackHeight);
  lblStartData->setGeometry(0, kTrackTop + kTrackHeight + 3, w / 2, 18);
  lblEndData->setGeometry(w / 2, kTrackTop + kTrackHeight + 3, w - w / 2, 18);
  // The track is given in frame coordinates, the same ones eventFilter maps the cursor into.
  // SetTrack places the handles again from the percentages, so a resize keeps the selection's
  // proportions.
  TRegionTrack track;
  track.Left = tbSize->x();
  track.Width = tbSize->width();
  track.LeftHandleWidth = kHandleWidth;
  track.RightHandleWidth = kHandleWidth;
  region_.SetTrack(track);
  Show();
}

void TfrDiskSize::Show() {
  showing_ = true;
  rbFullData->setChecked(region_.FullData());
  rbPartialContent->setChecked(!region_.FullData());
  // Each widget is written only when it differs, so a field whose text the region kept is not
  // replaced while the user types in it.
  if (cmbUnits->currentIndex() != region_.UnitIndex()) cmbUnits->setCurrentIndex(region_.UnitIndex());
  const QString start = QString::fromStdString(region_.StartText());
  if (edStart->text() != start) edStart->setText(start);
  const QString size = QString::fromStdString(region_.SizeText());
  if (edSize->text() != size) edSize->setText(size);
  lblEndData->setText(QString::fromStdString(region_.EndText()));
  btnSizeLeft->setGeometry(region_.LeftHandle(), kTrackTop + 1, kHandleWidth, kTrackHeight - 2);
  btnSizeRight->setGeometry(region_.RightHandle(), kTrackTop + 1, kHandleWidth, kTrackHeight - 2);
  // The bar is centred on the track: with a 22-pixel track and a 5-pixel bar it starts 8 pixels
  // below the track's top. A negative bar width, possible on a narrow track, is drawn as 0.
  pnSize->setGeometry(region_.BarLeft(), kTrackTop + (kTrackHeight - kBarHeight) / 2, std::max(region_.BarWidth(), 0),
                      kBarHeight);
  rbFullData->setEnabled(region_.RadiosEnabled());
  rbPartialContent->setEnabled(region_.RadiosEnabled());
  // The region's controls follow RegionEnabled, which is off in whole-disk mode and without a
  // disk.
  for (QWidget* c : std::initializer_list<QWidget*>{cmbUnits, lblStart, lblSize, edStart, edSize, lblStartData,
                                                    lblEndData, btnSizeLeft, btnSizeRight, tbSize})
    c->setEnabled(region_.RegionEnabled());
  showing_ = false;
}

void TfrDiskSize::ApplyTexts() {
  // showing_ keeps any signal raised while the texts change from reaching the region.
  showing_ = true;
  rbFullData->setText(Text(0));
  rbPartialContent->setText(Text(1));
  lblStart->setText(Text(2));
  lblSize->setText(Text(3));
  for (int i = 0; i < kSizeUnitCount; ++i) cmbUnits->setItemText(i, Text(4 + static_cast<std::size_t>(i)));
  showing_ = false;
}

void TfrDiskSize::PrepareInfo(bool fullDataByDefault) {
  ApplyTexts();
  region_.PrepareInfo(fullDataByDefault);
  Show();
}

// Property writes in the region raise no OnChanged, so each setter calls Show itself.
void TfrDiskSize::SetFrameEnabled(bool enabled) {
  region_.SetFrameEnabled(enabled);
  Show();
}

void TfrDiskSize::SetDiskSize(int64_t bytes) {
  region_.SetDiskSize(bytes);
  Show();
}

void TfrDiskSize::SetBytesPerSector(int64_t bytes) {
  region_.SetBytesPerSector(bytes);
  Show();
}

void TfrDiskSize::SetFirstSector(int64_t sector) {
  region_.SetFirstSector(sector);
  Show();
}

void TfrDiskSize::SetSectorsCount(int64_t count) {
  region_.SetSectorsCount(count);
  Show();
}

void TfrDiskSize::SetFullData(bool fullData) {
  region_.SetFullData(fullData);
  Show();
}

// The character a key press would put into a field, as the filter judges it: control keys by their
// control code, navigation keys (which type nothing) pass untouched.
bool TfrDiskSize::FilterKey(QKeyEvent* event) const {
  const int key = event->key();
  const bool ctrl = event->modifiers().testFlag(Qt::ControlModifier);
  std::string typed;
  // Ctrl with any other letter becomes its control code from 1 to 26 (Ctrl+A is 1), which the
  // filter refuses; only Ctrl+C and Ctrl+V pass. Keys that type nothing, Delete (0x7f) and other
  // non-printing characters are let through.
  if (key == Qt::Key_Backspace) typed = "\x08";
  else if (key == Qt::Key_Return || key == Qt::Key_Enter) typed = "\x0d";
  else if (ctrl && key == Qt::Key_C) typed = "\x03";
  else if (ctrl && key == Qt::Key_V) typed = "\x16";
  else if (ctrl && key >= Qt::Key_A && key <= Qt::Key_Z) typed = std::string(1, static_cast<char>(key - Qt::Key_A + 1));
  else if (event->text().isEmpty() || event->text().at(0) == QChar(0x7f) || !event->text().at(0).isPrint())
    return true;
  else typed = event->text().toStdString();
  // Printable text is judged as UTF-8 against the current unit, which allows the decimal separator
  // only in the units that take decimals.
  return RegionKeyAccepted(typed, region_.WholeUnit());
}

bool TfrDiskSize::eventFilter(QObject* watched, QEvent* event) {
  // A refused key press is swallowed by returning true; an accepted one goes on to the field.
  if ((watched == edStart || watched == edSize) && event->type() == QEvent::KeyPress)
    return !FilterKey(static_cast<QKeyEvent*>(event));
  const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove;
  if (mouse && (watched == btnSizeLeft || watched == btnSizeRight)) {
    auto* me = static_cast<QMouseEvent*>(event);
    // Only the left handle keeps a grab offset; the right handle follows the cursor's x directly.
    if (event->type() == QEvent::MouseButtonPress && watched == btnSizeLeft) {
      // Cursor positions are mapped into the frame's coordinates, where the track geometry lives.
      region_.PressLeftHandle(mapFromGlobal(me->globalPosition().toPoint()).x());
    } else if (event->type() == QEvent::MouseMove && me->buttons().testFlag(Qt::LeftButton)) {
      // A move counts as a drag only while the left button is held.
      const int x = mapFromGlobal(me->globalPosition().toPoint()).x();
      if (watched == btnSizeLeft) region_.DragLeftHandle(x);
      else region_.DragRightHandle(x);
      Show();
    }
  }
  // The handle events used above are not consumed here; the base filter decides what happens to
  // them and to everything else.
  return QWidget::eventFilter(watched, event);
}
