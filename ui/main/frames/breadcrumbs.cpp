/*
 * The breadcrumb bar. It holds a row of crumb widgets in pnObjects with an icon before them, a
 * drop-down button that switches to an editable combo box of recent paths, and a refresh/go button
 * pair. SetPath records every path in the path list and the combo box, then applies it at once or
 * through the single-shot timer, as TRebuildThrottle decides. ApplyPath reuses or creates crumbs,
 * lays them out with crumb::LayoutRow and leaves edit mode. Crumb callbacks, the QMenu drop-down,
 * the event filter and AppMessage turn user actions into calls of OnGoToElement, OnGoToPath and
 * OnRefresh. FFocusControl holds the keyboard-focused crumb index, with -1 for none.
 */
#include "ui/main/frames/breadcrumbs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

#include "foundation/language.h"
#include "foundation/ui/image_list.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Trims whitespace at both ends through QString.
std::string Trimmed(const std::string& s) { return Q(s).trimmed().toStdString(); }

// The language entry, or the English text of the form while no language is loaded.
std::string MenuEntry(int index, const char* fallback) {
  const std::string& t = lang::Menu[static_cast<size_t>(index)];
  // An empty language entry counts as "no language loaded" and falls back to the English text.
  return t.empty() ? std::string(fallback) : t;
}

const QColor kBorder(217, 217, 217);
// The room the icon label takes at the start of the crumb row; it is also subtracted when the
// available width is computed.
constexpr int kIconWidth = 24;
constexpr int kDropDownWidth = 18;
constexpr int kRefreshWidth = 20;
// Presses on a closing drop-down's own crumb, and list clicks right after an arrow key, are ignored
// for this long.
constexpr int64_t kGuardMs = 100;

// A bordered box that paints its own frame line.
class TBorderedPanel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  // The rectangle is shrunk by one pixel so that the one-pixel frame stays inside the widget.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(kBorder);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

// Glyph 1 draws the refresh arrow and 2 the go arrow; any other value uses the crumbs' open-arrow
// picture. The icon size equals the picture size, so the picture is not scaled.
QToolButton* GlyphButton(QWidget* parent, const char* name, int glyph, int width) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setAutoRaise(true);
  b->setFocusPolicy(Qt::NoFocus);
  b->setFixedWidth(width);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  QImage picture;
  if (glyph == 1) {
    // Refresh: a round arrow.
    picture = QImage(12, 12, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(64, 64, 64), 1.4));
    // Angles are in sixteenths of a degree: the arc starts at 60 degrees and spans 300, leaving a
    // gap where the arrowhead is drawn.
    p.drawArc(QRectF(1.5, 1.5, 9, 9), 60 * 16, 300 * 16);
    p.setBrush(QColor(64, 64, 64));
    p.drawPolygon(QPolygonF({QPointF(7.5, 0), QPointF(11, 2.5), QPointF(7.5, 5)}));
  } else if (glyph == 2) {
    // Go: an arrow to the right.
    picture = QImage(12, 12, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(64, 64, 64), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(1.5, 6), QPointF(10, 6));
    p.drawPolyline(QPolygonF({QPointF(6.5, 2.5), QPointF(10, 6), QPointF(6.5, 9.5)}));
  } else {
    picture = CrumbArrowPicture(1);
  }
  b->setIcon(QIcon(QPixmap::fromImage(picture)));
  b->setIconSize(picture.size());
  return b;
}

}  // namespace

