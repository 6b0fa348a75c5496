/*
 * Provides the hex viewer window: a dialog with toolbars, a left information panel, the hex
 * control, a right areas panel, a status bar and a find panel floating over the client area.
 * ShowHexViewer opens one window modally at a time and keeps it in gHexViewer, where the search,
 * the application key hook and the hint hook find it. On first show ShowContent opens the drive or
 * file in the control, and FillInfo builds the left panel from BuildHexViewerInfo. For a search,
 * the find panel's options go through StartSearch into FSearchOptions, and actFindNextExecute sets
 * CanSearchData, calls the registered SearchRunner and reports the result. Placement is stored 300
 * ms after the last move or resize and the panel flags when the window closes. The calculator is
 * started detached, as the invoking user when DecideOpenAs asks for that.
 */
#include "ui/hexviewer/hex_viewer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/windows/ntfs.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/settings.h"
#include "foundation/ui/controls.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/shell_open.h"
#include "foundation/ui/system_icons.h"
#include "ui/hexviewer/binhex.h"
#include "ui/hexviewer/goto_dialog.h"
#include "ui/main/main_routing.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Swallows every exception, so a failing handler or callback leaves the window usable. Each
// action, timer and control callback runs inside it.
template <class F>
void Guard(F&& run) {
  try {
    run();
  } catch (...) {
  }
}

// The one open window. ShowHexViewer sets it and clears it, and the destructor clears it too.
TfHexViewer* gHexViewer = nullptr;

const QColor kLineColor(247, 247, 247);
const QColor kCaptionColor(90, 103, 121);
const QColor kValueColor(30, 57, 91);
const QColor kPanelBack(245, 246, 247);
const QColor kPanelBorder(217, 217, 217);

constexpr int kInfoWidth = 242;
constexpr int kRightInfoWidth = 270;
// Layout of the information block rows: the first row at y 19, and each further row 22 pixels
// lower.
constexpr int kRowStep = 22;
constexpr int kRowTop = 19;

void SetTextColor(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::Text, c);
  w->setPalette(p);
}

// A flat one-pixel separator filled with kLineColor. Only its thin side is fixed, so a layout can
// stretch the other one.
QFrame* Line(QWidget* parent, const char* name, bool vertical) {
  auto* line = new QFrame(parent);
  line->setObjectName(name);
  line->setFrameShape(QFrame::NoFrame);
  line->setAutoFillBackground(true);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, kLineColor);
  line->setPalette(p);
  if (vertical)
    line->setFixedWidth(1);
  else
    line->setFixedHeight(1);
  return line;
}

// An empty pixmap when the list has no image at that index.
QPixmap Icon(const TImageList& list, int index) {
  const QImage image = list.Image(index);
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

}  // namespace

// ---- Status bar ----

TfrmHexViewerStatusBar::TfrmHexViewerStatusBar(QWidget* parent) : QFrame(parent) {
  setObjectName("frmHexViewerStatusBar");
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(8, 3, 8, 3);
  auto make = [&](const char* name) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    return l;
  };
  lblCaption0 = make("lblCaption0");
  lblValue0 = make("lblValue0");
  lblCaption1 = make("lblCaption1");
  lblValue1 = make("lblValue1");
  lblCaption2 = make("lblCaption2");
  lblValue2 = make("lblValue2");
  for (QLabel* c : {lblCaption0, lblCaption1, lblCaption2}) SetTextColor(c, kCaptionColor);
  for (QLabel* v : {lblValue0, lblValue1, lblValue2}) SetTextColor(v, kValueColor);
  row->addWidget(lblCaption0);
  row->addWidget(lblValue0);
  // The stretch keeps the sector pair on the left and pushes the selection range and size pairs to
  // the right.
  row->addStretch(1);
  row->addWidget(lblCaption1);
  row->addWidget(lblValue1);
  row->addSpacing(16);
  row->addWidget(lblCaption2);
  row->addWidget(lblValue2);
  ChangeLanguage();
}

void TfrmHexViewerStatusBar::ChangeLanguage() {
  lblCaption0->setText(Q(lang::s_HexViewer[7]));
  lblCaption1->setText(Q(lang::s_HexViewer[9]));
  lblCaption2->setText(Q(lang::s_HexViewer[10]));
}

void TfrmHexViewerStatusBar::ChangeSector(int64_t sectorNumber, int64_t sectorsCount) {
  Guard([&] {
    const QString text = Q(HexViewerSectorText(sectorNumber, sectorsCount));
    // Returns early on unchanged text, so scrolling within one sector costs no relabel and no
    // PumpEvents.
    if (lblValue0->text() == text) return;
    lblValue0->setText(text);
    PumpEvents();
  });
}

void TfrmHexViewerStatusBar::ChangeSelection(int64_t selStart, int64_t selSize) {
  Guard([&] {
    const QString range = Q(HexViewerSelectionRange(selStart, selSize));
    // A negative selection size is shown as 0.
    const QString size = Q(FormatSize(std::max<int64_t>(selSize, 0), kSizeTwoDecimals));
    if (lblValue1->text() != range) lblValue1->setText(range);
    if (lblValue2->text() != size) lblValue2->setText(size);
    PumpEvents();
  });
}

// ---- Find panel ----

