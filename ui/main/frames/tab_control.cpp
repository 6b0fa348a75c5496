/*
 * Builds the tab strip as a panel holding one QLabel per tab, each showing a QImage painted pixel
 * by pixel, with a one-pixel grey line along the panel's bottom kept beneath the labels. One event
 * filter serves both the panel (focus, resize) and the labels (click, enter, leave), and tells the
 * labels apart by an index stored as a property on each. Every change of active tab runs the same
 * steps: set FActiveTab, redraw all tabs, because an inactive tab's outline depends on which side
 * of the active one it lies, then report through Raise. Key presses come in from outside through
 * AppMessage, and TabStripKey decides what they do.
 */
#include "ui/main/frames/tab_control.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "foundation/ui/drawing.h"
#include "ui/main/frames/disk_map_layout.h"

namespace {

// Height of the panel, of every label and of every tab bitmap; the bottom line sits on its last
// row.
constexpr int kStripHeight = 24;
// Property name under which each label keeps its tab index; eventFilter treats any watched object
// without it as not a tab.
constexpr char kTabIndex[] = "kestrovaTabIndex";

// A line from (x0, y0) towards (x1, y1) without its end point, as the system's line drawing does; only
// straight horizontal and vertical lines are drawn here.
void LineTo(QImage& image, int x0, int y0, int x1, int y1, QRgb colour) {
  // Each step is -1, 0 or 1, and the loop stops before reaching (x1, y1). For example, (0, H) to
  // (0, -1) starts outside the image at row H, which is skipped, and so colours rows H-1 down to 0
  // of column 0.
  const int dx = x1 > x0 ? 1 : (x1 < x0 ? -1 : 0);
  const int dy = y1 > y0 ? 1 : (y1 < y0 ? -1 : 0);
  for (int x = x0, y = y0; x != x1 || y != y1; x += dx, y += dy)
    if (image.rect().contains(x, y)) image.setPixel(x, y, colour);
}

// The dotted focus rectangle (left, top) to (right, bottom), the right and bottom edges excluded: every
// second pixel of the outline, black.
void DottedRect(QImage& image, int left, int top, int right, int bottom) {
  const QRgb black = qRgb(0, 0, 0);
  // One counter runs around all four edges, so the alternating dots carry on across the corners
  // instead of restarting on each side.
  int step = 0;
  auto dot = [&](int x, int y) {
    if (step++ % 2 == 0 && image.rect().contains(x, y)) image.setPixel(x, y, black);
  };
  // The top edge runs from left to right - 2 and the right edge stands at right - 1; with (3, 2,
  // W-3, H-2) the dots cover x 3 to W-5 on row 2.
  for (int x = left; x < right - 1; ++x) dot(x, top);
  for (int y = top; y < bottom - 1; ++y) dot(right - 1, y);
  for (int x = right - 1; x > left; --x) dot(x, bottom - 1);
  for (int y = bottom - 1; y > top; --y) dot(left, y);
}

}  // namespace