TfrBreadcrumbs::TfrBreadcrumbs(QWidget* parent) : QWidget(parent) {
  setObjectName("frBreadcrumbs");
  // Starts the clock that Now falls back to when NowMs is unset.
  clock_.start();
  // A tab stop only: a click on a crumb goes somewhere without taking the keyboard from the list.
  setFocusPolicy(Qt::TabFocus);
  setAutoFillBackground(true);
  QPalette pal = palette();
  // Painting the window with the Base colour makes the auto-filled background match the crumbs,
  // which fill with the parent's Base.
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  setPalette(pal);

  auto* row = new QHBoxLayout(this);
  // The one-pixel margins keep the children inside the frame that paintEvent draws; the right side
  // has none because pnRefresh draws its own frame.
  row->setContentsMargins(1, 1, 0, 1);
  row->setSpacing(0);

  pnMain = new QWidget(this);
  pnMain->setObjectName("pnMain");
  auto* mainRow = new QHBoxLayout(pnMain);
  mainRow->setContentsMargins(0, 0, 0, 0);
  mainRow->setSpacing(0);
  pnObjects = new QWidget(pnMain);
  pnObjects->setObjectName("pnObjects");
  mainRow->addWidget(pnObjects, 1);
  sbDropDown = GlyphButton(pnMain, "sbDropDown", 0, kDropDownWidth);
  mainRow->addWidget(sbDropDown);
  row->addWidget(pnMain, 1);

  // imgMain is not in a layout: LayoutCrumbs places it by hand at the left of pnObjects.
  imgMain = new QLabel(pnObjects);
  imgMain->setObjectName("imgMain");
  imgMain->setAlignment(Qt::AlignCenter);
  imgMain->hide();

  cbMain = new QComboBox(this);
  cbMain->setObjectName("cbMain");
  cbMain->setEditable(true);
  cbMain->setInsertPolicy(QComboBox::NoInsert);
  // A typed path goes exactly where it says: completing it inline from a deeper place of the path list
  // would send Enter there instead.
  cbMain->setCompleter(nullptr);
  cbMain->setMaxVisibleItems(14);
  cbMain->setFrame(false);
  cbMain->setIconSize(QSize(16, 16));
  cbMain->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The keys reach the combo box, its line edit and, while the list is open, the list: see them first.
  cbMain->view()->installEventFilter(this);
  cbMain->installEventFilter(this);
  if (cbMain->lineEdit() != nullptr) cbMain->lineEdit()->installEventFilter(this);
  cbMain->hide();
  row->addWidget(cbMain, 1);

  pnRefresh = new TBorderedPanel(this);
  pnRefresh->setObjectName("pnRefresh");
  pnRefresh->setFixedWidth(kRefreshWidth);
  auto* refreshRow = new QHBoxLayout(pnRefresh);
  refreshRow->setContentsMargins(1, 0, 1, 0);
  refreshRow->setSpacing(0);
  sbRefresh = GlyphButton(pnRefresh, "sbRefresh", 1, kRefreshWidth - 2);
  sbGoto = GlyphButton(pnRefresh, "sbGoto", 2, kRefreshWidth - 2);
  refreshRow->addWidget(sbRefresh);
  refreshRow->addWidget(sbGoto);
  sbGoto->hide();
  row->addWidget(pnRefresh);

  pmMain = new QMenu(this);
  pmMain->setObjectName("pmMain");
  connect(pmMain, &QMenu::aboutToHide, this, [this] {
    // The closing time and FLastPopupSender feed the guard in CrumbArrowDown. Every crumb drops
    // its pressed look here, so ShowCrumbFocus can show the focus again.
    popupOpen_ = false;
    FLastPopupClosedTime = Now();
    for (TfrBreadcrumb* c : FObjects) c->SetCrumbState(TCrumbState::csNormal);
    ShowCrumbFocus();
  });

  tmrSetPath.setSingleShot(true);
  tmrSetPath.setInterval(static_cast<int>(crumb::TRebuildThrottle::kIntervalMs));
  connect(&tmrSetPath, &QTimer::timeout, this, [this] {
    try {
      throttle_.TimerFired();
      // Applies FNextElements, the latest path SetPath stored, which need not be the path that
      // started the timer.
      ApplyPath(FNextElements);
    } catch (...) {
    }
  });

  connect(sbDropDown, &QToolButton::clicked, this, [this] {
    // Edit mode comes first so the combo box is visible before its list opens.
    SetEditMode(true);
    cbMain->showPopup();
  });
  connect(sbRefresh, &QToolButton::clicked, this, [this] {
    try {
      if (OnRefresh) OnRefresh();
    } catch (...) {
    }
  });
  connect(sbGoto, &QToolButton::clicked, this, [this] {
    try {
      // The bar stays in edit mode with the typed text until the window shows the new path.
      setUpdatesEnabled(false);
      if (OnGoToPath) OnGoToPath(cbMain->currentText().toStdString());
      setUpdatesEnabled(true);
    } catch (...) {
      setUpdatesEnabled(true);
    }
  });
  connect(cbMain, &QComboBox::editTextChanged, this, [this] { cbMainChange(); });
  connect(cbMain, &QComboBox::activated, this, [this](int index) { cbMainClick(index); });

  // The leading crumb: an arrow, later the overflow symbol.
  auto* lead = new TfrBreadcrumb(pnObjects);
  // The huge limit leaves the arrow uncut until LayoutCrumbs sets the real limit.
  lead->UpdateData(std::string(), -1, 0, TCrumbType::ctArrow, 1 << 20);
  FObjects.push_back(lead);
  for (TfrBreadcrumb* c : FObjects) {
    c->OnArrowMouseDown = [this](TfrBreadcrumb* s) { CrumbArrowDown(s); };
    c->OnButtonMouseDown = [this](TfrBreadcrumb* s) { CrumbButtonDown(s); };
    c->OnButtonMouseUp = [this](TfrBreadcrumb* s) { CrumbButtonUp(s); };
    c->OnMouseEnter = [this](TfrBreadcrumb* s) { CrumbEnter(s); };
    c->OnMouseLeave = [this](TfrBreadcrumb* s) { CrumbLeave(s); };
  }
  // Only now that every control exists may the crumb row's events arrive.
  pnObjects->installEventFilter(this);
  imgMain->installEventFilter(this);
  UpdateRefreshHint();
  cbMainChange();
  LayoutCrumbs();
}

