/*
 * Builds the preview pane around the engine frame: a header with the caption, progress bar,
 * full-screen and close buttons, a one-pixel line, the frame, and a bottom bar whose toolbars and
 * panels change with the previewed type. The constructor creates the actions, then the controls
 * that place them on toolbars, then the menus, and connects the engine's callbacks last, so each
 * callback finds its widgets. Most entry points run inside Guard or a try block, so an exception
 * from the engine or a callback ends that step silently. The PDF page and zoom labels open inline
 * edits, and while one is open the pane filters every application event so that a click elsewhere
 * closes it.
 */
#include "ui/preview/preview_pane.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/keyboard_navigation.h"
#include "foundation/ui/system_icons.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/preview_full_window.h"
#include "ui/preview/viewers/preview_image.h"

namespace {

// Colours of the header and the line under it, and of the header's text.
const QColor kHeaderColour(0xF5, 0xF6, 0xF7);
const QColor kLineColour(0xD9, 0xD9, 0xD9);
const QColor kHeaderTextColour(0x1E, 0x39, 0x5B);

// The pictures of the pane's actions by image index (the pane's own list, and the small-button list of the
// archive view styles).
const char* const kImageIcons[] = {
    "",                        // 0
    "document-revert",         // 1 change first cluster
    "object-rotate-left",      // 2
    "object-flip-vertical",    // 3 rotate 180
    "object-rotate-right",     // 4
    "",                        // 5
    "media-playback-start",    // 6 play
    "media-playback-pause",    // 7 pause
    "media-seek-backward",     // 8
    "media-seek-forward",      // 9
    "media-playback-stop",     // 10
    "audio-volume-high",       // 11
    "audio-volume-muted",      // 12
    "go-first",                // 13
    "go-previous",             // 14
    "go-next",                 // 15
    "go-last",                 // 16
    "zoom-out",                // 17
    "zoom-in",                 // 18
    "zoom-fit-width",          // 19
    "zoom-fit-best",           // 20
};
// Used when smallButtons is set, indexed by the archive view-style pictures 1 to 4; entry 0 has no
// picture.
const char* const kSmallButtonIcons[] = {"", "view-list-details", "view-list-text", "view-list-icons",
                                         "view-preview"};

// An index outside the chosen table, or an entry with an empty name, gives a null icon. Otherwise
// the icon comes from the desktop theme, which may also give a null icon when the theme lacks that
// name.
QIcon ImageIcon(int index, bool smallButtons = false) {
  const char* name = "";
  if (smallButtons && index >= 0 && index < static_cast<int>(std::size(kSmallButtonIcons)))
    name = kSmallButtonIcons[index];
  else if (!smallButtons && index >= 0 && index < static_cast<int>(std::size(kImageIcons)))
    name = kImageIcons[index];
  return *name ? QIcon::fromTheme(QString::fromLatin1(name)) : QIcon();
}

void SetImage(QAction* action, int index, bool smallButtons = false) {
  action->setProperty("imageIndex", index);
  action->setIcon(ImageIcon(index, smallButtons));
}

// Caption and hint together, as the actions whose hint follows the caption keep them.
void SetCaptionAndHint(QAction* action, const QString& text) {
  action->setText(text);
  action->setToolTip(text);
}

QToolBar* MakeBar(QWidget* parent, const char* name, std::initializer_list<QAction*> actions) {
  auto* bar = new QToolBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setIconSize(QSize(16, 16));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  bar->setStyleSheet("QToolBar { border: 0px; padding: 0px; spacing: 1px; }");
  for (QAction* a : actions) bar->addAction(a);
  return bar;
}

// Runs one step and drops any exception it throws, so a failing engine call or callback does not
// leave the Qt slot or callback that ran it.
template <class F>
void Guard(F&& step) {
  try {
    step();
  } catch (...) {
  }
}

// Spaces around the number are ignored. Any other text that is not a whole int, the empty text
// included, returns false with value 0.
bool ParseInteger(const QString& text, int& value) {
  bool ok = false;
  value = text.trimmed().toInt(&ok);
  return ok;
}

}  // namespace

// One host for every pane in the run, made on first use. Its hooks stay empty until something sets
// them, and each caller here checks a hook before calling it.
TPreviewPaneHost& PreviewPaneHost() {
  static TPreviewPaneHost host;
  return host;
}

// An empty language entry counts as missing, so the English fallback is shown.
QString PreviewText(const char* section, int index, const char* fallback) {
  const std::string text = LanguageText(section, index);
  return text.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(text);
}

// ---- Construction -----------------------------------------------------------------------------------------

TfrPreview::TfrPreview(QWidget* parent, TPreviewLink* link)
    : QWidget(parent), link_(link ? *link : PreviewLink) {
  setObjectName("frPreview");
  IsFullScreen = false;
  QFont f = font();
  SetDefaultUIFont(f);
  setFont(f);
  frPreview_main = new TfrPreview_main(this, link);
  // The order matters: CreateControls places the actions on toolbars, CreateMenus hands pmArchive
  // to tbtnArchiveView from the controls, and ConnectEngine's callbacks touch widgets from both.
  CreateActions();
  CreateControls();
  CreateMenus();
  Engine().IsFullScreen = false;
  ConnectEngine();
  // The frame offers these menus to the viewers for their context menus.
  for (QMenu* m : {pmImage, pmMultimedia, pmPDF, pmArchive, pmMail}) frPreview_main->AddPopupMenu(m);
  // Starts cleared: the type bars and the full-screen button are hidden, and the bottom bar is
  // hidden because the first-cluster bar is not showing yet.
  TypeChanged(TPreviewType::ptClear);
}

// No clearing here: it lets pending messages run, which must not reach a half-destroyed pane. The owners
// clear the pane while it is whole (the main window when it closes, the full window before it frees it).
TfrPreview::~TfrPreview() { qApp->removeEventFilter(this); }