TfrmHexViewerSearch::TfrmHexViewerSearch(QWidget* parent) : QFrame(parent) {
  setObjectName("frmHexViewerSearch");
  setFixedSize(340, 240);
  setFrameShape(QFrame::Box);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, kPanelBack);
  p.setColor(QPalette::WindowText, kPanelBorder);
  setPalette(p);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 10, 12, 10);
  lblText = new QLabel(this);
  lblText->setObjectName("lblText");
  cmbText = new QComboBox(this);
  cmbText->setObjectName("cmbText");
  cmbText->setEditable(true);
  // With NoInsert, Enter does not add the typed text to the list; AddComboBoxHistory does that
  // when Find is pressed.
  cmbText->setInsertPolicy(QComboBox::NoInsert);
  column->addWidget(lblText);
  column->addWidget(cmbText);
  auto* kinds = new QHBoxLayout;
  rbtnHexData = new QRadioButton(this);
  rbtnHexData->setObjectName("rbtnHexData");
  rbtnText = new QRadioButton(this);
  rbtnText->setObjectName("rbtnText");
  rbtnText->setChecked(true);
  kinds->addWidget(rbtnHexData);
  kinds->addWidget(rbtnText);
  kinds->addStretch(1);
  column->addLayout(kinds);
  cbCaseSensitive = new QCheckBox(this);
  cbCaseSensitive->setObjectName("cbCaseSensitive");
  cbWholeWords = new QCheckBox(this);
  cbWholeWords->setObjectName("cbWholeWords");
  column->addWidget(cbCaseSensitive);
  column->addWidget(cbWholeWords);
  gbDirection = new QGroupBox(this);
  gbDirection->setObjectName("gbDirection");
  auto* directions = new QHBoxLayout(gbDirection);
  rbDirectionUp = new QRadioButton(gbDirection);
  rbDirectionUp->setObjectName("rbDirectionUp");
  rbDirectionDown = new QRadioButton(gbDirection);
  rbDirectionDown->setObjectName("rbDirectionDown");
  rbDirectionDown->setChecked(true);
  directions->addWidget(rbDirectionUp);
  directions->addWidget(rbDirectionDown);
  directions->addStretch(1);
  column->addWidget(gbDirection);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnFind = new QPushButton(this);
  btnFind->setObjectName("btnFind");
  btnFind->setDefault(true);
  // Stays disabled until UpdateControls sees text in the box.
  btnFind->setEnabled(false);
  btnCancel = new QPushButton(this);
  btnCancel->setObjectName("btnCancel");
  buttons->addWidget(btnFind);
  buttons->addWidget(btnCancel);
  column->addLayout(buttons);
  // Tab order from the text box to Cancel; the window closes the ring (Tab on Cancel, Shift+Tab on the box).
  setTabOrder(cmbText, rbtnHexData);
  setTabOrder(rbtnHexData, rbtnText);
  setTabOrder(rbtnText, cbCaseSensitive);
  setTabOrder(cbCaseSensitive, cbWholeWords);
  setTabOrder(cbWholeWords, rbDirectionUp);
  setTabOrder(rbDirectionUp, rbDirectionDown);
  setTabOrder(rbDirectionDown, btnFind);
  setTabOrder(btnFind, btnCancel);

  connect(cmbText, &QComboBox::editTextChanged, this, [this] { UpdateControls(); });
  connect(rbtnHexData, &QRadioButton::toggled, this, [this] { UpdateControls(); });
  connect(rbtnText, &QRadioButton::toggled, this, [this] { UpdateControls(); });
  connect(btnFind, &QPushButton::clicked, this, [this] {
    Guard([&] {
      // The text joins the history before OnFind, so it is kept even when the search throws.
      AddComboBoxHistory(cmbText);
      if (OnFind) OnFind();
    });
  });
  connect(btnCancel, &QPushButton::clicked, this, [this] { Guard([&] { if (OnClose) OnClose(); }); });
  // Watches focus application-wide, so the panel can close when focus moves to another widget of
  // this window.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) { FocusChanged(old, now); });
  // Enter in the text box searches, as the default button would in a window of its own. One Enter can
  // report return twice (the key passes through the combo box and its line edit); the search hides the
  // panel and only a visible panel searches, so one Enter is one search.
  connect(cmbText->lineEdit(), &QLineEdit::returnPressed, this, [this] {
    if (isVisible() && btnFind->isEnabled()) btnFind->click();
  });
  ChangeLanguage();
  // Sets the initial state: Find is off for the empty box, and the case and whole-word boxes are
  // on because Text is checked.
  UpdateControls();
}

void TfrmHexViewerSearch::ChangeLanguage() {
  btnFind->setText(Q(lang::e_Controls[15]));
  btnCancel->setText(Q(lang::e_Controls[1]));
  lblText->setText(Q(lang::s_HexViewer[52]));
  rbtnHexData->setText(Q(lang::s_HexViewer[53]));
  rbtnText->setText(Q(lang::s_HexViewer[54]));
  cbCaseSensitive->setText(Q(lang::s_HexViewer[55]));
  cbWholeWords->setText(Q(lang::s_HexViewer[56]));
  gbDirection->setTitle(" " + Q(lang::s_HexViewer[57]) + " ");
  rbDirectionUp->setText(" " + Q(lang::s_HexViewer[58]) + " ");
  rbDirectionDown->setText(" " + Q(lang::s_HexViewer[59]) + " ");
}

THexViewerSearchOptions TfrmHexViewerSearch::FindOptions() const {
  THexViewerSearchOptions o;
  o.Text = cmbText->currentText().toStdString();
  o.HexData = rbtnHexData->isChecked();
  o.CaseSensitive = cbCaseSensitive->isChecked();
  o.WholeWords = cbWholeWords->isChecked();
  // Up means a backward search. Down is checked by default.
  o.Backward = rbDirectionUp->isChecked();
  return o;
}

void TfrmHexViewerSearch::UpdateControls() {
  // A hex search compares bytes, so the case and whole-word options are disabled in that mode.
  btnFind->setEnabled(!cmbText->currentText().isEmpty());
  const bool text = rbtnText->isChecked();
  cbCaseSensitive->setEnabled(text);
  cbWholeWords->setEnabled(text);
}