TfrBreadcrumbs::~TfrBreadcrumbs() {
  // The owner may be half gone already: ask it nothing more.
  OnGoToElement = nullptr;
  OnGoToPath = nullptr;
  OnGetChildElements = nullptr;
  OnGetElementCaption = nullptr;
  OnRefresh = nullptr;
  tmrSetPath.stop();
  try {
    // Deleting a child widget removes it from pnObjects, so Qt's own child cleanup does not meet
    // these crumbs again.
    for (size_t i = FObjects.size(); i-- > 0;) delete FObjects[i];
    FObjects.clear();
    pathList_.Clear();
    pmMain->clear();
  } catch (...) {
  }
}

// A set NowMs replaces the clock; the guard times and the throttle all read time through here.
int64_t TfrBreadcrumbs::Now() const { return NowMs ? NowMs() : clock_.elapsed(); }

TfrBreadcrumb* TfrBreadcrumbs::Crumb(int index) const {
  // Any index outside the crumbs, such as -1 for "no focus", gives nullptr.
  return index >= 0 && index < CrumbCount() ? FObjects[static_cast<size_t>(index)] : nullptr;
}

// isVisibleTo(this) reports the mode even while the bar itself is hidden.
bool TfrBreadcrumbs::EditMode() const { return cbMain->isVisibleTo(this); }

QIcon TfrBreadcrumbs::Icon(int index) const {
  if (FImageList == nullptr) return {};
  const QImage picture = FImageList->Image(index);
  return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}

// ---- Showing a path ----

void TfrBreadcrumbs::SetPath(const TCrumbElements& elements, const std::string& editPath, bool showLastArrow) {
  // The path list, the combo box and the tooltip are updated on every call; only the crumb rebuild
  // may be deferred.
  try {
    FEditPath = editPath;
    FShowLastArrow = showLastArrow;
    pathList_.Shown(editPath, elements);
    SyncPathList();
    // Always holds the latest path, so a pending timer shows the last path and none in between.
    FNextElements = elements;
    refreshCaption_ = elements.empty() ? std::string() : Trimmed(elements.back().Caption);
    UpdateRefreshHint();
    switch (throttle_.Request(Now())) {
      case crumb::TRebuildThrottle::TAction::aRebuildNow: ApplyPath(elements); break;
      case crumb::TRebuildThrottle::TAction::aStartTimer: tmrSetPath.start(); break;
      case crumb::TRebuildThrottle::TAction::aWait: break;
    }
  } catch (...) {
  }
}