void TfrPreview::CreateActions() {
  // Each action gets its caption, a hint (the caption itself when hint is empty) and a picture
  // when image is not negative. actions_ keeps every one of them.
  auto make = [this](QAction*& field, const char* name, const char* caption, const char* hint, int image) {
    field = new QAction(QString::fromUtf8(caption), this);
    field->setObjectName(QString::fromLatin1(name));
    field->setToolTip(QString::fromUtf8(*hint ? hint : caption));
    if (image >= 0) SetImage(field, image);
    actions_.push_back(field);
  };
  make(actRotate90Left, "actRotate90Left", "Rotate 90 left", "Rotate the image 90 degrees counter clockwise", 2);
  make(actRotate180, "actRotate180", "Rotate 180", "Rotate the image 180 degrees", 3);
  make(actRotate90Right, "actRotate90Right", "Rotate 90 right", "Rotate the image 90 degrees clockwise", 4);
  make(actChangeFirstCluster, "actChangeFirstCluster", "Change first cluster", "Change file first cluster", 1);
  make(actMultimediaPlay, "actMultimediaPlay", "Play", "Play", 6);
  make(actMultimediaStop, "actMultimediaStop", "Stop", "Stop", 10);
  make(actMultimediaRew, "actMultimediaRew", "Rewind", "Rewind", 8);
  make(actMultimediaFwd, "actMultimediaFwd", "Forward", "Forward", 9);
  make(actMultimediaVolume, "actMultimediaVolume", "Volume: 100%", "Volume: 100%", 11);
  make(actPDFFirstPage, "actPDFFirstPage", "First page", "First page", 13);
  make(actPDFPrevPage, "actPDFPrevPage", "Prev page", "Prev page", 14);
  make(actPDFNextPage, "actPDFNextPage", "Next page", "Next page", 15);
  make(actPDFLastPage, "actPDFLastPage", "Last page", "Last page", 16);
  make(actPDFZoomOut, "actPDFZoomOut", "Zoom out", "Zoom out", 17);
  make(actPDFZoomIn, "actPDFZoomIn", "Zoom in", "Zoom in", 18);
  make(actPDFZoomWidth, "actPDFZoomWidth", "Fit to page width", "Fit to page width", 19);
  make(actPDFZoomPage, "actPDFZoomPage", "Fit to page", "Fit to page", 20);
  make(actArchiveLargeIcons, "actArchiveLargeIcons", "Large icons", "", -1);
  make(actArchiveIcons, "actArchiveIcons", "Icons", "", -1);
  make(actArchiveList, "actArchiveList", "List", "", -1);
  make(actArchiveDetails, "actArchiveDetails", "Details", "", -1);
  make(actMailSaveAttach, "actMailSaveAttach", "Save attach to file", "", -1);
  make(actMailSaveAllAttach, "actMailSaveAllAttach", "Save all", "", -1);
  // Unlike the other actions, the archive styles take their pictures from the small-button table.
  SetImage(actArchiveLargeIcons, 4, true);
  SetImage(actArchiveIcons, 3, true);
  SetImage(actArchiveList, 2, true);
  SetImage(actArchiveDetails, 1, true);
  // QActionGroup is exclusive by default, so checking one style unchecks the other three.
  archiveGroup_ = new QActionGroup(this);
  for (QAction* a : {actArchiveLargeIcons, actArchiveIcons, actArchiveList, actArchiveDetails}) {
    a->setCheckable(true);
    archiveGroup_->addAction(a);
  }

  TPreviewEngine& e = Engine();
  // Every trigger runs its engine call inside Guard, so an exception stops at that click.
  auto on = [this](QAction* a, std::function<void()> run) {
    connect(a, &QAction::triggered, this, [run = std::move(run)] { Guard(run); });
  };
  on(actRotate90Left, [&e] { e.ImageRotateLeft(); });
  on(actRotate180, [&e] { e.ImageRotate180(); });
  on(actRotate90Right, [&e] { e.ImageRotateRight(); });
  // Acts only when the previewed file's number is valid and the host has set the
  // ShowChangeFirstCluster hook.
  on(actChangeFirstCluster, [this, &e] {
    const int n = e.PreviewedFile().FileIndex;
    if (!link_.IsFileWrongNumber(n) && PreviewPaneHost().ShowChangeFirstCluster)
      PreviewPaneHost().ShowChangeFirstCluster(n);
  });
  on(actMultimediaPlay, [&e] { e.MultimediaPlay(); });
  on(actMultimediaStop, [&e] { e.MultimediaStop(); });
  on(actMultimediaRew, [&e] { e.MultimediaRew(); });
  on(actMultimediaFwd, [&e] { e.MultimediaFwd(); });
  on(actMultimediaVolume, [this, &e] {
    // The popup is placed by the button's horizontal middle in screen coordinates; e.g. a
    // 24-pixel-wide button whose left edge is at global x 500 gives 512.
    const QPoint middle = tbtnMultimediaVolume->mapToGlobal(QPoint(tbtnMultimediaVolume->width() / 2, 0));
    e.MultimediaShowVolume(middle.x());
  });
  on(actPDFFirstPage, [&e] { e.PDFGoFirstPage(); });
  on(actPDFPrevPage, [&e] { e.PDFGoPrevPage(); });
  on(actPDFNextPage, [&e] { e.PDFGoNextPage(); });
  on(actPDFLastPage, [&e] { e.PDFGoLastPage(); });
  on(actPDFZoomOut, [&e] { e.PDFZoomOut(); });
  on(actPDFZoomIn, [&e] { e.PDFZoomIn(); });
  on(actPDFZoomWidth, [&e] { e.PDFZoomFitWidth(); });
  on(actPDFZoomPage, [&e] { e.PDFZoomFitPage(); });
  // These are the engine's style numbers (0 large icons, 1 details, 2 icons, 3 list), which differ
  // from the picture indexes. OnArchiveViewStyleChanged maps them back the same way.
  on(actArchiveLargeIcons, [&e] { e.ArchiveChangeViewStyle(0); });
  on(actArchiveDetails, [&e] { e.ArchiveChangeViewStyle(1); });
  on(actArchiveIcons, [&e] { e.ArchiveChangeViewStyle(2); });
  on(actArchiveList, [&e] { e.ArchiveChangeViewStyle(3); });
  on(actMailSaveAttach, [&e] { e.MailSaveAttach(); });
  on(actMailSaveAllAttach, [&e] { e.MailSaveAllAttach(); });
}

