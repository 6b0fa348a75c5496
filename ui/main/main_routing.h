#pragma once
// What the main window's language change, key routing and engine-event handlers call in frames and
// windows that plug in from their own units (tab strip, disk map, breadcrumbs, preview, recovery list,
// the Where guide, the full-window preview, the hex viewer). Each entry may stay empty: an empty entry is
// skipped. Units set their entries from static initialisers or their window connectors.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <string>

class QEvent;
class QWidget;
class TfMain;

// One step of the application's key and wheel routing: the receiver and the event; a step may set
// `handled`, later steps still run, and a handled event does not reach its receiver.
using TAppMessageStep = std::function<void(QObject* receiver, QEvent* event, bool& handled)>;

struct TMainRoutingHooks {
  // ---- Key and wheel routing, in this order ----
  TAppMessageStep WhereAppMessage;               // the open "Where Are My Files" window
  TAppMessageStep PreviewFullWindowAppMessage;   // the open full-window preview
  TAppMessageStep HexViewerAppMessage;           // the open hex viewer
  TAppMessageStep TabControlAppMessage;          // while the main window is active and the tab strip shows
  TAppMessageStep DiskManagerAppMessage;         // while the main window is active
  TAppMessageStep BreadcrumbsAppMessage;
  TAppMessageStep PreviewAppMessage;

  // ---- Language change, in the order the window runs them (after the file list's columns) ----
  std::function<void()> TabControlRenameButtons;   // Menu[74] and Menu[75]
  std::function<void()> DiskManagerChangeLanguage; // its texts, then its drives rebuilt with lock, none selected
  std::function<void()> BreadcrumbsUpdateLanguage;
  std::function<void()> PreviewChangeLanguage;
  std::function<void()> RecoveryListChangeLanguage;

  // ---- Engine events ----
  std::function<void(int driveNumber)> RecoveryListClearFiles;      // found files of a drive go
  std::function<void(int driveNumber)> RecoveryListClearDeepFiles;  // its deep-analysis files go
  std::function<void(uint64_t nodeId)> BreadcrumbsDeleteFromHistory;  // a node is about to go

  // ---- File search ----
  // The breadcrumb bar shows search results: one element with this caption and picture, no node, the
  // same caption as edit path and no trailing arrow.
  std::function<void(const std::string& caption, int imageIndex)> BreadcrumbsShowSearchResults;
};
TMainRoutingHooks& MainRoutingHooks();

// The rows of the disk map are grids that Tab leaves in one step: the disk map marks each row's grid.
void MarkDiskMapRowGrid(QWidget* grid, bool isRowGrid = true);
bool IsDiskMapRowGrid(const QWidget* widget);

// The main window's application event filter (AppMessage): offers key and wheel events to the steps of
// MainRoutingHooks() in their order, then moves Tab and Shift+Tab out of the disk map in one step.
class TAppMessageFilter : public QObject {
 public:
  explicit TAppMessageFilter(TfMain* window);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Tab (forward) or Shift+Tab from `from`: the next control in tab order that is no disk-map row grid
  // gets the focus. False when there is none.
  static bool LeaveDiskMap(QWidget* from, bool forward);

 private:
  TfMain* window_;
  const QEvent* lastEvent_ = nullptr;
  quint64 lastStamp_ = 0;
  QPointer<QObject> lastReceiver_;
};