void TfrBreadcrumbs::UpdateRefreshHint() {
  const std::string& caption = refreshCaption_;
  sbRefresh->setToolTip(caption.empty() ? Q(MenuEntry(70, "Refresh"))
                                        : Q(FormatLanguageText(MenuEntry(71, "Refresh %s"), {caption})));
}

void TfrBreadcrumbs::SyncPathList() {
  // syncing_ keeps cbMainChange out while the items are rebuilt, and blockSignals keeps clear()
  // and addItem from emitting.
  syncing_ = true;
  const QString text = cbMain->currentText();
  cbMain->blockSignals(true);
  cbMain->clear();
  for (const crumb::TPathEntry& e : pathList_.Entries())
    cbMain->addItem(Icon(e.ImageIndex), Q(e.Text), QVariant::fromValue<qulonglong>(e.Data));
  if (cbMain->count() > 0) cbMain->setCurrentIndex(0);
  // In edit mode the text the user has typed is put back over the item that was just selected.
  if (EditMode()) cbMain->setEditText(text);
  cbMain->blockSignals(false);
  syncing_ = false;
}

void TfrBreadcrumbs::ApplyPath(const TCrumbElements& elements) {
  // The crumbs are about to change, so keyboard focus on a path crumb goes back to the leading
  // crumb.
  if (FFocusControl > 0) {
    FFocusControl = 0;
    ShowCrumbFocus();
  }
  shown_ = elements;
  // SetCrumbs must run before LayoutCrumbs, which reads the crumbs' natural widths.
  SetCrumbs(elements);
  UpdateMainIcon();
  LayoutCrumbs();
  SetEditMode(false);
  // Records the rebuild time that the next Request measures its 200 ms from.
  throttle_.Rebuilt(Now());
  ++rebuilds_;
}

void TfrBreadcrumbs::SetCrumbs(const TCrumbElements& elements) {
  const size_t need = elements.size() + 1;
  // Keeps exactly one crumb per element plus the leading one, reusing the widgets that already
  // exist.
  while (FObjects.size() > need) {
    // A crumb may be the one whose press led here: it goes once its own handler has returned.
    TfrBreadcrumb* c = FObjects.back();
    FObjects.pop_back();
    // Clearing the callbacks means an event still queued for the dying crumb reaches nothing in
    // the bar.
    c->OnArrowMouseDown = nullptr;
    c->OnButtonMouseDown = nullptr;
    c->OnButtonMouseUp = nullptr;
    c->OnMouseEnter = nullptr;
    c->OnMouseLeave = nullptr;
    c->hide();
    c->deleteLater();
  }
  while (FObjects.size() < need) {
    auto* c = new TfrBreadcrumb(pnObjects);
    c->OnArrowMouseDown = [this](TfrBreadcrumb* s) { CrumbArrowDown(s); };
    c->OnButtonMouseDown = [this](TfrBreadcrumb* s) { CrumbButtonDown(s); };
    c->OnButtonMouseUp = [this](TfrBreadcrumb* s) { CrumbButtonUp(s); };
    c->OnMouseEnter = [this](TfrBreadcrumb* s) { CrumbEnter(s); };
    c->OnMouseLeave = [this](TfrBreadcrumb* s) { CrumbLeave(s); };
    FObjects.push_back(c);
  }
  // This is only a first limit; LayoutCrumbs sets each slot's limit again from the row layout.
  const int available = crumb::AvailableWidth(pnObjects->width(), imgMain->width(), sbDropDown->width());
  for (size_t i = 0; i < elements.size(); ++i) {
    const bool last = i + 1 == elements.size();
    // The deepest crumb loses its arrow unless FShowLastArrow asks for it; every other crumb shows
    // text and arrow.
    const TCrumbType type = last && !FShowLastArrow ? TCrumbType::ctText : TCrumbType::ctTextArrow;
    FObjects[i + 1]->UpdateData(elements[i].Caption, elements[i].ImageIndex, elements[i].Data, type, available);
  }
}