void TfrPreview::CreateControls() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // Header.
  pnHeader = new QWidget(this);
  pnHeader->setObjectName("pnHeader");
  // The header is fixed at 23 pixels and the bottom bar below at 28; ArrangeRightPanels centres
  // bars vertically within that bottom height.
  pnHeader->setFixedHeight(23);
  pnHeader->setAutoFillBackground(true);
  QPalette hp = pnHeader->palette();
  hp.setColor(QPalette::Window, kHeaderColour);
  pnHeader->setPalette(hp);
  auto* header = new QHBoxLayout(pnHeader);
  header->setContentsMargins(6, 0, 4, 0);
  header->setSpacing(4);
  pnHeaderLeft = new QWidget(pnHeader);
  pnHeaderLeft->setObjectName("pnHeaderLeft");
  auto* left = new QHBoxLayout(pnHeaderLeft);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(8);
  lblHeader = new QLabel("Preview", pnHeaderLeft);
  lblHeader->setObjectName("lblHeader");
  QPalette lp = lblHeader->palette();
  lp.setColor(QPalette::WindowText, kHeaderTextColour);
  lblHeader->setPalette(lp);
  pgMain = new QProgressBar(pnHeaderLeft);
  pgMain->setObjectName("pgMain");
  pgMain->setFixedSize(100, 13);
  pgMain->setRange(0, 100);
  pgMain->setTextVisible(false);
  // Stays hidden until ProgressChanged gets a value above zero.
  pgMain->hide();
  left->addWidget(lblHeader);
  left->addWidget(pgMain);
  header->addWidget(pnHeaderLeft);
  header->addStretch(1);
  auto makeButton = [this](QToolButton*& field, const char* name, const char* hint, const char* icon) {
    field = new QToolButton(pnHeader);
    field->setObjectName(QString::fromLatin1(name));
    field->setAutoRaise(true);
    field->setFixedSize(16, 16);
    field->setIconSize(QSize(12, 12));
    field->setToolTip(QString::fromUtf8(hint));
    field->setIcon(QIcon::fromTheme(QString::fromLatin1(icon)));
    // Without a theme icon the button shows text instead: name[4] is 'C' only in "sbtnClose",
    // which shows "x", while "sbtnFullScreen" shows "[]".
    if (field->icon().isNull()) field->setText(QString::fromLatin1(name[4] == 'C' ? "x" : "[]"));
  };
  makeButton(sbtnFullScreen, "sbtnFullScreen", "Preview in full screen", "view-fullscreen");
  makeButton(sbtnClose, "sbtnClose", "Hide Preview", "window-close");
  // Shown later only by TypeChanged, for a type other than ptClear outside full screen.
  sbtnFullScreen->hide();
  header->addWidget(sbtnFullScreen);
  header->addWidget(sbtnClose);
  connect(sbtnClose, &QToolButton::clicked, this, [this] { sbtnCloseClick(); });
  connect(sbtnFullScreen, &QToolButton::clicked, this, [this] { sbtnFullScreenClick(); });
  root->addWidget(pnHeader);

  shTop = new QFrame(this);
  shTop->setObjectName("shTop");
  shTop->setFixedHeight(1);
  shTop->setAutoFillBackground(true);
  QPalette sp = shTop->palette();
  sp.setColor(QPalette::Window, kLineColour);
  shTop->setPalette(sp);
  root->addWidget(shTop);

  root->addWidget(frPreview_main, 1);

  // Bottom bar.
  pnMenu = new QWidget(this);
  pnMenu->setObjectName("pnMenu");
  pnMenu->setFixedHeight(28);
  auto* menu = new QHBoxLayout(pnMenu);
  menu->setContentsMargins(2, 0, 2, 0);
  menu->setSpacing(0);
  tbChangeFirstCluster = MakeBar(pnMenu, "tbChangeFirstCluster", {actChangeFirstCluster});
  tbImage = MakeBar(pnMenu, "tbImage", {actRotate90Left, actRotate180, actRotate90Right});
  tbChangeFirstCluster->hide();
  tbImage->hide();
  menu->addWidget(tbChangeFirstCluster);
  menu->addWidget(tbImage);

  // The three panels lay out their right-hand part themselves (ArrangeRightPanels).
  auto panel = [this](const char* name) {
    auto* p = new QWidget(pnMenu);
    p->setObjectName(QString::fromLatin1(name));
    // The pane watches each panel for resizes so it can place the panel's right-hand part again,
    // and it hides each panel until TypeChanged picks one.
    p->installEventFilter(this);
    p->hide();
    return p;
  };
  auto rightPanel = [](QWidget* parent, const char* name) {
    auto* p = new QWidget(parent);
    p->setObjectName(QString::fromLatin1(name));
    auto* l = new QHBoxLayout(p);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    return p;
  };

  pnMultimedia = panel("pnMultimedia");
  tbMultimedia = MakeBar(pnMultimedia, "tbMultimedia", {actMultimediaRew, actMultimediaPlay, actMultimediaFwd});
  pnMultimediaRight = rightPanel(pnMultimedia, "pnMultimediaRight");
  lblMultimediaInfo = new QLabel("0:00", pnMultimediaRight);
  lblMultimediaInfo->setObjectName("lblMultimediaInfo");
  tbMultimediaRight = MakeBar(pnMultimediaRight, "tbMultimediaRight", {actMultimediaVolume});
  // The toolbar makes its own button for the action. The button is fetched so the volume popup can
  // be placed by it and OnMultimediaGetVolumeButton can hand it over; the cast gives null if the
  // toolbar made no such button.
  tbtnMultimediaVolume = qobject_cast<QToolButton*>(tbMultimediaRight->widgetForAction(actMultimediaVolume));
  if (tbtnMultimediaVolume) tbtnMultimediaVolume->setObjectName("tbtnMultimediaVolume");
  pnMultimediaRight->layout()->addWidget(lblMultimediaInfo);
  pnMultimediaRight->layout()->addWidget(tbMultimediaRight);

  pnPDF = panel("pnPDF");
  tbPDF1 = MakeBar(pnPDF, "tbPDF1", {actPDFFirstPage, actPDFPrevPage});
  // Stacks a label and a hidden line edit in one fixed-size box. The label shows the value and
  // takes clicks through the event filter, and OpenEdit swaps the edit in. The edit sits 3 pixels
  // down at 22 high, centred in the 28-pixel box.
  auto editPanel = [this](QWidget* parent, const char* name, QLabel*& label, const char* labelName,
                          const char* caption, const char* hint, QLineEdit*& edit, const char* editName,
                          const char* text, int width) {
    auto* p = new QWidget(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFixedSize(width, 28);
    label = new QLabel(QString::fromUtf8(caption), p);
    label->setObjectName(QString::fromLatin1(labelName));
    label->setToolTip(QString::fromUtf8(hint));
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(0, 0, width, 28);
    label->setCursor(Qt::PointingHandCursor);
    label->installEventFilter(this);
    edit = new QLineEdit(QString::fromUtf8(text), p);
    edit->setObjectName(QString::fromLatin1(editName));
    edit->setAlignment(Qt::AlignCenter);
    edit->setGeometry(0, 3, width, 22);
    edit->installEventFilter(this);
    edit->hide();
    return p;
  };
  // The caption and edit text given here are replaced once the engine reports the page through
  // OnPDFSetNavigate and OpenEdit fills the edit.
  pnPDFPages = editPanel(pnPDF, "pnPDFPages", lblPDFPages, "lblPDFPages", "1 / 5", "Click to jump", edPDFPages,
                         "edPDFPages", "1", 64);
  tbPDF2 = MakeBar(pnPDF, "tbPDF2", {actPDFNextPage, actPDFLastPage});
  pnPDFRight = rightPanel(pnPDF, "pnPDFRight");
  tbPDF3 = MakeBar(pnPDFRight, "tbPDF3", {actPDFZoomOut});
  pnPDFZoom = editPanel(pnPDFRight, "pnPDFZoom", lblPDFZoom, "lblPDFZoom", "100%", "Click to change", edPDFZoom,
                        "edPDFZoom", "100", 48);
  tbPDF4 = MakeBar(pnPDFRight, "tbPDF4", {actPDFZoomIn});
  tbPDF5 = MakeBar(pnPDFRight, "tbPDF5", {actPDFZoomWidth, actPDFZoomPage});
  for (QWidget* w : std::initializer_list<QWidget*>{tbPDF3, pnPDFZoom, tbPDF4, tbPDF5}) pnPDFRight->layout()->addWidget(w);

  pnArchive = panel("pnArchive");
  tbArchive = MakeBar(pnArchive, "tbArchive", {});
  // Added as a plain widget, not an action, so that its split arrow opens pmArchive while a
  // release on its body is caught by the event filter.
  tbtnArchiveView = new QToolButton(tbArchive);
  tbtnArchiveView->setObjectName("tbtnArchiveView");
  tbtnArchiveView->setPopupMode(QToolButton::MenuButtonPopup);
  tbtnArchiveView->setAutoRaise(true);
  tbtnArchiveView->installEventFilter(this);
  tbArchive->addWidget(tbtnArchiveView);
  pnArchiveInfo = rightPanel(pnArchive, "pnArchiveInfo");
  lblArchiveInfo = new QLabel("Items: 0", pnArchiveInfo);
  lblArchiveInfo->setObjectName("lblArchiveInfo");
  pnArchiveInfo->layout()->addWidget(lblArchiveInfo);

  // Each panel gets stretch 1, so the shown one spans the bar and its right-hand part can sit at
  // the right edge.
  for (QWidget* p : {pnMultimedia, pnPDF, pnArchive}) menu->addWidget(p, 1);
  menu->addStretch(0);
  root->addWidget(pnMenu);
}

