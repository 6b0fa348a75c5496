#pragma once
// TfrPreview: the preview pane. A header with the caption, a progress bar and two buttons; the preview
// engine's frame below it; a bottom bar holding the tool bar of the shown kind (image, multimedia, PDF,
// archive) beside the change-first-cluster button. The pane turns the engine's events into captions,
// enabled states and visible bars, and the user's clicks and keys into engine calls. The main window keeps
// one on its right-hand side; the full-window preview makes a second one.
//
// What the pane needs of the main window (its actions, the full-window command, the first-cluster chooser
// and the icon of the selected list item) comes through PreviewPaneHost(), which the window fills when it
// creates its pane; every entry may stay empty.
#include <QImage>
#include <QWidget>
#include <functional>
#include <string>

#include "ui/preview/core/preview_engine.h"
#include "ui/preview/preview_main.h"

class QAction;
class QActionGroup;
class QEvent;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QObject;
class QProgressBar;
class QToolBar;
class QToolButton;
class TPreviewLink;

struct TPreviewPaneHost {
  // The main window's action of that name (actPreview, actPreviewFullScreen, actSelectAll); nullptr when
  // there is none.
  std::function<QAction*(const char* name)> Action;
  // Pauses the clock, prepares the main pane and opens the full-window preview.
  std::function<void(int fileIndex, bool isRecoveryList)> ShowPreviewFullScreen;
  // The modal first-cluster chooser for a found file (not sensitive to "do not show again"; it may ask
  // for a new preview).
  std::function<void(int fileIndex)> ShowChangeFirstCluster;
  // The image index of the selected item of the file list (false) or the recovery list (true) in the
  // shared file-icon lists; -1 when nothing is selected there.
  std::function<int(bool isRecoveryList)> SelectedItemIconIndex;
};
TPreviewPaneHost& PreviewPaneHost();

class TfrPreview : public QWidget {
  Q_OBJECT
 public:
  // `link` answers the questions about found files: the program's accessor when null.
  explicit TfrPreview(QWidget* parent = nullptr, TPreviewLink* link = nullptr);
  ~TfrPreview() override;

  // ---- Controls ----
  QWidget* pnHeader = nullptr;
  QWidget* pnHeaderLeft = nullptr;
  QLabel* lblHeader = nullptr;
  QProgressBar* pgMain = nullptr;
  QToolButton* sbtnFullScreen = nullptr;
  QToolButton* sbtnClose = nullptr;
  QFrame* shTop = nullptr;
  TfrPreview_main* frPreview_main = nullptr;
  QWidget* pnMenu = nullptr;
  QToolBar* tbChangeFirstCluster = nullptr;
  QToolBar* tbImage = nullptr;
  QWidget* pnMultimedia = nullptr;
  QToolBar* tbMultimedia = nullptr;
  QWidget* pnMultimediaRight = nullptr;
  QLabel* lblMultimediaInfo = nullptr;
  QToolBar* tbMultimediaRight = nullptr;
  QToolButton* tbtnMultimediaVolume = nullptr;
  QWidget* pnPDF = nullptr;
  QToolBar* tbPDF1 = nullptr;
  QWidget* pnPDFPages = nullptr;
  QLabel* lblPDFPages = nullptr;
  QLineEdit* edPDFPages = nullptr;
  QToolBar* tbPDF2 = nullptr;
  QWidget* pnPDFRight = nullptr;
  QToolBar* tbPDF3 = nullptr;
  QWidget* pnPDFZoom = nullptr;
  QLabel* lblPDFZoom = nullptr;
  QLineEdit* edPDFZoom = nullptr;
  QToolBar* tbPDF4 = nullptr;
  QToolBar* tbPDF5 = nullptr;
  QWidget* pnArchive = nullptr;
  QToolBar* tbArchive = nullptr;
  QToolButton* tbtnArchiveView = nullptr;
  QWidget* pnArchiveInfo = nullptr;
  QLabel* lblArchiveInfo = nullptr;

