/*
 * Implements the navigation frame on top of TNavigationHistory. The buttons only trigger the three
 * actions or open the drop-down. The actions turn into history jumps or the owner's OnGoUp.
 * Visits, jumps and recaptions go through Changed, which rebuilds pmMain and the main menu's
 * history items from MenuIndexes and then re-reads the enabled states and hints. The drop-down's
 * opening and closing feed a TPopupReopenGuard together with tmrPopupClosed, so the press that
 * closes the menu does not open it again.
 */
#include "ui/main/frames/navigation.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <algorithm>

#include "engine/core/view_category.h"
#include "foundation/language.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The language entry, or the form's English text while no language is loaded.
QString MenuText(int index, const char* fallback) {
  const std::string& t = lang::Menu[static_cast<size_t>(index)];
  return t.empty() ? QString::fromUtf8(fallback) : Q(t);
}

// The button texts fall back to the English words of the form while no language is loaded.
std::string Or(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

}  // namespace

// Acts on the press rather than the click, so the drop-down opens while the button is still held
// down.
void TNavButton::mousePressEvent(QMouseEvent* event) {
  if (!isEnabled()) return;
  // The button is set down before the handler runs, so it is drawn sunken while a menu opens or
  // the view changes.
  setDown(true);
  event->accept();
  // The handler may open a menu or move through the tree; the button may be redrawn meanwhile.
  if (OnPress) OnPress();
}

// Only lifts the pressed look. The command already ran on the press, and the base class is not
// called, so a release never emits clicked.
void TNavButton::mouseReleaseEvent(QMouseEvent* event) {
  setDown(false);
  event->accept();
}