void TfrPreview::CreateMenus() {
  auto make = [this](const char* name, std::initializer_list<QAction*> actions) {
    auto* m = new QMenu(this);
    m->setObjectName(QString::fromLatin1(name));
    for (QAction* a : actions) {
      // A null entry becomes a separator.
      if (a == nullptr) m->addSeparator();
      else m->addAction(a);
    }
    return m;
  };
  // The menus share the toolbar actions, so enabling, hiding or retitling an action changes the
  // toolbar and the menu together.
  pmImage = make("pmImage", {actChangeFirstCluster, nullptr, actRotate90Left, actRotate180, actRotate90Right});
  pmMultimedia = make("pmMultimedia", {actChangeFirstCluster, nullptr, actMultimediaRew, actMultimediaPlay,
                                       actMultimediaFwd, nullptr, actMultimediaVolume});
  pmPDF = make("pmPDF", {actChangeFirstCluster, nullptr, actPDFFirstPage, actPDFPrevPage, actPDFNextPage,
                         actPDFLastPage, nullptr, actPDFZoomOut, actPDFZoomIn, actPDFZoomWidth, actPDFZoomPage});
  pmArchive = make("pmArchive", {actArchiveLargeIcons, actArchiveIcons, actArchiveList, actArchiveDetails});
  pmMail = make("pmMail", {actMailSaveAttach, actMailSaveAllAttach});
  tbtnArchiveView->setMenu(pmArchive);
}

// ---- The engine's events ------------------------------------------------------------------------------------