void TfrBreadcrumbs::UpdateMainIcon() {
  // Uses the picture of the deepest place. The label is shown whenever an image list is set and a
  // path crumb exists, even if that picture is empty.
  const QIcon icon = FObjects.size() > 1 ? Icon(FObjects.back()->ImageIndex()) : QIcon();
  if (FImageList != nullptr && FObjects.size() > 1) {
    imgMain->setPixmap(icon.pixmap(16, 16));
    imgMain->show();
  } else {
    imgMain->clear();
    imgMain->hide();
  }
}

void TfrBreadcrumbs::LayoutCrumbs() {
  try {
    const int height = pnObjects->height();
    imgMain->setGeometry(0, 0, kIconWidth, height);
    // Crumbs start right after the icon, or at x 0 while it is hidden.
    const int iconWidth = imgMain->isVisibleTo(pnObjects) ? kIconWidth : 0;
    const int available = crumb::AvailableWidth(pnObjects->width(), kIconWidth, sbDropDown->width());
    std::vector<int> natural;
    for (size_t i = 1; i < FObjects.size(); ++i) natural.push_back(FObjects[i]->NaturalWidth());
    row_ = crumb::LayoutRow(available, natural);
    int x = iconWidth;
    for (size_t i = 0; i < FObjects.size(); ++i) {
      TfrBreadcrumb* c = FObjects[i];
      const crumb::TCrumbSlot& slot = row_.Crumbs[i];
      // SetMaxWidth runs UpdateWidth, so c->width() below is already the cut width.
      c->SetMaxWidth(slot.MaxWidth);
      // Only the leading crumb switches between arrow and overflow symbol.
      if (i == 0 && c->CrumbType() != row_.LeadingType) c->SetCrumbType(row_.LeadingType);
      c->setVisible(slot.Visible);
      if (!slot.Visible) continue;
      // Visible crumbs are packed left to right at their own widths; hidden ones take no room.
      c->setGeometry(x, 0, c->width(), height);
      x += c->width();
    }
  } catch (...) {
  }
}

// ---- Crumbs ----

bool TfrBreadcrumbs::AnyPressed() const {
  // A pressed crumb means a press or an open drop-down is in progress; keyboard handling and the
  // focus look both step aside for it.
  for (TfrBreadcrumb* c : FObjects)
    if (c->CrumbState() == TCrumbState::csButtonPressed || c->CrumbState() == TCrumbState::csArrowPressed)
      return true;
  return false;
}

void TfrBreadcrumbs::CrumbArrowDown(TfrBreadcrumb* crumb) {
  try {
    if (crumb == nullptr) return;
    // The press that closed the drop-down over its own arrow does not open it again.
    if (crumb == FLastPopupSender && Now() - FLastPopupClosedTime < kGuardMs) return;
    crumb->SetCrumbState(TCrumbState::csArrowPressed);
    ShowCrumbMenu(crumb);
  } catch (...) {
  }
}

// A press on the text only changes the look; navigation waits for the release over the text.
void TfrBreadcrumbs::CrumbButtonDown(TfrBreadcrumb* crumb) { crumb->SetCrumbState(TCrumbState::csButtonPressed); }

void TfrBreadcrumbs::CrumbButtonUp(TfrBreadcrumb* crumb) {
  try {
    crumb->SetCrumbState(TCrumbState::csHot);
    // The owner may rebuild the crumbs from here; removed crumbs are deleted later, so this crumb
    // is still valid.
    if (OnGoToElement) OnGoToElement(crumb->Data());
  } catch (...) {
  }
}

void TfrBreadcrumbs::CrumbEnter(TfrBreadcrumb* crumb) {
  const auto it = std::find(FObjects.begin(), FObjects.end(), crumb);
  if (it == FObjects.end()) return;
  // While the bar has keyboard focus, hovering moves that focus to the crumb under the mouse.
  if (hasFocus()) FFocusControl = static_cast<int>(it - FObjects.begin());
  for (TfrBreadcrumb* c : FObjects) c->SetCrumbState(c == crumb ? TCrumbState::csHot : TCrumbState::csNormal);
}