void TfrmHexViewerSearch::FocusChanged(QWidget* old, QWidget* now) {
  // Reacts only when focus leaves a widget inside the visible panel.
  if (!isVisible() || old == nullptr || !isAncestorOf(old)) return;
  // Moving between the panel's own widgets keeps it open.
  if (now != nullptr && (now == this || isAncestorOf(now))) return;
  // The focus left for another window (a message box, the desktop): the panel stays.
  if (now == nullptr || now->window() != window()) return;
  // Focus went to another widget of the same window, such as the hex control, so the panel closes.
  Guard([&] {
    if (OnClose) OnClose();
  });
}

// ---- The window ----

std::function<void(TfHexViewer&)>& TfHexViewer::SearchRunner() {
  // Empty until the progress unit's static registration fills it; while empty, actFindNextExecute
  // searches nothing.
  static std::function<void(TfHexViewer&)> runner;
  return runner;
}

TfHexViewer::TfHexViewer(const THexViewerInfo& info, int64_t startOffset, QWidget* parent)
    : QDialog(parent), FInfo(info), FStartOffset(startOffset) {
  setObjectName("fHexViewer");
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setMinimumSize(800, 600);
  setSizeGripEnabled(false);
  FSource.IsFile = info.HexViewerObject == THexViewerObject::hvoFile;
  FSource.File = info.aFile;
  FSource.Drive = info.DriveInfo;
  // Without a DriveInfo, the drive is taken from the global list by number, and only when that
  // number is valid; otherwise Drive stays null.
  if (FSource.Drive == nullptr && !Drives.IsWrongNumber(info.DriveNumber))
    FSource.Drive = &Drives.List[static_cast<size_t>(info.DriveNumber)];
  CreateActions();
  CreateControls();
  SetColors();
  ChangeLanguage();
  // The calculator is looked up in PATH, and its command is hidden when none is found.
  FCalculator = FindHexViewerCalculator(qEnvironmentVariable("PATH").toStdString());
  actCalc->setVisible(!FCalculator.empty());
  // Nothing to describe in the areas panel yet: it and its command stay hidden.
  UpdateRightInfo();
  // Placement and panels as stored, before the window first appears.
  RestorePlacement();
}

TfHexViewer::~TfHexViewer() {
  // Cleared only while it still points at this window.
  if (gHexViewer == this) gHexViewer = nullptr;
}