void TfrPreview::ConnectEngine() {
  TPreviewEngine& e = Engine();
  // An exception while asking reads as "not showing".
  e.OnGetIsFullWindowShowing = [] {
    try {
      return IsPreviewFullWindowShowing();
    } catch (...) {
      return false;
    }
  };
  e.OnSetChangeFirstClusterVisible = [this](bool visible) {
    Guard([&] {
      actChangeFirstCluster->setVisible(visible);
      tbChangeFirstCluster->setVisible(visible);
    });
  };
  // When ended, the progress bar is hidden and, in full screen only, the header gets the file
  // name, e.g. "Preview   [a.pdf]". When not ended, full screen puts the plain caption back.
  // Outside full screen the header keeps the text ChangeLanguage gave it.
  e.OnStatusChanged = [this](bool ended) {
    Guard([&] {
      const QString caption = PreviewText("Preview", 0, "Preview");
      if (ended) {
        pgMain->hide();
        const int n = Engine().PreviewedFile().FileIndex;
        if (IsFullScreen && !link_.IsFileWrongNumber(n))
          lblHeader->setText(QString("%1   [%2]").arg(caption, QString::fromStdString(link_.GetFileName(n))));
      } else if (IsFullScreen) {
        lblHeader->setText(caption);
      }
    });
  };
  e.OnTypeChanged = [this](TPreviewType type) { Guard([&] { TypeChanged(type); }); };
  e.OnProgressChanged = [this](double value) { Guard([&] { ProgressChanged(value); }); };
  // The host's full-screen action is disabled while a preview runs and enabled again when it
  // finishes.
  e.OnPreviewStart = [this](int) { Guard([&] { SetFullScreenActionEnabled(false); }); };
  e.OnPreviewFinish = [this](int) { Guard([&] { SetFullScreenActionEnabled(true); }); };
  // Paints the selected item's icon from the 48-pixel image list onto a pixmap filled with
  // background. It returns false when the host gives no index (hook missing or index negative),
  // when the image is null, or on an exception.
  frPreview_main->OnGetIcon = [](QPixmap& picture, const QColor& background, bool isRecoveryList) {
    try {
      const TPreviewPaneHost& host = PreviewPaneHost();
      const int index = host.SelectedItemIconIndex ? host.SelectedItemIconIndex(isRecoveryList) : -1;
      if (index < 0) return false;
      const QImage icon = ImageListIconToPicture(frGeneral().ilFiles48, index);
      if (icon.isNull()) return false;
      QPixmap p(icon.size());
      p.fill(background);
      QPainter(&p).drawImage(0, 0, icon);
      picture = p;
      return true;
    } catch (...) {
      return false;
    }
  };
  frPreview_main->OnImageReceived = [this](QLabel* image) {
    Guard([&] {
      // Recovery-list files and a null label report nothing.
      if (Engine().PreviewedFile().IsRecoveryList || image == nullptr) return;
      // The image viewer's label paints a fitted copy: the picture itself is the viewer's.
      auto* viewer = qobject_cast<TfrPreviewImage*>(image->parentWidget());
      lastImage_ = viewer ? viewer->Picture() : image->pixmap().toImage();
      if (OnImageReceived) OnImageReceived(lastImage_);
    });
  };
  e.OnMultimediaTimeChanged = [this](const std::string& time) {
    Guard([&] {
      const QString text = QString::fromStdString(time);
      lblMultimediaInfo->setText(text);
      lblMultimediaInfo->setToolTip(text);
      const bool visible = !text.isEmpty();
      // The layout is redone only when the label's visibility changes. isVisibleTo reads it
      // relative to pnMultimediaRight, so the answer holds even while the whole panel is hidden.
      if (visible != lblMultimediaInfo->isVisibleTo(pnMultimediaRight)) {
        lblMultimediaInfo->setVisible(visible);
        ArrangeRightPanels();
      }
    });
  };
  e.OnMultimediaPaused = [this](bool paused) {
    Guard([&] {
      // The button offers the next step: while paused it shows the play picture (6) and "Play",
      // while playing the pause picture (7) and "Pause".
      SetImage(actMultimediaPlay, paused ? 6 : 7);
      SetCaptionAndHint(actMultimediaPlay, paused ? PreviewText("s_PreviewMain", 3, "Play")
                                                  : PreviewText("s_PreviewMain", 4, "Pause"));
    });
  };
  e.OnMultimediaStopped = [this](bool stopped) {
    Guard([&] {
      // Rewind, forward and stop are enabled only while playback is not stopped.
      for (QAction* a : {actMultimediaRew, actMultimediaFwd, actMultimediaStop}) a->setEnabled(!stopped);
    });
  };
  frPreview_main->OnMultimediaGetVolumeButton = [this] { return tbtnMultimediaVolume; };
  e.OnMultimediaVolumeChanged = [this](bool mute, double volume) {
    Guard([&] {
      MultimediaMute = mute;
      MultimediaVolume = volume;
      SetVolumeCaption();
    });
  };
  e.OnPDFSetNavigate = [this](bool first, bool prev, bool next, bool last, int page, int count) {
    Guard([&] {
      actPDFFirstPage->setEnabled(first);
      actPDFPrevPage->setEnabled(prev);
      actPDFNextPage->setEnabled(next);
      actPDFLastPage->setEnabled(last);
      // The engine decides each button's state; the label reads e.g. "3 / 12" for page 3 of 12.
      lblPDFPages->setText(QString("%1 / %2").arg(page).arg(count));
    });
  };
  e.OnPDFSetZoom = [this](int zoom) { Guard([&] { lblPDFZoom->setText(QString("%1%").arg(zoom)); }); };
  e.OnArchiveViewStyleChanged = [this](int style) {
    Guard([&] {
      QAction* a = nullptr;
      int image = 0;
      // Maps the engine's style number to its action and small-button picture; any other number
      // changes nothing.
      switch (style) {
        case 0: a = actArchiveLargeIcons, image = 4; break;
        case 1: a = actArchiveDetails, image = 1; break;
        case 2: a = actArchiveIcons, image = 3; break;
        case 3: a = actArchiveList, image = 2; break;
        default: return;
      }
      a->setChecked(true);
      // Besides the check mark, the style becomes the menu's default entry, and the button's hint
      // names it, e.g. "View: Details".
      pmArchive->setDefaultAction(a);
      tbtnArchiveView->setToolTip(QString::fromStdString(
          FormatLanguageText(PreviewText("Menu", 69, "View: %s").toStdString(), {a->text().toStdString()})));
      tbtnArchiveView->setProperty("imageIndex", image);
      tbtnArchiveView->setIcon(ImageIcon(image, true));
    });
  };
  e.OnArchiveInfoChanged = [this](int64_t items, int64_t bytes, bool sizeShown) {
    Guard([&] {
      // The size part is added only when sizeShown. The text is also stored as the label's hint,
      // which shows as a tooltip only while ArrangeRightPanels finds the bar too narrow.
      std::string text =
          FormatLanguageText(PreviewText("s_PreviewMain", 39, "Files: %s").toStdString(), {FormatNumber(items)});
      if (sizeShown)
        text += FormatLanguageText(PreviewText("s_PreviewMain", 40, ", size: %s").toStdString(), {FormatSize(bytes)});
      lblArchiveInfo->setText(QString::fromStdString(text));
      SetLabelHint(lblArchiveInfo, QString::fromStdString(text));
      ArrangeRightPanels();
    });
  };
  // Passes an arrow key in the archive list to the shared list navigation, which steps one row
  // back, or one row forward with -1 past the last row. A handled key is set to 0 for the caller,
  // and a negative target moves nothing.
  frPreview_main->OnArchiveKeyPress = [](QAbstractItemView* list, int viewStyle, int& key,
                                         Qt::KeyboardModifiers shift) {
    Guard([&] {
      if (list == nullptr || list->model() == nullptr) return;
      const int count = list->model()->rowCount();
      const int focused = list->currentIndex().isValid() ? list->currentIndex().row() : -1;
      const TArrowDecision d = ListViewArrowKeyDown(
          viewStyle, key, shift & Qt::ShiftModifier, shift & Qt::ControlModifier, shift & Qt::AltModifier, count,
          focused, [](int i) { return i - 1; }, [count](int i) { return i + 1 < count ? i + 1 : -1; });
      if (!d.Handled) return;
      key = 0;
      if (d.Target < 0) return;
      // When the decision asks for it, the old selection is cleared before moving. The target row
      // becomes current and, when asked, is added to the selection as a whole row.
      if (d.ClearSelection) list->clearSelection();
      const QModelIndex target = list->model()->index(d.Target, 0);
      list->setCurrentIndex(target);
      if (d.SelectTarget && list->selectionModel())
        list->selectionModel()->select(target, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    });
  };
  e.OnMailSaveAttachEnabled = [this](bool enabled) { Guard([&] { actMailSaveAttach->setEnabled(enabled); }); };
}

// Does nothing when the host has no Action hook or the action is not found.
void TfrPreview::SetFullScreenActionEnabled(bool enabled) {
  const TPreviewPaneHost& host = PreviewPaneHost();
  if (!host.Action) return;
  if (QAction* a = host.Action("actPreviewFullScreen")) a->setEnabled(enabled);
}

void TfrPreview::TypeChanged(TPreviewType type) {
  TPreviewEngine& e = Engine();
  // The change-first-cluster bar keeps its place at the left: hidden while the others change.
  const bool firstCluster = tbChangeFirstCluster->isVisibleTo(pnMenu);
  tbChangeFirstCluster->hide();
  // The PDF and archive bars also need the engine's CanShowMenuButtons answer, so a PDF or archive
  // preview can leave the bottom bar empty and hidden.
  const bool pdf = type == TPreviewType::ptPDF && e.PDFCanShowMenuButtons();
  const bool archive = type == TPreviewType::ptArchive && e.ArchiveCanShowMenuButtons();
  tbImage->setVisible(type == TPreviewType::ptImage);
  pnMultimedia->setVisible(type == TPreviewType::ptMultimedia);
  pnPDF->setVisible(pdf);
  pnArchive->setVisible(archive);
  tbChangeFirstCluster->setVisible(firstCluster);
  // The multimedia right panel is sized first, so ArrangeRightPanels reads an up-to-date size.
  if (type == TPreviewType::ptMultimedia) pnMultimediaRight->adjustSize();
  sbtnFullScreen->setVisible(!IsFullScreen && type != TPreviewType::ptClear);
  // The bottom bar shows only when at least one of its parts does.
  pnMenu->setVisible(firstCluster || type == TPreviewType::ptImage || type == TPreviewType::ptMultimedia || pdf ||
                     archive);
  ArrangeRightPanels();
}

// Values above 1 are held to 1, and the position is the value scaled to 0..100 and truncated; e.g.
// 0.456 gives position 45 and the hint "45%". The hint is rewritten only when the position
// changes, and a value of 0 or less hides the bar.
void TfrPreview::ProgressChanged(double value) {
  value = std::min(value, 1.0);
  const int position = static_cast<int>(std::trunc(value * pgMain->maximum()));
  if (position != pgMain->value()) {
    pgMain->setValue(position);
    pgMain->setToolTip(QString("%1%").arg(static_cast<int>(std::trunc(value * 100))));
  }
  pgMain->setVisible(value > 0);
}

// E.g. volume 0.5 unmuted gives the loud picture and "Volume: 50%"; muted gives the muted picture
// and "Volume: Muted".
void TfrPreview::SetVolumeCaption() {
  const std::string format = PreviewText("s_PreviewMain", 8, "Volume: %s").toStdString();
  std::string value;
  if (MultimediaMute) {
    SetImage(actMultimediaVolume, 12);
    value = PreviewText("s_PreviewMain", 9, "Muted").toStdString();
  } else {
    SetImage(actMultimediaVolume, 11);
    value = std::to_string(static_cast<int>(std::lround(MultimediaVolume * 100))) + "%";
  }
  SetCaptionAndHint(actMultimediaVolume, QString::fromStdString(FormatLanguageText(format, {value})));
}

// ---- Requests ---------------------------------------------------------------------------------------------

void TfrPreview::PreviewFile(int fileIndex, bool isRecoveryList) {
  // Once StopPreviews has set stopped_, every later request is ignored.
  if (stopped_) return;
  Guard([&] { frPreview_main->PreviewFile(fileIndex, isRecoveryList); });
}

void TfrPreview::StopPreviews() {
  stopped_ = true;
  ClearPreview();
}

// The first-cluster action and bar and the full-screen button are hidden before the engine clears;
// later engine events show them again.
void TfrPreview::ClearPreview() {
  Guard([&] {
    actChangeFirstCluster->setVisible(false);
    tbChangeFirstCluster->setVisible(false);
    sbtnFullScreen->setVisible(false);
    frPreview_main->ClearPreview();
  });
}

// An exception from the engine reads as false here and in IsRecoveryListPreview.
bool TfrPreview::IsPreviewedImage() {
  try {
    return Engine().PreviewType() == TPreviewType::ptImage;
  } catch (...) {
    return false;
  }
}

bool TfrPreview::IsRecoveryListPreview() {
  try {
    return Engine().PreviewedFile().IsRecoveryList;
  } catch (...) {
    return false;
  }
}

void TfrPreview::BeforeFullScreen() { Guard([&] { Engine().BeforeFullScreen(); }); }
void TfrPreview::SetFocusToShowed() { Guard([&] { frPreview_main->SetFocusToShowed(); }); }

// After this, the close button and Escape leave through OnClose instead of triggering the main
// window's actPreview, and the header shows the file name when a preview ends.
void TfrPreview::SetFrameToFullScreen() {
  Guard([&] {
    IsFullScreen = true;
    Engine().IsFullScreen = true;
    sbtnFullScreen->setVisible(false);
  });
}

// On an exception the thumbnail counts as not made and not aborted by the preview.
bool TfrPreview::GetThumbnail(int fileIndex, bool& abortedByPreview) {
  try {
    return PaneGetThumbnail(link_, frPreview_main->Thumbnails(), fileIndex, abortedByPreview);
  } catch (...) {
    abortedByPreview = false;
    return false;
  }
}

void TfrPreview::AbortThumbnail() { Guard([&] { frPreview_main->Thumbnails().AbortThumbnail(); }); }

// An exception gives empty details.
TDetails TfrPreview::GetDetails(int fileIndex) {
  try {
    return frPreview_main->Thumbnails().GetDetails(fileIndex);
  } catch (...) {
    return {};
  }
}

// ---- Language -----------------------------------------------------------------------------------------------

void TfrPreview::ChangeLanguage() {
  Guard([&] {
    // The progress bar is shown while the caption changes and then set back to its earlier
    // visibility.
    const bool progress = pgMain->isVisibleTo(pnHeaderLeft);
    pgMain->setVisible(true);
    lblHeader->setText(PreviewText("Preview", 0, "Preview"));
    pgMain->setVisible(progress);
    // The close button's hint depends on whether this is the full-screen pane.
    sbtnClose->setToolTip(IsFullScreen ? PreviewText("Preview", 1, "Exit full screen")
                                       : PreviewText("Preview", 2, "Close preview"));
    sbtnFullScreen->setToolTip(PreviewText("Menu", 82, "Preview in full screen"));
    SetCaptionAndHint(actChangeFirstCluster, PreviewText("Preview", 3, "Change first cluster"));
    // These actions keep their current caption when the language has no text for their key. Keys
    // 4, 8 and 9 are set by OnMultimediaPaused and SetVolumeCaption, and 18 and 19 are the PDF
    // label hints below.
    const std::pair<QAction*, int> keyed[] = {
        {actRotate90Left, 0}, {actRotate180, 1},    {actRotate90Right, 2}, {actMultimediaPlay, 3},
        {actMultimediaStop, 5}, {actMultimediaRew, 6}, {actMultimediaFwd, 7}, {actPDFFirstPage, 10},
        {actPDFLastPage, 11}, {actPDFPrevPage, 12}, {actPDFNextPage, 13}, {actPDFZoomIn, 14},
        {actPDFZoomOut, 15},  {actPDFZoomWidth, 16}, {actPDFZoomPage, 17}};
    for (const auto& [action, key] : keyed) {
      const std::string text = LanguageText("s_PreviewMain", key);
      if (!text.empty()) SetCaptionAndHint(action, QString::fromStdString(text));
    }
    SetVolumeCaption();
    lblPDFPages->setToolTip(PreviewText("s_PreviewMain", 18, "Click to jump"));
    lblPDFZoom->setToolTip(PreviewText("s_PreviewMain", 19, "Click to change"));
    // The archive and mail captions always change, falling back to English; their tooltips keep
    // the text set when the actions were created.
    actArchiveLargeIcons->setText(PreviewText("Menu", 32, "Large icons"));
    actArchiveIcons->setText(PreviewText("Menu", 33, "Icons"));
    actArchiveList->setText(PreviewText("Menu", 34, "List"));
    actArchiveDetails->setText(PreviewText("Menu", 35, "Details"));
    actMailSaveAttach->setText(PreviewText("s_PreviewMain", 51, "Save attach to file"));
    actMailSaveAllAttach->setText(PreviewText("s_PreviewMain", 52, "Save all"));
  });
}

// ---- The pane's own controls ----------------------------------------------------------------------------

void TfrPreview::sbtnCloseClick() {
  Guard([&] {
    // In full screen the pane clears, runs the pending events and then calls OnClose for its
    // owner. Otherwise the main window's actPreview is triggered, when the host provides it.
    if (IsFullScreen) {
      ClearPreview();
      PumpEvents();
      if (OnClose) OnClose();
      return;
    }
    const TPreviewPaneHost& host = PreviewPaneHost();
    if (QAction* a = host.Action ? host.Action("actPreview") : nullptr) a->trigger();
  });
}

void TfrPreview::sbtnFullScreenClick() {
  Guard([&] {
    const TPreviewedFile& f = Engine().PreviewedFile();
    if (PreviewPaneHost().ShowPreviewFullScreen) PreviewPaneHost().ShowPreviewFullScreen(f.FileIndex, f.IsRecoveryList);
  });
}

// The edit takes the label's current width and shows the value selected, so typing replaces it.
void TfrPreview::OpenEdit(QLabel* label, QLineEdit* edit, int value) {
  edit->setGeometry(0, edit->y(), label->width(), edit->height());
  edit->setText(QString::number(value));
  edit->selectAll();
  label->hide();
  edit->show();
  edit->setFocus(Qt::OtherFocusReason);
  // Ctrl+A stays in the edit while it is open.
  const TPreviewPaneHost& host = PreviewPaneHost();
  if (QAction* a = host.Action ? host.Action("actSelectAll") : nullptr) a->setShortcut(QKeySequence());
  // A click anywhere but on the edit closes it.
  qApp->installEventFilter(this);
}

void TfrPreview::CloseEdit(QLabel* label, QLineEdit* edit) {
  // A second close returns here at once, so the FocusOut that follows Enter, Escape or a click
  // elsewhere does nothing more.
  if (edit->isHidden()) return;
  edit->hide();
  label->show();
  const TPreviewPaneHost& host = PreviewPaneHost();
  if (QAction* a = host.Action ? host.Action("actSelectAll") : nullptr) a->setShortcut(QKeySequence("Ctrl+A"));
  // Both edits share the application filter, so it comes off only when neither is open.
  if (edPDFPages->isHidden() && edPDFZoom->isHidden()) qApp->removeEventFilter(this);
}

void TfrPreview::lblPDFPagesMouseDown() {
  Guard([&] { OpenEdit(lblPDFPages, edPDFPages, Engine().PDFGetCurrentPage()); });
}

void TfrPreview::lblPDFZoomMouseDown() {
  // The edit starts with the zoom rounded to a whole percent; e.g. 133.4 shows 133.
  Guard([&] { OpenEdit(lblPDFZoom, edPDFZoom, static_cast<int>(std::lround(Engine().PDFGetCurrentZoom()))); });
}

void TfrPreview::edPDFPagesExit() { Guard([&] { CloseEdit(lblPDFPages, edPDFPages); }); }
void TfrPreview::edPDFZoomExit() { Guard([&] { CloseEdit(lblPDFZoom, edPDFZoom); }); }

// Enter applies a whole number as the page or the zoom and closes the edit, and Escape closes it
// without applying. Any other key returns untouched. Text that is not a number closes the edit
// with nothing applied.
void TfrPreview::EditKeyDown(QLineEdit* edit, int key) {
  const bool pages = edit == edPDFPages;
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    int value = 0;
    if (ParseInteger(edit->text(), value)) {
      if (pages) Engine().PDFGoPage(value);
      else Engine().PDFSetZoom(value);
    }
  } else if (key != Qt::Key_Escape) {
    return;
  }
  if (pages) edPDFPagesExit();
  else edPDFZoomExit();
}