// The panel is laid out with a trailing stretch, and tabs are inserted before it. The bottom line
// is a child of the panel placed by geometry, not by the layout.
TfrTabControl::TfrTabControl(QWidget* parent) : QWidget(parent) {
  setObjectName("frTabControl");
  QFont f = font();
  SetDefaultUIFont(f);
  setFont(f);
  // The active tab is filled with the palette's Base colour, while inactive tabs and the panel
  // share the fixed light grey.
  FActiveColor = palette().color(QPalette::Base);
  setFixedHeight(kStripHeight);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  pnMain = new QWidget(this);
  pnMain->setObjectName("pnMain");
  pnMain->setFixedHeight(kStripHeight);
  pnMain->setFocusPolicy(Qt::StrongFocus);
  pnMain->setAutoFillBackground(true);
  QPalette p = pnMain->palette();
  p.setColor(QPalette::Window, QColor(245, 246, 247));
  pnMain->setPalette(p);
  // The panel's FocusIn, FocusOut and Resize reach eventFilter, which redraws the tabs and keeps
  // the bottom line in place.
  pnMain->installEventFilter(this);
  auto* tabs = new QHBoxLayout(pnMain);
  tabs->setContentsMargins(0, 0, 0, 0);
  tabs->setSpacing(0);
  tabs->addStretch(1);
  box->addWidget(pnMain);
  shMain = new QFrame(pnMain);
  shMain->setObjectName("shMain");
  shMain->setAutoFillBackground(true);
  QPalette line = shMain->palette();
  line.setColor(QPalette::Window, QColor(217, 217, 217));
  shMain->setPalette(line);
  // The control's width at construction may not be its final one; the panel's Resize event sets
  // the line's width again.
  shMain->setGeometry(0, kStripHeight - 1, width(), 1);
  // When the application turns inactive, the focus rectangle must go, because IsStripFocused also
  // checks FAppActive.
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this](Qt::ApplicationState state) { SetAppActive(state == Qt::ApplicationActive); });
}

// The labels are detached from the filter before the QWidget base tears down its children.
TfrTabControl::~TfrTabControl() { ClearButtons(); }

void TfrTabControl::ClearButtons() {
  // A label going away still reports the mouse leaving it: the strip no longer listens by then.
  std::vector<TTabButton> buttons = std::move(FTabButtons);
  FTabButtons.clear();
  for (TTabButton& b : buttons) {
    b.Image->removeEventFilter(this);
    delete b.Image;
  }
}

// AddButton and RenameButtons add 20 to this width: DrawTab starts the caption at x = 10, which
// leaves 10 pixels on each side.
int TfrTabControl::TextWidth(const QString& text) const { return QFontMetrics(font()).horizontalAdvance(text); }

void TfrTabControl::AddButton(const QString& caption) {
  // Any exception ends the add quietly, and whatever steps already ran stay done.
  try {
    auto* image = new QLabel(pnMain);
    image->setObjectName(QString("imgTab%1").arg(FTabButtons.size()));
    // The new tab's index is the count before it is appended: 0 for the first tab, 1 for the
    // second.
    image->setProperty(kTabIndex, static_cast<int>(FTabButtons.size()));
    image->setAttribute(Qt::WA_Hover, true);
    image->installEventFilter(this);
    // For example, a caption 60 pixels wide gives an 80 x 24 label and bitmap.
    const int w = TextWidth(caption) + 20;
    image->setFixedSize(w, kStripHeight);
    // After the tabs before it, before the stretch that keeps them at the left.
    static_cast<QHBoxLayout*>(pnMain->layout())->insertWidget(static_cast<int>(FTabButtons.size()), image);
    TTabButton button;
    button.Image = image;
    button.Caption = caption;
    button.Bitmap = QImage(w, kStripHeight, QImage::Format_RGB32);
    FTabButtons.push_back(button);
    // The tabs stand over the strip's bottom line, so the active one opens into the view below.
    shMain->lower();
    // Only the new tab is drawn. It comes after every existing tab, so no earlier tab's outline
    // changes because of it.
    DrawTab(static_cast<int>(FTabButtons.size()) - 1);
  } catch (...) {
  }
}

void TfrTabControl::AddButtons(const std::vector<QString>& captions) {
  for (const QString& c : captions) AddButton(c);
}

// Captions pair with tabs by index; surplus captions or surplus tabs are left alone. The label and
// bitmap are resized to the new caption width before the tab is redrawn.
void TfrTabControl::RenameButtons(const std::vector<QString>& captions) {
  try {
    for (size_t i = 0; i < captions.size() && i < FTabButtons.size(); ++i) {
      TTabButton& b = FTabButtons[i];
      b.Caption = captions[i];
      const int w = TextWidth(b.Caption) + 20;
      b.Image->setFixedSize(w, kStripHeight);
      b.Bitmap = QImage(w, kStripHeight, QImage::Format_RGB32);
      DrawTab(static_cast<int>(i));
    }
  } catch (...) {
  }
}