void TfHexViewer::CreateActions() {
  // WindowShortcut lets these keys work anywhere in the window, the find panel included, because
  // each action is added to the window.
  auto make = [&](const char* name, const char* shortcut, bool checkable = false) {
    auto* a = new QAction(this);
    a->setObjectName(name);
    if (*shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
    a->setShortcutContext(Qt::WindowShortcut);
    a->setCheckable(checkable);
    addAction(a);
    return a;
  };
  actGoTo = make("actGoTo", "Ctrl+G");
  actFind = make("actFind", "Ctrl+F", true);
  actFindNext = make("actFindNext", "F3");
  // F3 stays disabled until StartSearch has stored the first options.
  actFindNext->setEnabled(false);
  actCalc = make("actCalc", "Ctrl+L");
  actInfo = make("actInfo", "", true);
  actRightInfo = make("actRightInfo", "", true);
  actRightInfoProperties = make("actRightInfoProperties", "");
  actRightInfoGotoSector = make("actRightInfoGotoSector", "");
  actHelp = make("actHelp", "F1");
  // Esc closes the find panel first, and only then the window (see actCloseExecute).
  actClose = make("actClose", "Esc");
  actGoTo->setIcon(QIcon::fromTheme("go-jump"));
  actFind->setIcon(QIcon::fromTheme("edit-find"));
  actCalc->setIcon(QIcon::fromTheme("accessories-calculator"));
  actInfo->setIcon(QIcon::fromTheme("dialog-information"));
  actRightInfo->setIcon(QIcon::fromTheme("view-list-tree"));
  actHelp->setIcon(QIcon::fromTheme("help-contents"));
  auto on = [this](QAction* a, void (TfHexViewer::*run)()) {
    // Each action's slot runs its member function under Guard.
    connect(a, &QAction::triggered, this, [this, run] { Guard([&] { (this->*run)(); }); });
  };
  on(actGoTo, &TfHexViewer::actGoToExecute);
  on(actFind, &TfHexViewer::actFindExecute);
  on(actFindNext, &TfHexViewer::actFindNextExecute);
  on(actCalc, &TfHexViewer::actCalcExecute);
  on(actInfo, &TfHexViewer::actInfoExecute);
  on(actRightInfo, &TfHexViewer::actRightInfoExecute);
  on(actHelp, &TfHexViewer::actHelpExecute);
  on(actClose, &TfHexViewer::actCloseExecute);
}

void TfHexViewer::CreateControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  pnMenu = new QWidget(this);
  pnMenu->setObjectName("pnMenu");
  auto* menu = new QHBoxLayout(pnMenu);
  menu->setContentsMargins(4, 2, 8, 2);
  tbMain = new QToolBar(pnMenu);
  tbMain->setObjectName("tbMain");
  tbMain->setToolButtonStyle(Qt::ToolButtonIconOnly);
  tbMain->addAction(actGoTo);
  tbMain->addSeparator();
  tbMain->addAction(actFind);
  tbMain->addSeparator();
  tbMain->addAction(actCalc);
  tbMain->widgetForAction(actGoTo)->setObjectName("tbtnGoTo");
  tbMain->widgetForAction(actFind)->setObjectName("tbtnFind");
  tbMain->widgetForAction(actCalc)->setObjectName("tbtnCalc");
  menu->addWidget(tbMain);
  pnEncoding = new QWidget(pnMenu);
  pnEncoding->setObjectName("pnEncoding");
  auto* encoding = new QHBoxLayout(pnEncoding);
  encoding->setContentsMargins(12, 0, 0, 0);
  lblEncoding = new QLabel(pnEncoding);
  lblEncoding->setObjectName("lblEncoding");
  cmbEncoding = new QComboBox(pnEncoding);
  cmbEncoding->setObjectName("cmbEncoding");
  cmbEncoding->setMinimumWidth(200);
  encoding->addWidget(lblEncoding);
  encoding->addWidget(cmbEncoding);
  menu->addWidget(pnEncoding);
  menu->addStretch(1);
  tbAdditional = new QToolBar(pnMenu);
  tbAdditional->setObjectName("tbAdditional");
  tbAdditional->addAction(actInfo);
  tbAdditional->addAction(actRightInfo);
  tbAdditional->addAction(actHelp);
  tbAdditional->widgetForAction(actInfo)->setObjectName("tbtnInfo");
  tbAdditional->widgetForAction(actRightInfo)->setObjectName("tbtnRightInfo");
  tbAdditional->widgetForAction(actHelp)->setObjectName("tbtnHelp");
  menu->addWidget(tbAdditional);
  root->addWidget(pnMenu);
  shTop = Line(this, "shTop", false);
  QPalette top = shTop->palette();
  top.setColor(QPalette::Window, kPanelBorder);
  shTop->setPalette(top);
  root->addWidget(shTop);

  auto* body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  pnInfo = new QScrollArea(this);
  pnInfo->setObjectName("pnInfo");
  pnInfo->setFixedWidth(kInfoWidth);
  pnInfo->setFrameShape(QFrame::NoFrame);
  pnInfo->setWidgetResizable(true);
  pnInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body->addWidget(pnInfo);
  pnInfoShow = new QWidget(this);
  pnInfoShow->setObjectName("pnInfoShow");
  auto* infoStrip = new QVBoxLayout(pnInfoShow);
  infoStrip->setContentsMargins(0, 0, 0, 0);
  infoStrip->setSpacing(0);
  auto* infoStripRow = new QHBoxLayout;
  sbtnInfoShow = new QToolButton(pnInfoShow);
  sbtnInfoShow->setObjectName("sbtnInfoShow");
  sbtnInfoShow->setAutoRaise(true);
  sbtnInfoShow->setFixedWidth(10);
  sbtnInfoShow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  // The strip buttons trigger the same actions as the toolbar, so the flag is toggled in one
  // place.
  connect(sbtnInfoShow, &QToolButton::clicked, actInfo, &QAction::trigger);
  shInfo = Line(pnInfoShow, "shInfo", true);
  infoStripRow->addWidget(sbtnInfoShow);
  infoStripRow->addWidget(shInfo);
  infoStrip->addLayout(infoStripRow);
  body->addWidget(pnInfoShow);

  pnMain = new QWidget(this);
  pnMain->setObjectName("pnMain");
  auto* main = new QVBoxLayout(pnMain);
  main->setContentsMargins(0, 0, 0, 0);
  HexViewer = new TATBinHex(pnMain);
  HexViewer->setObjectName("HexViewer");
  HexViewer->setFrameShape(QFrame::NoFrame);
  HexViewer->SetMode(TATBinHexMode::vbmodeHex);
  QFont font(QStringLiteral("Courier New"), 10);
  font.setStyleHint(QFont::Monospace);
  font.setFixedPitch(true);
  HexViewer->SetViewFont(font);
  HexViewer->setContentsMargins(8, 0, 0, 0);
  // The control reads through the same HexViewerReadBuffer as the search. An exception counts as a
  // failed read of 0 bytes.
  HexViewer->OnReadBuffer = [this](int64_t position, uint8_t* buffer, uint32_t count, uint32_t& read) {
    try {
      return HexViewerReadBuffer(FSource, position, buffer, count, read);
    } catch (...) {
      read = 0;
      return false;
    }
  };
  HexViewer->OnScroll = [this] {
    Guard([&] {
      int64_t sector = 0;
      // The status bar changes only when the control can report its sector.
      if (HexViewer->GetCurrentSector(0, sector)) frmStatusBar->ChangeSector(sector, FSectorsCount);
    });
  };
  HexViewer->OnSelectionChange = [this] {
    Guard([&] { frmStatusBar->ChangeSelection(HexViewer->SelStart(), HexViewer->SelLength()); });
  };
  main->addWidget(HexViewer);
  body->addWidget(pnMain, 1);

  pnRightInfoShow = new QWidget(this);
  pnRightInfoShow->setObjectName("pnRightInfoShow");
  auto* rightStrip = new QHBoxLayout(pnRightInfoShow);
  rightStrip->setContentsMargins(0, 0, 0, 0);
  rightStrip->setSpacing(0);
  shRightInfo = Line(pnRightInfoShow, "shRightInfo", true);
  sbtnRightInfoShow = new QToolButton(pnRightInfoShow);
  sbtnRightInfoShow->setObjectName("sbtnRightInfoShow");
  sbtnRightInfoShow->setAutoRaise(true);
  sbtnRightInfoShow->setFixedWidth(10);
  sbtnRightInfoShow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  connect(sbtnRightInfoShow, &QToolButton::clicked, actRightInfo, &QAction::trigger);
  rightStrip->addWidget(shRightInfo);
  rightStrip->addWidget(sbtnRightInfoShow);
  body->addWidget(pnRightInfoShow);
  pnRightInfo = new QWidget(this);
  pnRightInfo->setObjectName("pnRightInfo");
  pnRightInfo->setFixedWidth(kRightInfoWidth);
  auto* right = new QVBoxLayout(pnRightInfo);
  right->setContentsMargins(6, 6, 6, 6);
  lblRightInfo = new QLabel(QStringLiteral("Drive areas"), pnRightInfo);
  lblRightInfo->setObjectName("lblRightInfo");
  vstRightInfo = new QTreeWidget(pnRightInfo);
  vstRightInfo->setObjectName("vstRightInfo");
  vstRightInfo->setColumnCount(2);
  vstRightInfo->header()->hide();
  // A custom menu policy; pmRightInfo's item forwards to actRightInfoProperties.
  vstRightInfo->setContextMenuPolicy(Qt::CustomContextMenu);
  pmRightInfo = new QMenu(this);
  pmRightInfo->setObjectName("pmRightInfo");
  QAction* miProperties = pmRightInfo->addAction(QString());
  miProperties->setObjectName("miRightInfoProperties");
  connect(miProperties, &QAction::triggered, actRightInfoProperties, &QAction::trigger);
  right->addWidget(lblRightInfo);
  right->addWidget(vstRightInfo, 1);
  body->addWidget(pnRightInfo);
  root->addLayout(body, 1);

  frmStatusBar = new TfrmHexViewerStatusBar(this);
  root->addWidget(frmStatusBar);

  // The find panel floats over the client area: no layout places it.
  frmSearch = new TfrmHexViewerSearch(this);
  frmSearch->hide();
  // OnClose goes through HideFindPanel, which triggers actFind, so the toolbar button's checked
  // state follows the panel.
  frmSearch->OnFind = [this] { StartSearch(); };
  frmSearch->OnClose = [this] { HideFindPanel(); };

  tmrSetWindowPos = new QTimer(this);
  tmrSetWindowPos->setObjectName("tmrSetWindowPos");
  tmrSetWindowPos->setInterval(300);
  // Single shot, restarted by every move, resize and state change, so placement is stored once,
  // 300 ms after the last of them.
  tmrSetWindowPos->setSingleShot(true);
  connect(tmrSetWindowPos, &QTimer::timeout, this, [this] { Guard([&] { StorePlacement(); }); });

  HexViewer->FillEncodingsList(cmbEncoding, QStringLiteral("--------------------"));
  HexViewer->setFocusPolicy(Qt::StrongFocus);
}