void TfrBreadcrumbs::CrumbLeave(TfrBreadcrumb* crumb) {
  if (crumb->CrumbState() == TCrumbState::csHot) crumb->SetCrumbState(TCrumbState::csNormal);
  // Gives the hot look back to the keyboard-focused crumb, if there is one.
  ShowCrumbFocus();
}

void TfrBreadcrumbs::ShowCrumbMenu(TfrBreadcrumb* crumb) {
  // Clearing first drops the actions of the last drop-down, whether or not a new one opens.
  pmMain->clear();
  const auto it = std::find(FObjects.begin(), FObjects.end(), crumb);
  if (it == FObjects.end()) return;
  const int index = static_cast<int>(it - FObjects.begin());
  TCrumbElements children;
  // Without OnGetChildElements, only the hidden crumbs of the overflow symbol can be listed.
  if (OnGetChildElements) children = OnGetChildElements(crumb->Data());
  const std::vector<crumb::TMenuItem> items = crumb::CrumbMenu(index, shown_, row_, children);
  bool any = false;
  for (const crumb::TMenuItem& item : items) {
    if (item.IsSeparator) {
      pmMain->addSeparator();
      continue;
    }
    any = true;
    QAction* a = pmMain->addAction(Icon(item.ImageIndex), Q(item.Caption));
    const TCrumbData data = item.Data;
    a->setData(QVariant::fromValue<qulonglong>(data));
    if (item.IsDefault) {
      QFont bold = a->font();
      bold.setBold(true);
      a->setFont(bold);
      pmMain->setDefaultAction(a);
    }
    // The place id is captured by value, so the action still works after shown_ changes.
    connect(a, &QAction::triggered, this, [this, data] {
      try {
        if (OnGoToElement) OnGoToElement(data);
      } catch (...) {
      }
    });
  }
  // Nothing to list: no menu (the crumb keeps its pressed look until the mouse enters a crumb).
  if (!any) return;
  // Under the crumb, its left edge 24 pixels left of the crumb's arrow.
  const QPoint at(crumb->width() - FObjects[0]->width() - kIconWidth, crumb->height());
  // The sender is recorded for the closing guard in CrumbArrowDown; popup() returns at once, and
  // aboutToHide later resets these fields.
  FLastPopupSender = crumb;
  popupOpen_ = true;
  pmMain->popup(crumb->mapToGlobal(at));
}

void TfrBreadcrumbs::ShowCrumbFocus() {
  // A pressed look is left alone. With FFocusControl -1, every crumb goes back to normal.
  if (AnyPressed()) return;
  for (int i = 0; i < CrumbCount(); ++i)
    FObjects[static_cast<size_t>(i)]->SetCrumbState(i == FFocusControl ? TCrumbState::csHot : TCrumbState::csNormal);
}

std::vector<bool> TfrBreadcrumbs::VisibleCrumbs() const {
  std::vector<bool> visible;
  // isVisibleTo(pnObjects) follows the layout's choice even while the bar is hidden.
  for (TfrBreadcrumb* c : FObjects) visible.push_back(c->isVisibleTo(pnObjects));
  return visible;
}

void TfrBreadcrumbs::ActivateFocused() {
  TfrBreadcrumb* c = Crumb(FFocusControl);
  if (c == nullptr) return;
  // The leading crumb opens edit mode; any other crumb navigates as if its text had been clicked.
  if (FFocusControl == 0) SetEditMode(true);
  else CrumbButtonUp(c);
}

// ---- Edit mode ----

void TfrBreadcrumbs::SetEditMode(bool on) {
  try {
    // The text is set while the combo box is still hidden, so cbMainChange does not show the go
    // button for it. Leaving edit mode moves focus to the bar first, so the keyboard does not stay
    // on a hidden widget.
    if (on) cbMain->setEditText(Q(FEditPath));
    else if (cbMain->hasFocus()) setFocus();
    cbMain->setVisible(on);
    pnMain->setVisible(!on);
    // Both modes start with the refresh button; the go button appears only when the user changes
    // the text.
    sbRefresh->show();
    sbGoto->hide();
    if (on) {
      cbMain->setFocus();
      if (cbMain->lineEdit() != nullptr) cbMain->lineEdit()->selectAll();
    }
  } catch (...) {
  }
}