// Stores the hint and applies the current show state again, so a new text reaches the tooltip only
// while the hint is shown.
void TfrPreview::SetLabelHint(QLabel* label, const QString& hint) {
  label->setProperty("hintText", hint);
  ShowLabelHint(label, label->property("showHint").toBool());
}

// The tooltip is the stored hint when shown, and empty otherwise.
void TfrPreview::ShowLabelHint(QLabel* label, bool show) {
  label->setProperty("showHint", show);
  label->setToolTip(show ? label->property("hintText").toString() : QString());
}

void TfrPreview::ArrangeRightPanels() {
  Guard([&] {
    // The left part of each bar sits at the left; its right-hand panel at the bar's right edge, pushed right
    // of the left part when the bar is too narrow (its label then shows its text as a hint).
    const int h = pnMenu->height();
    // Sizes w to its hint and centres it in the bar's height at x, returning the x just past it;
    // e.g. with h 28 and a hint 22 high, y is 3.
    auto place = [h](QWidget* w, int x) {
      w->adjustSize();
      const int width = w->sizeHint().width();
      w->setGeometry(x, (h - w->sizeHint().height()) / 2, width, w->sizeHint().height());
      return x + width;
    };
    // Puts right at the bar's right edge; e.g. in a bar 400 wide with right 150 wide and a left
    // part ending at 120, it goes to x 250. In a bar 200 wide, 200 - 150 = 50 is below 120, so it
    // goes to 120 and true is returned.
    auto arrange = [h](QWidget* bar, int leftEnd, QWidget* right) {
      if (auto* l = right->layout()) l->activate();
      const int width = right->sizeHint().width();
      int left = bar->width() - width;
      const bool pushed = left < leftEnd;
      if (pushed) left = leftEnd;
      right->setGeometry(left, 0, width, h);
      return pushed;
    };
    const int multimediaEnd = place(tbMultimedia, 0);
    arrange(pnMultimedia, multimediaEnd, pnMultimediaRight);
    // The time label's hint always repeats its text.
    lblMultimediaInfo->setToolTip(lblMultimediaInfo->text());

    int x = place(tbPDF1, 0);
    // The page box has a fixed width, so it is only moved.
    pnPDFPages->move(x, 0);
    x += pnPDFPages->width();
    x = place(tbPDF2, x);
    arrange(pnPDF, x, pnPDFRight);

    const int archiveEnd = place(tbArchive, 0);
    // Only the archive label turns its hint on and off with the push.
    ShowLabelHint(lblArchiveInfo, arrange(pnArchive, archiveEnd, pnArchiveInfo));
  });
}