void TfHexViewer::SetColors() {
  SetTextColor(lblRightInfo, kCaptionColor);
  HexViewer->SetTextColorBackOffset(kPanelBack);
  HexViewer->SetTextColorLines(kPanelBorder);
}

void TfHexViewer::ChangeLanguage() {
  Guard([&] {
    setWindowTitle(Q(lang::s_HexViewer[0]));
    lblEncoding->setText(Q(lang::s_HexViewer[1]));
    actGoTo->setText(Q(lang::s_Goto[0]));
    actGoTo->setToolTip(Q(lang::s_Goto[0]));
    actFind->setText(Q(lang::s_HexViewer[4]));
    actFind->setToolTip(Q(lang::s_HexViewer[4]));
    actFindNext->setText(Q(lang::s_HexViewer[51]));
    actCalc->setText(Q(lang::s_HexViewer[5]));
    actCalc->setToolTip(Q(lang::s_HexViewer[5]));
    actHelp->setText(Q(lang::s_HexViewer[6]));
    actHelp->setToolTip(Q(lang::s_HexViewer[6]));
    actRightInfoProperties->setText(Q(lang::e_Controls[36]));
    pmRightInfo->actions().front()->setText(Q(lang::e_Controls[36]));
    // The text depends on whether the left panel is shown; actInfoExecute applies the same rule.
    const QString info = Q(lang::s_HexViewer[FLeftInfo ? 3 : 2]);
    actInfo->setText(info);
    actInfo->setToolTip(info);
    sbtnInfoShow->setToolTip(info);
    HexViewer->SetLngByte(Q(lang::s_Goto[9]));
    HexViewer->SetLngSector(Q(lang::s_Goto[10]));
    HexViewer->SetLngFromStart(Q(lang::s_Goto[11]));
    UpdateRightInfo();
    frmSearch->ChangeLanguage();
    frmStatusBar->ChangeLanguage();
  });
}

// ---- Show ----

void TfHexViewer::RestorePlacement() {
  const TSettings::THexViewer& s = Settings.HexViewer;
  // A stored size is never taken below the 800 × 600 minimum.
  setGeometry(s.Left, s.Top, std::max(s.Width, minimumWidth()), std::max(s.Height, minimumHeight()));
  setWindowState(s.Maximize ? Qt::WindowMaximized : Qt::WindowNoState);
  // Each toggle flips its flag: start from the opposite so both end as stored.
  FLeftInfo = !s.InfoIsOn;
  // For example, with InfoIsOn true: FLeftInfo becomes false, then the toggle makes it true and
  // shows the panel.
  actInfoExecute();
  FRightInfo = !s.GotoIsOn;
  actRightInfoExecute();
}

void TfHexViewer::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Only the first show loads the content; a later show, such as after a minimise, keeps what is
  // there.
  if (FShown) return;
  FShown = true;
  // Updates stay off while the content is built, so the window paints once with everything in
  // place.
  setUpdatesEnabled(false);
  Guard([&] { ShowContent(); });
  setUpdatesEnabled(true);
  // Set only after the first show, so the geometry changes made by RestorePlacement and the first
  // show are not stored back.
  FShowing = true;
}

void TfHexViewer::ShowContent() {
  if (!HexViewerHasContent(FSource)) return;
  TDriveInfo* drive = FSource.Drive;
  Drives.GetInfo(drive, true, false, true);
  HexViewer->SetBytesPerSector(drive->BytesPerSector);
  int64_t size = 0;
  if (FSource.IsFile) {
    size = std::max<int64_t>(FSource.File.FileInfo.aSize, 0);
    // For a file, the sector count comes from the file's size (a negative size counts as 0). For a
    // drive, both the size and the count come from the drive.
    FSectorsCount = HexViewerSectorCount(size, drive->BytesPerSector);
  } else {
    size = Drives.GetSize(drive, true);
    FSectorsCount = drive->SectorsCount;
  }
  HexViewer->OpenBuf(size, true);
  // An empty object disables Go to, Find and the encoding list.
  const bool any = size > 0;
  actGoTo->setEnabled(any);
  actFind->setEnabled(any);
  cmbEncoding->setEnabled(any);
  frmStatusBar->ChangeSector(0, FSectorsCount);
  frmStatusBar->ChangeSelection(0, 0);
  FillInfo();
  if (FStartOffset > 0) HexViewer->GoToByte(FStartOffset, true, true);
  HexViewer->setFocus();
}