// Focus counts only while the application is active, so switching away hides the dotted rectangle
// even though the panel keeps focus.
bool TfrTabControl::IsStripFocused() const { return FAppActive && pnMain->hasFocus(); }

void TfrTabControl::DrawTab(int i) {
  try {
    // Out-of-range indices return here, including -1 from FActiveTab or FHoverTab when no tab is
    // set.
    if (i < 0 || i >= Count()) return;
    TTabButton& b = FTabButtons[static_cast<size_t>(i)];
    if (b.Image == nullptr || b.Bitmap.isNull()) return;
    QImage& bmp = b.Bitmap;
    const int W = bmp.width(), H = bmp.height();
    const bool active = i == FActiveTab;
    // The active tab's caption sits 2 pixels higher than that of an inactive tab.
    const int captionTop = active ? 4 : 6;
    bmp.fill(active ? FActiveColor : QColor(245, 246, 247));
    {
      QPainter p(&bmp);
      // The hover fill starts at row 2, matching the top outline of inactive tabs, so the strip
      // grey still shows above it.
      if (i == FHoverTab && !active) p.fillRect(QRect(0, 2, W, H - 2), FHoverColor);
      p.setFont(font());
      p.setPen(FCaptionColor);
      p.drawText(QRect(10, captionTop, W, H), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, b.Caption);
    }
    const QRgb pen = qRgb(217, 217, 217);
    if (active) {
      // The active tab has side edges only, with no top or bottom line, so it opens into the view
      // below. Its left edge is skipped for tab 0. The call from (0, H) to (0, -1) colours rows
      // H-1 to 0.
      if (i > 0) LineTo(bmp, 0, H, 0, -1, pen);
      LineTo(bmp, W - 1, -1, W - 1, H, pen);
      // FShowFocus is set on the panel's FocusIn and cleared by TabClick, so a tab reached by
      // mouse shows no rectangle until focus arrives again by another route.
      if (FShowFocus && IsStripFocused()) DottedRect(bmp, 3, 2, W - 3, H - 2);
    } else if (FActiveTab >= 0 && i < FActiveTab) {
      LineTo(bmp, W, H - 1, 0, H - 1, pen);
      LineTo(bmp, 0, H - 1, 0, 2, pen);
      LineTo(bmp, 0, 2, W, 2, pen);
    } else {
      LineTo(bmp, -1, H - 1, W - 1, H - 1, pen);
      LineTo(bmp, W - 1, H - 1, W - 1, 2, pen);
      LineTo(bmp, W - 1, 2, -1, 2, pen);
    }
    b.Image->setPixmap(QPixmap::fromImage(bmp));
  } catch (...) {
  }
}

// Every tab is redrawn, since an inactive tab's open side follows the active tab's position.
void TfrTabControl::DrawTabs() {
  for (int i = 0; i < Count(); ++i) DrawTab(i);
}

// The handler receives the current active tab whether or not it changed.
void TfrTabControl::Raise() {
  if (OnActiveTabChanged) OnActiveTabChanged(FActiveTab);
}

void TfrTabControl::SetActiveTab(int tab) {
  try {
    // There is no comparison with the current tab, so setting the same tab again still redraws and
    // raises the event.
    if (tab < 0 || tab > Count() - 1) return;
    FActiveTab = tab;
    DrawTabs();
    Raise();
  } catch (...) {
  }
}

// CyclicTab maps the requested value onto 0 .. Count() - 1; a negative result leaves everything
// unchanged.
void TfrTabControl::SelectTabCyclic(int value) {
  const int tab = CyclicTab(value, Count());
  if (tab < 0) return;
  FActiveTab = tab;
  DrawTabs();
  Raise();
}

