#pragma once
// The breadcrumb bar: the address bar of the main window, right of the navigation buttons. It shows the
// path of the current place as a row of crumbs (an icon, a leading arrow, one crumb per level from the
// root down). A crumb's text goes to its place, its arrow drops down the places below it; when the row is
// too long the shallowest crumbs hide and the leading arrow becomes an overflow symbol whose drop-down
// lists them. The icon or the empty part of the bar switch to an edit mode: a combo box with the path as
// text, where a path can be typed (Enter or Go) or one of the recently shown paths chosen. Refresh sits at
// the right end. The bar is operable by keyboard through the window's key routing (AppMessage).
//
// The window supplies the path (SetPath) and answers the bar's requests through its events; the bar knows
// places only as stable ids with captions and picture indexes.
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "ui/main/frames/breadcrumb.h"
#include "ui/main/frames/breadcrumb_layout.h"

class QComboBox;
class QEvent;
class QLabel;
class QMenu;
class QToolButton;
class TImageList;

class TfrBreadcrumbs : public QWidget {
  Q_OBJECT
 public:
  explicit TfrBreadcrumbs(QWidget* parent = nullptr);
  ~TfrBreadcrumbs() override;

  // ---- Events (set by the main window) ----
  std::function<void(TCrumbData data)> OnGoToElement;
  std::function<void(const std::string& path)> OnGoToPath;
  // The places one level below `data` in display order; for 0 the top-level places.
  std::function<TCrumbElements(TCrumbData data)> OnGetChildElements;
  std::function<std::string(TCrumbData data)> OnGetElementCaption;
  std::function<void()> OnRefresh;

  // ---- Operations ----
  // Shows a new path (root first); `editPath` is its text in edit mode; `showLastArrow` gives the last
  // crumb its drop-down. The path list follows at once, the crumbs at most about every 200 ms.
  void SetPath(const TCrumbElements& elements, const std::string& editPath, bool showLastArrow);
  void DeleteFromHistory(TCrumbData data);
  void ClearHistory();
  void AssignImageList(const TImageList* images);
  void UpdateLanguage();
  // Keyboard operation, offered every key event by the window's routing.
  void AppMessage(QObject* receiver, QEvent* event, bool& handled);

  // ---- State, for the window and tests ----
  int CrumbCount() const { return static_cast<int>(FObjects.size()); }
  TfrBreadcrumb* Crumb(int index) const;
  const TCrumbElements& Path() const { return shown_; }
  const std::string& EditPath() const { return FEditPath; }
  const crumb::TPathList& PathList() const { return pathList_; }
  bool EditMode() const;
  int FocusedCrumb() const { return FFocusControl; }
  int RebuildCount() const { return rebuilds_; }
  // The crumb whose drop-down shows now (nullptr: none).
  TfrBreadcrumb* PopupCrumb() const { return popupOpen_ ? FLastPopupSender.data() : nullptr; }
  // The clock of the rebuild throttle and the reopen guards (tests replace it).
  std::function<int64_t()> NowMs;

  // ---- Controls ----
  QWidget* pnMain = nullptr;
  QWidget* pnObjects = nullptr;
  QLabel* imgMain = nullptr;
  QToolButton* sbDropDown = nullptr;
  QComboBox* cbMain = nullptr;
  QWidget* pnRefresh = nullptr;
  QToolButton* sbRefresh = nullptr;
  QToolButton* sbGoto = nullptr;
  QMenu* pmMain = nullptr;
  QTimer tmrSetPath;

  // Opens a crumb's drop-down as a press on its arrow does (the 100 ms reopen guard applies).
  void CrumbArrowDown(TfrBreadcrumb* crumb);
  void SetEditMode(bool on);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int64_t Now() const;
  void ApplyPath(const TCrumbElements& elements);
  void SetCrumbs(const TCrumbElements& elements);
  void UpdateMainIcon();
  void LayoutCrumbs();
  void ShowCrumbMenu(TfrBreadcrumb* crumb);
  void ShowCrumbFocus();
  void ActivateFocused();
  void SyncPathList();
  void UpdateRefreshHint();
  void cbMainChange();
  void cbMainClick(int index);
  bool cbMainKeyDown(int key);
  void CrumbButtonDown(TfrBreadcrumb* crumb);
  void CrumbButtonUp(TfrBreadcrumb* crumb);
  void CrumbEnter(TfrBreadcrumb* crumb);
  void CrumbLeave(TfrBreadcrumb* crumb);
  bool AnyPressed() const;
  QIcon Icon(int index) const;
  std::vector<bool> VisibleCrumbs() const;

  std::vector<TfrBreadcrumb*> FObjects;
  const TImageList* FImageList = nullptr;
  std::string FEditPath;
  std::string refreshCaption_;  // the current place's caption, for the Refresh hint
  bool FShowLastArrow = false;
  int FFocusControl = -1;
  QPointer<TfrBreadcrumb> FLastPopupSender;
  int64_t FLastPopupClosedTime = -1000000;
  int64_t FLastUpDownTime = -1000000;
  TCrumbElements FNextElements;
  TCrumbElements shown_;
  crumb::TRowLayout row_;
  crumb::TRebuildThrottle throttle_;
  crumb::TPathList pathList_;
  bool popupOpen_ = false;
  bool syncing_ = false;
  bool droppedAtOverride_ = false;
  int rebuilds_ = 0;
  QElapsedTimer clock_;
};