// ---- Information panel ----

void TfHexViewer::ClearInfo() {
  if (FInfoContent != nullptr) {
    // The widget is taken back from the scroll area before it is deleted, so pnInfo holds no
    // pointer to a deleted widget.
    pnInfo->takeWidget();
    delete FInfoContent;
    FInfoContent = nullptr;
  }
}

QWidget* TfHexViewer::AddInfoBlock(QVBoxLayout* column, const THexInfoBlock& block) {
  auto* panel = new QWidget(FInfoContent);
  panel->setObjectName("pnInfoBlock");
  Line(panel, "shMain", false)->setGeometry(0, 0, kInfoWidth - 16, 1);
  int y = kRowTop;
  for (const THexInfoRow& row : block.Rows) {
    if (row.Kind == THexInfoRow::ikRaidDisk) {
      auto* icon = new QLabel(panel);
      icon->setObjectName("imgRaidDisk");
      // A negative icon index shows the deleted-disk icon.
      const int index = row.IconIndex >= 0 ? row.IconIndex : SystemIcons().DiskDeleted;
      icon->setPixmap(Icon(frGeneral().ilFiles16, index));
      icon->setGeometry(16, y, 16, 16);
      auto* label = new QLabel(Q(row.Value), panel);
      label->setObjectName("lblRaidDisk");
      label->setGeometry(38, y, 188, 16);
      SetTextColor(label, kValueColor);
      SetHintIfTruncated(label);
      y += kRowStep;
      continue;
    }
    const bool hasCaption = row.Section != nullptr;
    // A row without a section has no caption and shows its value in the value column.
    const bool valueOnly = !hasCaption;
    if (hasCaption) {
      auto* caption = new QLabel(Q(row.Caption), panel);
      caption->setObjectName("lblCaption");
      // The caption is 108 wide when a value or usage bar follows it in the same row, and spans
      // the full 226 otherwise.
      caption->setGeometry(0, y, row.HasValue || row.Kind == THexInfoRow::ikUsage ? 108 : 226, 16);
      SetTextColor(caption, kValueColor);
      SetHintIfTruncated(caption);
    }
    if (row.Kind == THexInfoRow::ikUsage) {
      auto* bar = new QLabel(panel);
      bar->setObjectName("imgSize");
      bar->setGeometry(118, y + 1, 108, 13);
      ShowUsageBar(bar, 108, row.Total, row.Free);
    } else if (row.HasValue || valueOnly) {
      auto* value = new QLabel(Q(row.Value), panel);
      value->setObjectName("lblValue");
      value->setGeometry(118, y, 108, 16);
      SetTextColor(value, kCaptionColor);
      // An explicit hint takes the place of the truncation hint.
      if (!row.Hint.empty())
        value->setToolTip(Q(row.Hint));
      else
        SetHintIfTruncated(value);
    }
    y += kRowStep;
  }
  // For example, a block of 3 rows is 3 × 22 + 10 = 76 pixels high.
  panel->setFixedHeight(static_cast<int>(block.Rows.size()) * kRowStep + 10);
  column->addSpacing(18);
  column->addWidget(panel);
  return panel;
}

void TfHexViewer::FillInfo() {
  ClearInfo();
  FInfoModel = BuildHexViewerInfo(FSource);
  // The progress window's icon follows the object's icon in the information model.
  FSearchImage = FInfoModel.IconIndex;
  // Created without a parent. pnInfo owns it after setWidget, and ClearInfo takes it back to
  // delete it.
  FInfoContent = new QWidget;
  FInfoContent->setObjectName("pnInfoContent");
  auto* column = new QVBoxLayout(FInfoContent);
  column->setContentsMargins(8, 12, 8, 12);
  column->setSpacing(0);
  auto* header = new QWidget(FInfoContent);
  header->setObjectName("pnInfoHeader");
  header->setFixedHeight(48);
  auto* image = new QLabel(header);
  image->setObjectName("imgMain");
  image->setGeometry(50, 0, 48, 48);
  image->setPixmap(Icon(frGeneral().ilFiles48, FInfoModel.IconIndex));
  auto* name = new QLabel(Q(FInfoModel.Name), header);
  name->setObjectName("lblMain");
  name->setGeometry(118 - 8, 12, 108, 16);
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  SetTextColor(name, kValueColor);
  SetHintIfTruncated(name);
  auto* kind = new QLabel(Q(FInfoModel.Kind), header);
  kind->setObjectName("lblType");
  kind->setGeometry(118 - 8, 35, 108, 16);
  SetTextColor(kind, kCaptionColor);
  SetHintIfTruncated(kind);
  column->addWidget(header);
  for (const THexInfoBlock& block : FInfoModel.Blocks) AddInfoBlock(column, block);
  column->addStretch(1);
  pnInfo->setWidget(FInfoContent);
}

// ---- Panels ----