// The hot or pressed panel is drawn only for an enabled button. The ink is the highlight colour
// under the mouse, otherwise the button text colour of the active or disabled group.
void TNavButton::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionToolButton option;
  initStyleOption(&option);
  const bool enabled = isEnabled();
  if (enabled && (option.state & (QStyle::State_MouseOver | QStyle::State_Sunken)))
    p.drawPrimitive(QStyle::PE_PanelButtonTool, option);
  const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
  const QColor ink = enabled && underMouse() ? palette().color(QPalette::Highlight)
                                             : palette().color(group, QPalette::ButtonText);
  const QPointF centre = QRectF(rect()).center();
  // The drop-down button gets only the style's down arrow, in a 9 by 9 square centred on the
  // button and tinted with the same ink.
  if (arrow_ == naRecent) {
    QStyleOption arrow = option;
    arrow.rect = QRect(0, 0, 9, 9);
    arrow.rect.moveCenter(rect().center());
    arrow.palette.setColor(QPalette::ButtonText, ink);
    p.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrow);
    return;
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(centre);
  // Up is the back arrow turned a quarter to the right, as the themed buttons do it.
  p.rotate(arrow_ == naForward ? 180 : arrow_ == naUp ? 90 : 0);
  // The arrow is always drawn pointing left around the centre, and the rotation turns it. For a 28
  // by 32 button, r = 14 - 4 = 10 and a = 5, so the shaft runs from x = 5 to x = -5 and the arms
  // of the head end at (-1, -4) and (-1, 4).
  const qreal r = std::min(width(), height()) / 2.0 - 4;
  p.setPen(QPen(ink, 1.4));
  p.drawEllipse(QPointF(0, 0), r, r);
  p.setPen(QPen(ink, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const qreal a = r * 0.5;
  p.drawLine(QPointF(a, 0), QPointF(-a, 0));
  p.drawPolyline(QPolygonF({QPointF(-a + a * 0.8, -a * 0.8), QPointF(-a, 0), QPointF(-a + a * 0.8, a * 0.8)}));
}

TfrNavigation::TfrNavigation(QWidget* parent)
    : QWidget(parent), guard_([this] { return NowMs ? NowMs() : clock_.elapsed(); }) {
  setObjectName("frNavigation");
  clock_.start();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // Actions start disabled; UpdateNavButtons at the end of the constructor sets their real state.
  // Their shortcuts work anywhere in the window.
  auto makeAction = [&](const char* name, const char* caption, const char* keys) {
    auto* a = new QAction(QString::fromUtf8(caption), this);
    a->setObjectName(name);
    a->setShortcut(QKeySequence(QString::fromUtf8(keys)));
    a->setShortcutContext(Qt::WindowShortcut);
    a->setEnabled(false);
    return a;
  };
  actBack = makeAction("actBack", "Back", "Alt+Left");
  actForward = makeAction("actForward", "Forward", "Alt+Right");
  actUp = makeAction("actUp", "Up", "Alt+Up");
  connect(actBack, &QAction::triggered, this, [this] { actBackExecute(); });
  connect(actForward, &QAction::triggered, this, [this] { actForwardExecute(); });
  connect(actUp, &QAction::triggered, this, [this] { actUpExecute(); });
  addActions({actBack, actForward, actUp});

  // The arrows come from the style, so that they match the rest of the desktop.
  auto makeButton = [&](const char* name, int tag, int width, const char* hint) {
    // `tag` is both the TArrow value (0 back, 1 forward, 2 recent, 3 up) and the widget's tag
    // property.
    auto* b = new TNavButton(static_cast<TNavButton::TArrow>(tag), this);
    b->setObjectName(name);
    b->setProperty("tag", tag);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(width, 32);
    b->setIconSize(QSize(20, 20));
    b->setToolTip(QString::fromUtf8(hint));
    b->setEnabled(false);
    row->addWidget(b);
    return b;
  };
  imgBack = makeButton("imgBack", 0, 28, "Back");
  row->addSpacing(2);
  imgForward = makeButton("imgForward", 1, 28, "Forward");
  imgRecent = makeButton("imgRecent", 2, 18, "Last pages");
  imgUp = makeButton("imgUp", 3, 28, "Up");
  // Presses go through the actions, so a button, its shortcut and its main-menu item all run the
  // same command.
  imgBack->OnPress = [this] { actBack->trigger(); };
  imgForward->OnPress = [this] { actForward->trigger(); };
  imgRecent->OnPress = [this] { RecentPressed(); };
  imgUp->OnPress = [this] { actUp->trigger(); };
  // The width is the four buttons plus the 2-pixel gap after Back: 28 + 2 + 28 + 18 + 28 = 104.
  setFixedWidth(28 + 2 + 28 + 18 + 28);

  pmMain = new QMenu(this);
  pmMain->setObjectName("pmMain");
  connect(pmMain, &QMenu::aboutToHide, this, [this] {
    // The close is recorded when the menu goes, so the press that closed it can be recognised.
    guard_.Closed();
    imgRecent->setDown(false);
    // The single-shot timer, restarted at each close, calls TimerTick after kGuardMs and clears
    // the guard's flag.
    tmrPopupClosed.start();
  });
  tmrPopupClosed.setSingleShot(true);
  tmrPopupClosed.setInterval(static_cast<int>(TPopupReopenGuard::kGuardMs));
  connect(&tmrPopupClosed, &QTimer::timeout, this, [this] { guard_.TimerTick(); });
  // With an empty history and no OnGetUpEnabled yet, every button and action stays disabled.
  UpdateNavButtons();
}

TfrNavigation::~TfrNavigation() {
  // The owner may be half gone already (the frame is its child): ask it nothing more.
  OnGoToElement = nullptr;
  OnGoUp = nullptr;
  OnGetUpEnabled = nullptr;
  OnGetElementCaption = nullptr;
  OnGetPopupPosition = nullptr;
  OnGetSearchResultsShown = nullptr;
  // ClearHistory ends in UpdateNavButtons. Because the events were cleared first, it finds Up
  // disabled and calls nothing of the owner.
  try {
    ClearHistory();
    ClearNavigationMenu();
  } catch (...) {
  }
}

// ---- History ----

void TfrNavigation::SetPath(const std::string& caption, TNavData data) {
  try {
    // Menus and buttons are rebuilt only when the history really changed. A visit that is ignored
    // during a jump leaves the rebuild to the jump's own Changed.
    if (history_.SetPath(caption, data)) Changed();
  } catch (...) {
  }
}

void TfrNavigation::DeleteFromHistory(TNavData data) {
  // The menus and buttons follow at the next visit or jump; a drop-down item of a forgotten place
  // jumps to whatever stands at its index then.
  try {
    history_.DeleteFromHistory(data);
  } catch (...) {
  }
}

void TfrNavigation::ClearHistory() {
  try {
    // After a clear MenuIndexes is empty, so the menus only need clearing, with no refill.
    history_.Clear();
    ClearHistoryMenus();
    UpdateNavButtons();
  } catch (...) {
  }
}

void TfrNavigation::Changed() {
  // Old items must go before the new ones are added. The buttons come last, so they read the new
  // current index.
  ClearHistoryMenus();
  FillHistoryMenus();
  UpdateNavButtons();
}

void TfrNavigation::GoToHistoryIndex(int index) {
  try {
    // Jump sets Processing while OnGoToElement runs. The SetPath the window makes on arriving is
    // therefore ignored, and the jumped-to index stays current. An index outside the history, such
    // as -1 from Back at the first place, does nothing.
    if (history_.Jump(index, OnGoToElement)) Changed();
  } catch (...) {
  }
}

// ---- Commands ----

void TfrNavigation::actBackExecute() {
  // While search results are shown, BackIndex gives the current index, so Back reloads the current
  // folder instead of moving.
  const bool results = OnGetSearchResultsShown ? OnGetSearchResultsShown()
                                               : ViewCategory == TViewCategory::vcSearchResults;
  GoToHistoryIndex(history_.BackIndex(results));
}

void TfrNavigation::actForwardExecute() { GoToHistoryIndex(history_.ForwardIndex()); }

void TfrNavigation::actUpExecute() {
  try {
    if (OnGoUp) OnGoUp();
  } catch (...) {
  }
}

void TfrNavigation::BackClicked() {
  try {
    // The enabled states are re-read first, since the owner's answer for Up may have changed since
    // the last update.
    UpdateNavButtons();
    if (actBack->isEnabled()) actBack->trigger();
    else if (actUp->isEnabled()) actUp->trigger();
  } catch (...) {
  }
}

// ---- Buttons, hints and menus ----

void TfrNavigation::UpdateNavButtons() {
  try {
    actBack->setEnabled(history_.CanBack());
    actForward->setEnabled(history_.CanForward());
    std::string parent;
    actUp->setEnabled(OnGetUpEnabled && OnGetUpEnabled(parent));
    // The parent caption is dropped when Up is disabled, so the Up text falls back to the plain
    // entry.
    if (!actUp->isEnabled()) parent.clear();
    imgBack->setEnabled(actBack->isEnabled());
    imgForward->setEnabled(actForward->isEnabled());
    imgUp->setEnabled(actUp->isEnabled());
    imgRecent->setEnabled(history_.CanShowRecent());
    // Menu entries that are still empty because no language is loaded become the English words.
    // For example, at the first place with no language, the Back hint is "Back (Alt+Left)", with
    // the shortcut in the platform's native text.
    TNavTexts texts = NavigationTexts(history_, parent);
    texts.Back = Or(texts.Back, "Back");
    texts.Forward = Or(texts.Forward, "Forward");
    texts.Up = Or(texts.Up, "Up");
    auto hint = [](QAction* a, const std::string& text) {
      return Q(NavigationHint(text, a->shortcut().toString(QKeySequence::NativeText).toStdString()));
    };
    imgBack->setToolTip(hint(actBack, texts.Back));
    imgForward->setToolTip(hint(actForward, texts.Forward));
    imgUp->setToolTip(hint(actUp, texts.Up));
  } catch (...) {
  }
}

void TfrNavigation::ClearHistoryMenus() {
  // Every item of pmMain is parented to pmMain by FillHistoryMenus, so its clear disposes of them.
  pmMain->clear();
  if (FMainMenuParentItem == nullptr) return;
  // The items after the separator are the history; Back, Forward, Up and the separator stay.
  const QList<QAction*> items = FMainMenuParentItem->actions();
  // Walks back from the end and stops at the separator. Only the actions parented to this frame,
  // the history items, are deleted; any others are just removed.
  for (qsizetype i = items.size() - 1; i >= 0 && items[i] != mainMenuSeparator_; --i) {
    FMainMenuParentItem->removeAction(items[i]);
    if (items[i]->parent() == this) delete items[i];
  }
}

void TfrNavigation::FillHistoryMenus() {
  const int current = history_.Current();
  // Each index gets an item in pmMain and, when a main menu is attached, a second one there,
  // newest first. The current place is checked, bold and the default action.
  for (int index : history_.MenuIndexes()) {
    const TNavElement& e = history_.Elements()[static_cast<size_t>(index)];
    auto add = [&](QMenu* menu) {
      // Drop-down items go with its clear; the main menu's are this frame's and go in ClearHistoryMenus.
      auto* a = new QAction(Q(e.Caption), menu == pmMain ? static_cast<QObject*>(pmMain) : this);
      a->setObjectName(QString("miHistory%1").arg(index));
      a->setData(index);
      a->setCheckable(true);
      a->setChecked(index == current);
      if (index == current) {
        QFont bold = a->font();
        bold.setBold(true);
        a->setFont(bold);
      }
      connect(a, &QAction::triggered, this, [this, index] { GoToHistoryIndex(index); });
      menu->addAction(a);
      if (index == current) menu->setDefaultAction(a);
    };
    add(pmMain);
    if (FMainMenuParentItem != nullptr) add(FMainMenuParentItem);
  }
}

void TfrNavigation::ClearNavigationMenu() {
  if (FMainMenuParentItem == nullptr) return;
  // Back, Forward and Up stay alive because this frame owns them. The separator belongs to the
  // menu and goes with its clear.
  ClearHistoryMenus();
  FMainMenuParentItem->clear();
  mainMenuSeparator_ = nullptr;
}

void TfrNavigation::AttachMainMenu(QMenu* item) {
  try {
    // Detaches from any earlier submenu first, so only one submenu lists the history; a null item
    // only detaches. The layout of Back, Forward, Up, a separator and then the history is what
    // ClearHistoryMenus relies on.
    ClearNavigationMenu();
    FMainMenuParentItem = item;
    if (item == nullptr) return;
    item->addAction(actBack);
    item->addAction(actForward);
    item->addAction(actUp);
    mainMenuSeparator_ = item->addSeparator();
    FillHistoryMenus();
  } catch (...) {
  }
}

void TfrNavigation::RecentPressed() {
  // Example: the menu closes at 1000 ms on the press over this button. A press seen at 1040 ms is
  // refused. One at 1101 ms, or any press after the timer's tick, opens the menu.
  if (!guard_.CanOpen()) return;
  ShowHistoryPopup();
}

void TfrNavigation::ShowHistoryPopup() {
  try {
    // Nothing opens for an empty history menu or without a position from the owner.
    if (pmMain->isEmpty() || !OnGetPopupPosition) return;
    const QPoint at = OnGetPopupPosition();
    // A tick still pending from an earlier close is stopped, so it cannot clear the flag that
    // Opened sets for this popup.
    tmrPopupClosed.stop();
    guard_.Opened();
    // popup does not block; the close arrives later through aboutToHide.
    pmMain->popup(at);
  } catch (...) {
  }
}

// ---- Language ----

void TfrNavigation::ChangeLanguage() {
  try {
    // Only the action captions and the drop-down's hint change here. The other hints come from
    // UpdateNavButtons.
    actBack->setText(MenuText(41, "Back"));
    actForward->setText(MenuText(43, "Forward"));
    actUp->setText(MenuText(46, "Up"));
    imgRecent->setToolTip(MenuText(45, "Last pages"));
  } catch (...) {
  }
}

void TfrNavigation::UpdateLanguage() {
  try {
    // Without a caption source, or with an empty history, only the buttons are refreshed.
    // Otherwise every place is recaptioned and the menus and buttons are rebuilt.
    if (!OnGetElementCaption || history_.Count() == 0) {
      UpdateNavButtons();
      return;
    }
    history_.Recaption(OnGetElementCaption);
    Changed();
  } catch (...) {
  }
}