// ---- Messages -----------------------------------------------------------------------------------------------

void TfrPreview::AppMessage(QObject* receiver, QEvent* event, bool& handled) {
  (void)receiver;
  try {
    if (event == nullptr) return;
    // In full screen with OnClose set, Escape closes the window the same way as the close button
    // and is reported as handled.
    if (event->type() == QEvent::KeyPress && IsFullScreen && OnClose &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      ClearPreview();
      PumpEvents();
      OnClose();
      handled = true;
      return;
    }
    // A left or right press outside an open edit closes it. Presses are never reported handled, so
    // they still reach their target.
    if (event->type() == QEvent::MouseButtonPress) {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton || mouse->button() == Qt::RightButton) {
        const QPoint at = mouse->globalPosition().toPoint();
        auto over = [&](QLineEdit* edit) { return QRect(edit->mapToGlobal(QPoint(0, 0)), edit->size()).contains(at); };
        if (edPDFPages->isVisible() && !over(edPDFPages)) edPDFPagesExit();
        if (edPDFZoom->isVisible() && !over(edPDFZoom)) edPDFZoomExit();
      }
      return;
    }
    // Key presses and releases go to the engine frame; other events are left alone.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
      if (frPreview_main->AppMessage(*static_cast<QKeyEvent*>(event))) handled = true;
    }
  } catch (...) {
  }
}