void TfHexViewer::actInfoExecute() {
  // Each panel toggle hides the find panel first, because it floats at a fixed place over the
  // client area.
  HideFindPanel();
  FLeftInfo = !FLeftInfo;
  pnInfo->setVisible(FLeftInfo);
  actInfo->setChecked(FLeftInfo);
  const QString hint = Q(lang::s_HexViewer[FLeftInfo ? 3 : 2]);
  actInfo->setText(hint);
  actInfo->setToolTip(hint);
  sbtnInfoShow->setToolTip(hint);
  // The arrow points the way the button would move the panel: left while it is shown, right while
  // it is hidden.
  frGeneral().GetArrow(sbtnInfoShow, FLeftInfo ? arLeft : arRight);
}

void TfHexViewer::actRightInfoExecute() {
  HideFindPanel();
  FRightInfo = !FRightInfo;
  actRightInfo->setChecked(FRightInfo);
  frGeneral().GetArrow(sbtnRightInfoShow, FRightInfo ? arRight : arLeft);
  UpdateRightInfo();
}

void TfHexViewer::UpdateRightInfo() {
  // While the table state is unknown, the right panel, its strip and its command stay hidden
  // whatever FRightInfo says, but the flag still toggles and is stored.
  const bool known = FTableState != THexViewerTableState::tsUnknown;
  actRightInfo->setVisible(known);
  pnRightInfo->setVisible(known && FRightInfo);
  pnRightInfoShow->setVisible(known);
  // Each table state has its own pair of hint texts: one while the panel is on and one while it is
  // off.
  int shown = 35, hidden = 34;
  if (FTableState == THexViewerTableState::tsPhysical) {
    shown = 33;
    hidden = 32;
  } else if (FTableState == THexViewerTableState::tsFile) {
    shown = 37;
    hidden = 36;
  }
  const QString hint = Q(lang::s_HexViewer[FRightInfo ? shown : hidden]);
  actRightInfo->setText(hint);
  actRightInfo->setToolTip(hint);
}

// ---- Find panel ----

void TfHexViewer::PlaceFindPanel() {
  // The panel sits right-aligned just below the top separator line.
  const int top = shTop->geometry().bottom() + 1;
  frmSearch->move(width() - frmSearch->width(), top);
}

void TfHexViewer::actFindExecute() {
  const bool show = !frmSearch->isVisible();
  PlaceFindPanel();
  frmSearch->setVisible(show);
  actFind->setChecked(show);
  if (show) {
    frmSearch->raise();
    frmSearch->cmbText->setFocus();
    frmSearch->cmbText->lineEdit()->selectAll();
  } else if (frmSearch->isAncestorOf(QApplication::focusWidget())) {
    HexViewer->setFocus();
  }
}

void TfHexViewer::HideFindPanel() {
  // Hides through the action, so actFind's checked state and the focus handling in actFindExecute
  // stay in step.
  if (frmSearch != nullptr && frmSearch->isVisible()) actFind->trigger();
}

void TfHexViewer::StartSearch() {
  // Hiding first is what makes the panel's second returnPressed from one Enter find it hidden and
  // not search again.
  HideFindPanel();
  FSearchOptions = frmSearch->FindOptions();
  actFindNext->setEnabled(true);
  actFindNextExecute();
}

void TfHexViewer::actFindNextExecute() {
  // Set before the run, because the progress dialog's Cancel and the search's progress callback
  // use it as the go-on flag.
  CanSearchData = true;
  // On a hit, the runner sets it again through SetFound.
  FFound = false;
  // An empty window and an empty object have nothing to search: the search ends at once.
  if (SearchRunner() && FSectorsCount > 0 && !FSearchOptions.Text.empty()) {
    try {
      SearchRunner()(*this);
    } catch (...) {
    }
  }
  // Read before the reset: a flag cleared during the run means the user cancelled.
  const bool cancelled = !CanSearchData;
  // The flag is the main window's "a search runs" too: left set, its lists would wait for a search that
  // ended long ago.
  CanSearchData = false;
  if (cancelled) return;  // nothing to say
  if (FFound)
    HexViewer->setFocus();
  else
    ShowMessageBox(Q(lang::s_HexViewer[62]), mbIconInformation, mbOK);
}

void TfHexViewer::AppMessage(QObject* receiver, QEvent* event, bool& handled) {
  (void)receiver;
  // Acts only on key presses while the window and its find panel are both visible.
  if (event == nullptr || event->type() != QEvent::KeyPress || !isVisible() || !frmSearch->isVisible()) return;
  const auto* key = static_cast<QKeyEvent*>(event);
  QWidget* focus = QApplication::focusWidget();
  // Focus may sit on the combo box's line edit, which is a child of the box.
  const bool inText = focus == frmSearch->cmbText || frmSearch->cmbText->isAncestorOf(focus);
  const bool shift = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
  if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab) return;
  // Shift+Tab from the text goes to Cancel, and Tab from Cancel goes back to the text; marking the
  // key as handled stops Qt's own focus chain.
  if (shift && inText) {
    frmSearch->btnCancel->setFocus(Qt::BacktabFocusReason);
    handled = true;
  } else if (!shift && focus == frmSearch->btnCancel) {
    frmSearch->cmbText->setFocus(Qt::TabFocusReason);
    handled = true;
  }
}

// ---- Other actions ----

void TfHexViewer::actGoToExecute() {
  int64_t position = 0;
  TGotoType type = TGotoType::gtByte;
  TGotoOffsetType offset = TGotoOffsetType::gotAbsolute;
  if (!ShowGoTo(position, type, offset, this)) return;
  // Only the absolute/relative choice is passed on, as the last argument of each GoTo call.
  const bool absolute = offset == TGotoOffsetType::gotAbsolute;
  switch (type) {
    case TGotoType::gtSector:
      HexViewer->GoToSector(position, true, absolute);
      break;
    case TGotoType::gtLine:
      HexViewer->GoToLine(position, true, absolute);
      break;
    case TGotoType::gtByte:
      HexViewer->GoToByte(position, true, absolute);
      break;
  }
}