void TfrBreadcrumbs::cbMainChange() {
  if (syncing_) return;
  const std::string text = Trimmed(cbMain->currentText().toStdString());
  // Entry 66 takes the trimmed typed text; entry 65 is used when the text is empty.
  sbGoto->setToolTip(text.empty() ? Q(MenuEntry(65, "Go to the typed place"))
                                  : Q(FormatLanguageText(MenuEntry(66, "Go to %s"), {text})));
  // The buttons swap only in edit mode; text set while the bar shows crumbs changes only the
  // tooltip.
  if (cbMain->isVisibleTo(this)) {
    sbRefresh->hide();
    sbGoto->show();
  }
}

void TfrBreadcrumbs::cbMainClick(int index) {
  try {
    // Moving through the open list with the arrow keys does not navigate.
    if (Now() - FLastUpDownTime < kGuardMs) return;
    if (index >= 0 && index < cbMain->count() && OnGoToElement)
      OnGoToElement(cbMain->itemData(index).value<qulonglong>());
    SetEditMode(false);
  } catch (...) {
  }
}

// Returning true consumes the key; returning false lets the combo box or its list handle it.
bool TfrBreadcrumbs::cbMainKeyDown(int key) {
  // The list may have closed itself on the key's shortcut check, just before the key itself arrives.
  const bool dropped = (cbMain->view() != nullptr && cbMain->view()->isVisible()) || droppedAtOverride_;
  droppedAtOverride_ = false;
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      if (dropped) cbMain->hidePopup();
      setUpdatesEnabled(false);
      try {
        // Enter goes to the typed text, not to the highlighted item.
        if (OnGoToPath) OnGoToPath(cbMain->currentText().toStdString());
      } catch (...) {
      }
      SetEditMode(false);
      setUpdatesEnabled(true);
      return true;
    }
    case Qt::Key_Escape:
      // The first Escape closes the list and restores the shown path and the first item; Escape
      // with the list closed leaves edit mode.
      if (dropped) {
        cbMain->hidePopup();
        cbMain->blockSignals(true);
        if (cbMain->count() > 0) cbMain->setCurrentIndex(0);
        cbMain->blockSignals(false);
        cbMain->setEditText(Q(FEditPath));
      } else {
        SetEditMode(false);
      }
      return true;
    case Qt::Key_Up:
    case Qt::Key_Down:
      if (dropped) {
        FLastUpDownTime = Now();
        return false;  // the list moves by itself
      }
      // With the list closed, Up or Down opens it and the key goes no further.
      cbMain->showPopup();
      return true;
    default: return false;
  }
}

// ---- History ----

void TfrBreadcrumbs::DeleteFromHistory(TCrumbData data) {
  try {
    // SyncPathList keeps any text the user is typing in edit mode.
    pathList_.Delete(data);
    SyncPathList();
  } catch (...) {
  }
}

void TfrBreadcrumbs::ClearHistory() {
  try {
    pathList_.Clear();
    SyncPathList();
  } catch (...) {
  }
}

void TfrBreadcrumbs::AssignImageList(const TImageList* images) {
  // Icons of the combo items, the main icon and the layout all depend on the image list, so each
  // is redone.
  FImageList = images;
  SyncPathList();
  UpdateMainIcon();
  LayoutCrumbs();
}

void TfrBreadcrumbs::UpdateLanguage() {
  try {
    UpdateRefreshHint();
    cbMainChange();
    if (!OnGetElementCaption) return;
    // Texts are rebuilt only with OnGetElementCaption set; otherwise only the tooltips follow the
    // new language.
    pathList_.Recaption(OnGetElementCaption);
    SyncPathList();
  } catch (...) {
  }
}

// ---- Keyboard ----