bool TfrPreview::eventFilter(QObject* watched, QEvent* event) {
  try {
    const QEvent::Type type = event->type();
    // Left presses on the two PDF labels open their edits and are consumed.
    if (type == QEvent::MouseButtonPress && watched->isWidgetType()) {
      if (watched == lblPDFPages && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        lblPDFPagesMouseDown();
        return true;
      }
      if (watched == lblPDFZoom && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        lblPDFZoomMouseDown();
        return true;
      }
      // The application-wide filter, installed while an edit is open: a click elsewhere closes it. Each
      // click reaches the filter once per receiver; the edit is hidden after the first.
      if (!edPDFPages->isHidden() || !edPDFZoom->isHidden()) {
        bool handled = false;
        AppMessage(watched, event, handled);
      }
      return false;
    }
    if (type == QEvent::MouseButtonRelease && watched == tbtnArchiveView) {
      // A click on the button cycles the style; its arrow opens the menu.
      const auto* mouse = static_cast<QMouseEvent*>(event);
      // Only a left release inside the button and left of its last 12 pixels cycles the style,
      // since those pixels are the arrow. The release is not consumed.
      if (mouse->button() == Qt::LeftButton && tbtnArchiveView->rect().contains(mouse->position().toPoint()) &&
          mouse->position().x() < tbtnArchiveView->width() - 12)
        Guard([&] { Engine().ArchiveSetNextViewStyle(); });
      return false;
    }
    if (type == QEvent::KeyPress && (watched == edPDFPages || watched == edPDFZoom)) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      // Enter and Escape are consumed so the edit does not act on them as well; other keys go on
      // to the edit.
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
        Guard([&] { EditKeyDown(static_cast<QLineEdit*>(watched), key); });
        return true;
      }
      return false;
    }
    // Losing focus closes an edit, and a resize of one of the three panels places its right-hand
    // part again.
    if (type == QEvent::FocusOut && watched == edPDFPages) edPDFPagesExit();
    else if (type == QEvent::FocusOut && watched == edPDFZoom) edPDFZoomExit();
    else if (type == QEvent::Resize && (watched == pnMultimedia || watched == pnPDF || watched == pnArchive))
      ArrangeRightPanels();
  } catch (...) {
  }
  // Every event not consumed above goes on to QWidget's filter.
  return QWidget::eventFilter(watched, event);
}