  // ---- Actions (alMain), in their order ----
  QAction* actRotate90Left = nullptr;
  QAction* actRotate180 = nullptr;
  QAction* actRotate90Right = nullptr;
  QAction* actChangeFirstCluster = nullptr;
  QAction* actMultimediaPlay = nullptr;
  QAction* actMultimediaStop = nullptr;
  QAction* actMultimediaRew = nullptr;
  QAction* actMultimediaFwd = nullptr;
  QAction* actMultimediaVolume = nullptr;
  QAction* actPDFFirstPage = nullptr;
  QAction* actPDFPrevPage = nullptr;
  QAction* actPDFNextPage = nullptr;
  QAction* actPDFLastPage = nullptr;
  QAction* actPDFZoomOut = nullptr;
  QAction* actPDFZoomIn = nullptr;
  QAction* actPDFZoomWidth = nullptr;
  QAction* actPDFZoomPage = nullptr;
  QAction* actArchiveLargeIcons = nullptr;
  QAction* actArchiveIcons = nullptr;
  QAction* actArchiveList = nullptr;
  QAction* actArchiveDetails = nullptr;
  QAction* actMailSaveAttach = nullptr;
  QAction* actMailSaveAllAttach = nullptr;
  // All of them in that order.
  QList<QAction*> Actions() const { return actions_; }

  // ---- Popup menus handed to the viewers ----
  QMenu* pmImage = nullptr;
  QMenu* pmMultimedia = nullptr;
  QMenu* pmPDF = nullptr;
  QMenu* pmArchive = nullptr;
  QMenu* pmMail = nullptr;

  // ---- State ----
  bool MultimediaMute = false;
  double MultimediaVolume = 1;
  bool IsFullScreen = false;
  std::function<void()> OnClose;
  std::function<void(const QImage& image)> OnImageReceived;

  // ---- Called by the main window, the lists and the full window ----
  TPreviewEngine& Engine() { return frPreview_main->Engine(); }
  void PreviewFile(int fileIndex, bool isRecoveryList);
  void ClearPreview();
  // The window is closing: the preview in progress stops, and no later request starts another.
  void StopPreviews();
  bool IsPreviewedImage();
  // The picture the image viewer last handed over; a null image when none.
  QImage GetImage() const { return lastImage_; }
  bool IsRecoveryListPreview();
  void ChangeLanguage();
  // The application-wide filter: every event of the program passes here; `handled` keeps it from its
  // receiver.
  void AppMessage(QObject* receiver, QEvent* event, bool& handled);
  void BeforeFullScreen();
  void SetFocusToShowed();
  void SetFrameToFullScreen();
  // The thumbnail and details half (the file list's hooks and the Properties dialog's details).
  bool GetThumbnail(int fileIndex, bool& abortedByPreview);
  void AbortThumbnail();
  TDetails GetDetails(int fileIndex);

  // ---- Handlers of the pane's own controls (public so that tests drive them as the user would) ----
  void sbtnCloseClick();
  void sbtnFullScreenClick();
  void lblPDFPagesMouseDown();
  void lblPDFZoomMouseDown();
  void edPDFPagesExit();
  void edPDFZoomExit();
  // Re-arranges the right-hand panel of each bar.
  void ArrangeRightPanels();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void CreateActions();
  void CreateMenus();
  void ConnectEngine();
  void TypeChanged(TPreviewType type);
  void ProgressChanged(double value);
  void SetFullScreenActionEnabled(bool enabled);
  void OpenEdit(QLabel* label, QLineEdit* edit, int value);
  void CloseEdit(QLabel* label, QLineEdit* edit);
  void EditKeyDown(QLineEdit* edit, int key);
  void SetVolumeCaption();
  void SetLabelHint(QLabel* label, const QString& hint);
  void ShowLabelHint(QLabel* label, bool show);

  TPreviewLink& link_;
  QList<QAction*> actions_;
  QActionGroup* archiveGroup_ = nullptr;
  QImage lastImage_;
  bool stopped_ = false;
};

// The text of a language entry, or `fallback` when the tables have none.
QString PreviewText(const char* section, int index, const char* fallback);