void TfrTabControl::AppMessage(QObject*, QEvent* event, bool& handled) {
  try {
    // Only key presses are considered, and only Tab, Backtab, Left and Right among them; any other
    // key returns without touching `handled`.
    if (event == nullptr || event->type() != QEvent::KeyPress) return;
    const auto* key = static_cast<QKeyEvent*>(event);
    TTabKey k = TTabKey::tkOther;
    bool shift = (key->modifiers() & Qt::ShiftModifier) != 0;
    switch (key->key()) {
      case Qt::Key_Tab: k = TTabKey::tkTab; break;
      case Qt::Key_Backtab:
        // Qt reports Shift+Tab as Key_Backtab, so shift is forced on for it.
        k = TTabKey::tkTab;
        shift = true;
        break;
      case Qt::Key_Left: k = TTabKey::tkLeft; break;
      case Qt::Key_Right: k = TTabKey::tkRight; break;
      default: return;
    }
    const bool ctrl = (key->modifiers() & Qt::ControlModifier) != 0;
    const TTabStripKeyResult r = TabStripKey(k, ctrl, shift, IsStripFocused(), FActiveTab, Count());
    // A CyclicTo of -2 means no cyclic move. A cyclic move otherwise takes precedence over a
    // direct SetTab, which is applied only when 0 or above.
    if (r.CyclicTo != -2) SelectTabCyclic(r.CyclicTo);
    else if (r.SetTab >= 0) SetActiveTab(r.SetTab);
    // `handled` is only ever set, never cleared, so a true value from an earlier handler stays.
    if (r.Handled) handled = true;
  } catch (...) {
  }
}

void TfrTabControl::TabClick(int tab) {
  try {
    // Clicking the tab that is already active does nothing, so unlike SetActiveTab it raises no
    // event.
    if (tab < 0 || tab >= Count() || tab == FActiveTab) return;
    // Giving the panel focus lets Left and Right work afterwards, because TabStripKey is told
    // whether the strip is focused.
    pnMain->setFocus(Qt::MouseFocusReason);
    FActiveTab = tab;
    FShowFocus = false;
    DrawTabs();
    Raise();
  } catch (...) {
  }
}

void TfrTabControl::TabMouseEnter(int tab) {
  FHoverTab = tab;
  DrawTab(tab);
}

void TfrTabControl::TabMouseLeave(int tab) {
  // Only the tab the mouse left is redrawn; the next Enter sets and draws the new hover tab.
  FHoverTab = -1;
  DrawTab(tab);
}

void TfrTabControl::SetAppActive(bool active) {
  FAppActive = active;
  // Only the active tab can carry the focus rectangle; with no active tab, DrawTab returns at
  // once.
  DrawTab(FActiveTab);
}

// The filter always returns false, so the panel and the labels still process every event
// themselves.
bool TfrTabControl::eventFilter(QObject* watched, QEvent* event) {
  try {
    if (watched == pnMain) {
      switch (event->type()) {
        case QEvent::FocusIn:
          FShowFocus = true;
          DrawTabs();
          break;
        case QEvent::FocusOut: DrawTabs(); break;
        // Keeps the bottom line on the panel's last row at the panel's full width.
        case QEvent::Resize: shMain->setGeometry(0, pnMain->height() - 1, pnMain->width(), 1); break;
        default: break;
      }
      return false;
    }
    const QVariant tag = watched->property(kTabIndex);
    if (!tag.isValid()) return false;
    const int tab = tag.toInt();
    switch (event->type()) {
      case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = static_cast<QWidget*>(watched);
        // A click counts only as a left-button release inside the label, so a press dragged off
        // the tab and released elsewhere does not switch tabs.
        if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())) TabClick(tab);
        break;
      }
      case QEvent::Enter: TabMouseEnter(tab); break;
      case QEvent::Leave: TabMouseLeave(tab); break;
      default: break;
    }
  } catch (...) {
  }
  return false;
}
