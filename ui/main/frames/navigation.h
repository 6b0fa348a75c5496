#pragma once
// The navigation frame at the left end of the main window's address bar: Back, Forward, "Last pages" (a
// drop-down of the visited places) and Up, their keyboard commands, and the history behind them. The
// window tells the frame every place the user arrives at (SetPath) and every place about to disappear
// (DeleteFromHistory); the frame asks the window, through its events, to go to a place, to go up, for
// captions and for where its drop-down opens. The same history is listed at the end of a submenu of the
// main menu (AttachMainMenu). A place is a stable node id and a caption; the frame knows nothing more.
#include <QElapsedTimer>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <string>

#include "ui/main/frames/navigation_history.h"

class QAction;
#include <QMenu>

// One of the four buttons. It acts on the mouse press (as the drop-down button must, to open under the
// press) and draws its hot, pressed and disabled states with the style's panel and palette: a round
// arrow pointing back, forward or up (the back arrow turned), or the style's drop-down arrow.
class TNavButton : public QToolButton {
  Q_OBJECT
 public:
  enum TArrow { naBack, naForward, naRecent, naUp };
  TNavButton(TArrow arrow, QWidget* parent) : QToolButton(parent), arrow_(arrow) {}
  std::function<void()> OnPress;
  TArrow Arrow() const { return arrow_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  TArrow arrow_;
};

class TfrNavigation : public QWidget {
  Q_OBJECT
 public:
  explicit TfrNavigation(QWidget* parent = nullptr);
  ~TfrNavigation() override;

  // ---- Events (set by the main window) ----
  std::function<void(TNavData data)> OnGoToElement;
  std::function<void()> OnGoUp;
  // Whether going up is possible; `caption` receives the parent's caption.
  std::function<bool(std::string& caption)> OnGetUpEnabled;
  std::function<std::string(TNavData data)> OnGetElementCaption;
  std::function<QPoint()> OnGetPopupPosition;
  // Whether the file list shows search results (Back then returns to the folder). Empty: never.
  std::function<bool()> OnGetSearchResultsShown;

  // ---- Operations ----
  void SetPath(const std::string& caption, TNavData data);
  void DeleteFromHistory(TNavData data);
  void ClearHistory();
  // The file list's Backspace: Back when it can, else Up when it can.
  void BackClicked();
  void ChangeLanguage();
  void UpdateLanguage();
  void AttachMainMenu(QMenu* item);
  // Shows the history drop-down unless the click that closed it is the one asking (100 ms guard).
  void RecentPressed();
  // Re-reads the enabled states and hints (the owner's answer for Up may have changed).
  void UpdateNavButtons();

  // Set while a jump is under way, and by the window while it rebuilds its view after a language change.
  bool& Processing() { return history_.Processing; }
  const TNavigationHistory& History() const { return history_; }

  QAction* actBack = nullptr;
  QAction* actForward = nullptr;
  QAction* actUp = nullptr;
  TNavButton* imgBack = nullptr;
  TNavButton* imgForward = nullptr;
  TNavButton* imgRecent = nullptr;
  TNavButton* imgUp = nullptr;
  QMenu* pmMain = nullptr;
  QTimer tmrPopupClosed;
  QMenu* MainMenuParentItem() const { return FMainMenuParentItem; }
  // The clock of the reopen guard (tests replace it).
  std::function<int64_t()> NowMs;

 private:
  void actBackExecute();
  void actForwardExecute();
  void actUpExecute();
  void GoToHistoryIndex(int index);
  void Changed();
  void ClearHistoryMenus();
  void FillHistoryMenus();
  void ClearNavigationMenu();
  void ShowHistoryPopup();

  TNavigationHistory history_;
  TPopupReopenGuard guard_;
  QPointer<QMenu> FMainMenuParentItem;
  QPointer<QAction> mainMenuSeparator_;
  QElapsedTimer clock_;
};