void TfrBreadcrumbs::AppMessage(QObject* receiver, QEvent* event, bool& handled) {
  // Application-wide key hook. It acts on keys only while the bar itself, not the combo box, has
  // focus, except for Ctrl+A; setting handled stops further processing of the key.
  try {
    if (event == nullptr || event->type() != QEvent::KeyPress) return;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool focused = hasFocus();
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        // While a crumb is pressed or its drop-down is open, Enter and the arrow keys are left to
        // the menu.
        if (!focused || AnyPressed()) return;
        ActivateFocused();
        handled = true;
        return;
      case Qt::Key_Left:
      case Qt::Key_Right: {
        if (!focused) return;
        if (!AnyPressed()) {
          // Left and Right are consumed even when the focus cannot move, so they never leave the
          // bar.
          const int to = crumb::MoveFocus(VisibleCrumbs(), FFocusControl, key->key() == Qt::Key_Right);
          if (to != FFocusControl) {
            FFocusControl = to;
            ShowCrumbFocus();
          }
        }
        handled = true;
        return;
      }
      case Qt::Key_Up:
      case Qt::Key_Down: {
        if (!focused || AnyPressed()) return;
        TfrBreadcrumb* c = Crumb(FFocusControl);
        // Up or Down opens the focused crumb's drop-down, as a press on its arrow would.
        if (c != nullptr && crumb::HasArrow(c->CrumbType())) CrumbArrowDown(c);
        handled = true;
        return;
      }
      case Qt::Key_A:
        if ((key->modifiers() & Qt::ControlModifier) && cbMain->isVisibleTo(this) &&
            (receiver == cbMain || receiver == cbMain->lineEdit() || cbMain->hasFocus())) {
          if (cbMain->lineEdit() != nullptr) cbMain->lineEdit()->selectAll();
          handled = true;
        }
        return;
      default: return;
    }
  } catch (...) {
  }
}

bool TfrBreadcrumbs::eventFilter(QObject* watched, QEvent* event) {
  try {
    if (watched == pnObjects && event->type() == QEvent::Resize) {
      LayoutCrumbs();
      return false;
    }
    if ((watched == pnObjects || watched == imgMain) && event->type() == QEvent::MouseButtonPress) {
      // The icon or the empty part of the crumb row: edit mode.
      SetEditMode(true);
      return true;
    }
    const bool combo = watched == cbMain || watched == cbMain->lineEdit() || watched == cbMain->view();
    // ShortcutOverride arrives before the KeyPress, so the list's state is recorded here for
    // cbMainKeyDown.
    if (combo && event->type() == QEvent::ShortcutOverride) droppedAtOverride_ = cbMain->view()->isVisible();
    if (combo && event->type() == QEvent::KeyPress) return cbMainKeyDown(static_cast<QKeyEvent*>(event)->key());
    if ((watched == cbMain || watched == cbMain->lineEdit()) && event->type() == QEvent::FocusOut) {
      // Leaving the combo box for another control ends edit mode; its own list taking the keyboard, or
      // another window becoming active, does not.
      const auto reason = static_cast<QFocusEvent*>(event)->reason();
      // Focus may pass to the list or back inside the combo box, so the check is repeated once the
      // event loop has settled.
      if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason && !cbMain->view()->isVisible() &&
          !cbMain->hasFocus() &&
          cbMain->isVisibleTo(this))
        QTimer::singleShot(0, this, [this] {
          if (!cbMain->hasFocus() && !cbMain->view()->isVisible() && EditMode()) SetEditMode(false);
        });
    }
  } catch (...) {
  }
  return QWidget::eventFilter(watched, event);
}

void TfrBreadcrumbs::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Paints the Base background and the same one-pixel frame that TBorderedPanel draws.
  p.fillRect(rect(), palette().color(QPalette::Base));
  p.setPen(kBorder);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfrBreadcrumbs::resizeEvent(QResizeEvent*) { LayoutCrumbs(); }

void TfrBreadcrumbs::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // A crumb's drop-down handing the keyboard back is no new entry into the bar.
  if (event->reason() == Qt::PopupFocusReason && FFocusControl >= 0) return;
  FFocusControl = 0;
  ShowCrumbFocus();
}

void TfrBreadcrumbs::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  // Focus lost to a drop-down keeps FFocusControl, so the focused crumb comes back when the menu
  // returns the keyboard.
  if (event->reason() == Qt::PopupFocusReason) return;
  FFocusControl = -1;
  ShowCrumbFocus();
}
