#pragma once
// The strip of owner-drawn tabs above the main window's centre area: tab 0 the file list, tab 1 the disk
// map. The strip knows nothing of the views: it keeps the active tab, draws the tabs (active, inactive,
// hovered, focused), follows mouse and keyboard and reports every setting of the active tab through
// OnActiveTabChanged. The main window adds the tabs, names them and passes application keys to AppMessage.
#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <vector>

class QEvent;
class QFrame;
class QLabel;

class TfrTabControl : public QWidget {
  Q_OBJECT
 public:
  struct TTabButton {
    QLabel* Image = nullptr;  // shows the tab's bitmap; its "tag" property is the tab index
    QString Caption;
    QImage Bitmap;
  };

  explicit TfrTabControl(QWidget* parent = nullptr);
  ~TfrTabControl() override;

  std::function<void(int tab)> OnActiveTabChanged;

  void AddButton(const QString& caption);
  void AddButtons(const std::vector<QString>& captions);
  void RenameButtons(const std::vector<QString>& captions);
  int ActiveTab() const { return FActiveTab; }
  // Out of 0 .. count - 1: ignored. Otherwise sets the tab and raises the event, also for the same tab.
  void SetActiveTab(int tab);
  // Keyboard switching: Ctrl+Tab, Ctrl+Shift+Tab anywhere, Left and Right while the strip is focused.
  void AppMessage(QObject* receiver, QEvent* event, bool& handled);
  int Count() const { return static_cast<int>(FTabButtons.size()); }
  const TTabButton& Button(int i) const { return FTabButtons[static_cast<size_t>(i)]; }
  QWidget* Panel() const { return pnMain; }
  int HoverTab() const { return FHoverTab; }
  bool ShowFocus() const { return FShowFocus; }
  bool IsStripFocused() const;
  // What the tab's mouse events do (the labels' event filter calls these).
  void TabClick(int tab);
  void TabMouseEnter(int tab);
  void TabMouseLeave(int tab);
  // The application became active or inactive.
  void SetAppActive(bool active);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ClearButtons();
  void DrawTab(int i);
  void DrawTabs();
  void SelectTabCyclic(int value);
  void Raise();
  int TextWidth(const QString& text) const;

  QWidget* pnMain = nullptr;
  QFrame* shMain = nullptr;
  std::vector<TTabButton> FTabButtons;
  int FActiveTab = -1;
  int FHoverTab = -1;
  QColor FActiveColor;
  QColor FHoverColor{216, 234, 249};
  QColor FCaptionColor{30, 57, 91};
  bool FShowFocus = false;
  bool FAppActive = true;
};