void TfHexViewer::actCalcExecute() {
  HideFindPanel();
  if (!FCalculator.empty()) StartHexViewerCalculator(FCalculator);
}

void TfHexViewer::actHelpExecute() {
  HideFindPanel();
  ShowHelpTopic("using_hex_editor.php");
}

void TfHexViewer::actCloseExecute() {
  if (frmSearch->isVisible())
    HideFindPanel();
  else
    close();
}

// ---- Placement ----

void TfHexViewer::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Guard([&] {
    // A resize hides the find panel and moves it to the new right edge.
    HideFindPanel();
    PlaceFindPanel();
    if (FShowing) tmrSetWindowPos->start();
  });
}

void TfHexViewer::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  if (FShowing) tmrSetWindowPos->start();
}

void TfHexViewer::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && FShowing) tmrSetWindowPos->start();
}

void TfHexViewer::StorePlacement() {
  tmrSetWindowPos->stop();
  TSettings::THexViewer& s = Settings.HexViewer;
  // The maximised flag is stored in every state, but the rectangle only in the normal state, so
  // un-maximising returns to the last normal geometry.
  s.Maximize = isMaximized();
  if (isMaximized() || isMinimized() || isFullScreen()) return;
  const QRect frame = geometry();
  s.Left = frame.left();
  s.Top = frame.top();
  s.Width = frame.width();
  s.Height = frame.height();
}

void TfHexViewer::StorePanels() {
  Settings.HexViewer.InfoIsOn = FLeftInfo;
  Settings.HexViewer.GotoIsOn = FRightInfo;
}

void TfHexViewer::done(int result) {
  // done can run more than once, for example from close and from accept; the panels are stored and
  // memory is released only the first time.
  if (!FClosed) {
    FClosed = true;
    Guard([&] {
      StorePanels();
      vstRightInfo->clear();
      NTFSReader.ClearMemory();
    });
  }
  QDialog::done(result);
}

// ---- Entries ----

void ShowHexViewer(const THexViewerInfo& info, int64_t offset) {
  // A second call while a window is open returns at once.
  if (gHexViewer != nullptr) return;
  TfHexViewer* window = nullptr;
  try {
    window = new TfHexViewer(info, offset, MainWindow());
    gHexViewer = window;
    window->exec();
  } catch (...) {
  }
  // Reset even when the constructor or exec throws. Deleting a null window does nothing.
  gHexViewer = nullptr;
  delete window;
}

TfHexViewer* HexViewerWindow() { return gHexViewer; }

void HexViewerAppMessage(QObject* receiver, QEvent* event, bool& handled) {
  if (gHexViewer == nullptr) return;
  Guard([&] { gHexViewer->AppMessage(receiver, event, handled); });
}

bool HexViewerShowHint(QString& hintStr, bool& canShow, const QObject* hintControl, const QPoint& pos) {
  if (gHexViewer == nullptr || hintControl == nullptr) return false;
  TATBinHex* control = gHexViewer->HexViewer;
  // Hints are answered only for the hex control or its viewport; for anything else the hook
  // returns false.
  if (hintControl != control && hintControl != control->viewport()) return false;
  try {
    QString text;
    bool show = false;
    control->OnShowHint(text, show, pos);
    hintStr = text;
    canShow = show;
    return true;
  } catch (...) {
    return false;
  }
}

bool StartHexViewerCalculator(const std::string& path) {
  if (path.empty()) return false;
  try {
    // From the effective uid and the SUDO_UID and PKEXEC_UID variables, DecideOpenAs chooses
    // whether the calculator runs as another user.
    const TOpenAs as = DecideOpenAs(geteuid(), std::getenv("SUDO_UID"), std::getenv("PKEXEC_UID"));
    if (!as.AsUser) {
      QStringList command = HexViewerCalculatorCommand(Q(path), false, {});
      // The first element is the program and the rest are its arguments.
      return QProcess::startDetached(command.takeFirst(), command);
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // Looks up the target account with a 16 KiB buffer; on an error or a missing entry, nothing is
    // started.
    if (getpwuid_r(as.Uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    const QString user = QString::fromLocal8Bit(found->pw_name);
    // The per-user runtime directory; for uid 1000 it is /run/user/1000, and the session bus below
    // is /run/user/1000/bus.
    const QString runtime = QString("/run/user/%1").arg(as.Uid);
    // The user's own session, and nothing of root's environment but the display.
    QProcessEnvironment env;
    const QProcessEnvironment mine = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG", "LC_ALL"})
      if (mine.contains(name)) env.insert(name, mine.value(name));
    env.insert("HOME", QString::fromLocal8Bit(found->pw_dir));
    env.insert("USER", user);
    env.insert("LOGNAME", user);
    // A fixed PATH rather than the caller's.
    env.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus");
    QStringList command = HexViewerCalculatorCommand(Q(path), true, user);
    QProcess process;
    process.setProgram(command.takeFirst());
    process.setArguments(command);
    process.setProcessEnvironment(env);
    return process.startDetached();
  } catch (...) {
    return false;
  }
}

QStringList HexViewerCalculatorCommand(const QString& path, bool asUser, const QString& userName) {
  if (!asUser) return {path};
  // The "--" ends runuser's options, so a path beginning with a dash is not read as an option.
  return {"runuser", "-u", userName, "--", path};
}

namespace {

const bool kRegistered = [] {
  // Runs during static initialisation and hooks the window's entry point and key filter into the
  // main window's routing.
  MainDialogs().ShowHexViewer = [](const THexViewerInfo& info, int64_t offset) { ShowHexViewer(info, offset); };
  MainRoutingHooks().HexViewerAppMessage = [](QObject* receiver, QEvent* event, bool& handled) {
    HexViewerAppMessage(receiver, event, handled);
  };
  return true;
}();

}  // namespace
