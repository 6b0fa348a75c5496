/*
 * Builds and runs the bottom status frame: a 1-pixel top line over a 54-pixel strip that holds the
 * icon area, seven grid columns of two rows each and, on the right, the analysis and thumbnail
 * panels. The grid is filled in order through AddInfo, whose returned number can later be passed
 * to ReplaceInfo; ClearInfoRows resets that count. Each change to a panel's visibility or width is
 * followed by CheckPanelsVisible, which lays the columns out rightwards from the icon area and
 * hides those that would run into the right-hand panels. StartAnalyse, TimePause, TimeContinue and
 * StopAnalyse share the start and pause times that ElapsedMs and the estimate timer read.
 */
#include "ui/main/frames/status_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "engine/core/analysis.h"
#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/ui/controls.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/progress.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/frames/time_remaining.h"

namespace {
const QColor kCaptionColour(90, 103, 121);
const QColor kValueColour(30, 57, 91);
// Widest a grid label may be, in pixels. Longer texts are shortened to fit and keep their full
// text in the tooltip.
constexpr int kLabelWidth = 250;

QString Q(const std::string& s) { return QString::fromStdString(s); }

void SetColour(QLabel* label, const QColor& colour) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, colour);
  label->setPalette(p);
}

// Truncates rather than rounds, so 0.999 gives "99%".
QString Percent(double position) { return QString("%1%").arg(static_cast<int>(position * 100)); }
}  // namespace

// Stops at the first column that does not fit, so a narrow column after a wide one is hidden too.
// Edges {300, 500, 720} with 600 available give 2, and an empty list gives 0.
int FittingStatusColumns(const std::vector<int>& rightEdges, int available) {
  int n = 0;
  for (int edge : rightEdges) {
    if (edge > available) break;
    ++n;
  }
  return n;
}

TfrStatusBar::TfrStatusBar(QWidget* parent) : QWidget(parent) {
  setObjectName("frStatusBar");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  shTop = new QWidget(this);
  shTop->setFixedHeight(1);
  shTop->setAutoFillBackground(true);
  QPalette line = shTop->palette();
  line.setColor(QPalette::Window, QColor(217, 217, 217));
  shTop->setPalette(line);
  col->addWidget(shTop);
  pnMain = new QWidget(this);
  pnMain->setObjectName("pnMain");
  pnMain->setFixedHeight(54);
  col->addWidget(pnMain);

  pnImage = new QWidget(pnMain);
  imgIcon = new QLabel(pnImage);
  imgIcon->setScaledContents(true);
  imgIcon->setGeometry(0, 3, 48, 48);
  // The search indicator shares the icon's place but is 12 pixels wider. StartAnalyse swaps it in
  // and ChangeIcon swaps it back.
  frmSearchImage = new TfrmSearchImage(pnImage);
  frmSearchImage->setGeometry(0, 3, 60, 48);
  frmSearchImage->hide();

  pnStatus = new QWidget(pnMain);
  pnStatus->setObjectName("pnStatus");
  auto* status = new QVBoxLayout(pnStatus);
  status->setContentsMargins(8, 4, 8, 4);
  status->setSpacing(4);
  pnTimeRemaining = new QWidget(pnStatus);
  auto* tr = new QHBoxLayout(pnTimeRemaining);
  tr->setContentsMargins(0, 0, 0, 0);
  tr->setSpacing(4);
  tr->addStretch(1);
  lblTimeRemainingCaption = new QLabel("Time remaining:", pnTimeRemaining);
  lblTimeRemainingValue = new QLabel("0:00:00", pnTimeRemaining);
  tr->addWidget(lblTimeRemainingCaption);
  tr->addWidget(lblTimeRemainingValue);
  status->addWidget(pnTimeRemaining);
  pnProgress = new QWidget(pnStatus);
  auto* pr = new QHBoxLayout(pnProgress);
  pr->setContentsMargins(0, 0, 0, 0);
  lblProgress = new QLabel("Analyse:", pnProgress);
  lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  pbProgress = new QProgressBar(pnProgress);
  pbProgress->setRange(0, 100);
  pbProgress->setFixedWidth(120);
  pbProgress->setTextVisible(false);
  pbProgress->setToolTip("0%");
  tbtnStopAnalyse = new QToolButton(pnProgress);
  tbtnStopAnalyse->setAutoRaise(true);
  tbtnStopAnalyse->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
  pr->addWidget(lblProgress);
  pr->addWidget(pbProgress);
  pr->addWidget(tbtnStopAnalyse);
  status->addWidget(pnProgress);
  // The right-hand panels start hidden, and CheckPanelsVisible reserves room only for the visible
  // ones.
  pnStatus->hide();

  pnThumbnails = new QWidget(pnMain);
  pnThumbnails->setObjectName("pnThumbnails");
  auto* th = new QHBoxLayout(pnThumbnails);
  th->setContentsMargins(8, 0, 8, 0);
  lblThumbnails = new QLabel("Thumbnails:", pnThumbnails);
  pbThumbnails = new QProgressBar(pnThumbnails);
  pbThumbnails->setRange(0, 100);
  pbThumbnails->setFixedWidth(120);
  pbThumbnails->setTextVisible(false);
  pbThumbnails->setToolTip("0%");
  sbtnThumbnailsAbort = new QToolButton(pnThumbnails);
  sbtnThumbnailsAbort->setAutoRaise(true);
  sbtnThumbnailsAbort->setToolTip("Abort thumbnails creating");
  sbtnThumbnailsAbort->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  th->addWidget(lblThumbnails);
  th->addWidget(pbThumbnails);
  th->addWidget(sbtnThumbnailsAbort);
  pnThumbnails->hide();

  tmrTimeRemaining = new QTimer(this);
  tmrTimeRemaining->setInterval(1000);
  connect(tmrTimeRemaining, &QTimer::timeout, this, [this] { RefreshTimeRemaining(); });
  connect(tbtnStopAnalyse, &QToolButton::clicked, this, [this] {
    if (OnStopAnalyse) OnStopAnalyse();
  });
  connect(sbtnThumbnailsAbort, &QToolButton::clicked, this, [this] {
    if (OnThumbnailsAbort) OnThumbnailsAbort(sbtnThumbnailsAbort);
  });

  // The grid must exist before ApplyColors, which reaches its labels through GetInfoRow and would
  // otherwise get nullptr labels.
  CreateStatusItems();
  ApplyColors();
  pnImage->setGeometry(6, 0, 56, 54);
  // With -1 no picture is loaded and no layout pass runs; the call only shows the icon label in
  // front of the hidden search indicator.
  ChangeIcon(-1);
  // 1 pixel for the top line plus 54 for pnMain.
  setMinimumHeight(55);
}

TfrStatusBar::~TfrStatusBar() { FreeStatusItems(); }

void TfrStatusBar::CreateStatusItems() {
  // Each column holds an upper row at y 6 and a lower row at y 28, both 16 pixels high. Their
  // width of 10 is only a placeholder until CheckPanelsVisible sizes them.
  FStatusItems.resize(kStatusColumns);
  for (int c = 0; c < kStatusColumns; ++c) {
    TStatusItem& item = FStatusItems[static_cast<size_t>(c)];
    item.Panel = new QWidget(pnMain);
    item.Panel->setObjectName(QString("pnStatusColumn%1").arg(c));
    for (int r = 0; r < 2; ++r) {
      TRow& row = item.Subitems[static_cast<size_t>(r)];
      row.Panel = new QWidget(item.Panel);
      auto* h = new QHBoxLayout(row.Panel);
      h->setContentsMargins(0, 0, 0, 0);
      h->setSpacing(0);
      row.Caption = new QLabel(row.Panel);
      row.Value = new QLabel(row.Panel);
      row.Value->setContentsMargins(4, 0, 0, 0);
      row.UsageBar = new QLabel(row.Panel);
      // The 105 x 13 bar that FillRow draws, plus the 4-pixel left margin and the 1 + 2 pixels of
      // vertical margin.
      row.UsageBar->setFixedSize(105 + 4, 13 + 3);
      row.UsageBar->setContentsMargins(4, 1, 0, 2);
      row.UsageBar->hide();
      h->addWidget(row.Caption);
      h->addWidget(row.Value);
      h->addWidget(row.UsageBar);
      h->addStretch(1);
      row.Panel->setGeometry(0, r == 0 ? 6 : 28, 10, 16);
    }
  }
}

void TfrStatusBar::FreeStatusItems() {
  // Deleting a column panel also deletes its row panels and labels, which are its children.
  for (auto it = FStatusItems.rbegin(); it != FStatusItems.rend(); ++it) delete it->Panel;
  FStatusItems.clear();
}

void TfrStatusBar::ApplyColors() {
  // Row 0 keeps the default colour. Rows 0 and 1 show caption and value in one label (see
  // FillRow), so value colouring starts at row 2.
  for (int n = 1; n < kStatusRows; ++n) SetColour(GetInfoRow(n).Caption, kCaptionColour);
  for (int n = 2; n < kStatusRows; ++n) SetColour(GetInfoRow(n).Value, kValueColour);
  SetColour(lblThumbnails, kCaptionColour);
  SetColour(lblTimeRemainingCaption, kCaptionColour);
  SetColour(lblProgress, kCaptionColour);
  SetColour(lblTimeRemainingValue, kValueColour);
}

TfrStatusBar::TRow TfrStatusBar::GetInfoRow(int n) const {
  // Numbers outside 0..13, or any number before CreateStatusItems has run, give a row of nullptr
  // members; FillRow and ClearInfoRows detect this through Panel.
  if (n < 0 || n >= kStatusRows || static_cast<size_t>(n / 2) >= FStatusItems.size()) return {};
  return FStatusItems[static_cast<size_t>(n / 2)].Subitems[static_cast<size_t>(n % 2)];
}

void TfrStatusBar::SetLabelText(QLabel* label, const QString& text) {
  if (!label) return;
  QString shown = text;
  // The tooltip carries the full text only when the text was shortened. Otherwise it is cleared,
  // so an older tooltip does not linger.
  const bool shortened = FitTextToWidth(shown, kLabelWidth, label->fontMetrics(), true);
  label->setToolTip(shortened ? text : QString());
  label->setText(shown);
  label->adjustSize();
}

void TfrStatusBar::FillRow(int n, const QString& caption, const QString& value, int64_t size, int64_t freeSize) {
  const TRow row = GetInfoRow(n);
  if (!row.Panel) return;
  if (n < 2) {
    // The first column's two rows join caption and value in one label. trimmed() drops the joining
    // space when the value is empty, so "Found" with "" stays "Found".
    SetLabelText(row.Caption, QString("%1 %2").arg(caption, value).trimmed());
  } else {
    SetLabelText(row.Caption, caption);
    SetLabelText(row.Value, value);
    // A positive size replaces the value with a usage bar of size and free space. The value label
    // is visible exactly when the bar is hidden.
    if (size > 0) {
      ShowUsageBar(row.UsageBar, 105, size, freeSize);
      row.UsageBar->show();
    } else {
      row.UsageBar->hide();
    }
    row.Value->setVisible(row.UsageBar->isHidden());
  }
  // Fits the row panel to its labels' new texts.
  row.Panel->adjustSize();
}

int TfrStatusBar::AddInfo(const QString& caption, const QString& value, int64_t size, int64_t freeSize) {
  // The count grows even for numbers beyond the 14 grid rows. There FillRow finds no controls and
  // writes nothing, but the caller still gets a number.
  const int n = FItemsCount++;
  try {
    FillRow(n, caption, value, size, freeSize);
  } catch (...) {
  }
  return n;
}

void TfrStatusBar::ReplaceInfo(int number, const QString& caption, const QString& value, int64_t size,
                               int64_t freeSize) {
  // Accepts only numbers that AddInfo has handed out since the last ClearInfoRows.
  if (number < 0 || number > FItemsCount - 1) return;
  try {
    FillRow(number, caption, value, size, freeSize);
  } catch (...) {
  }
}

void TfrStatusBar::ClearInfoRows() {
  for (int n = 0; n < kStatusRows; ++n) {
    const TRow row = GetInfoRow(n);
    if (!row.Panel) continue;
    row.Caption->clear();
    row.Caption->setToolTip({});
    row.Value->clear();
    row.Value->setToolTip({});
    row.UsageBar->hide();
  }
  // Resetting FPhotoResolutionPos lets ShowPhotoResolution add its row again after the grid is
  // cleared.
  FItemsCount = 0;
  FPhotoResolutionPos = -1;
}

void TfrStatusBar::CheckPanelsVisible() {
  try {
    // Columns line up from the icon area to the right in array order.
    const int available = pnMain->width() - (pnStatus->isVisible() ? pnStatus->sizeHint().width() : 0) -
                          (pnThumbnails->isVisible() ? pnThumbnails->sizeHint().width() : 0);
    // Example: an icon area at x 6 that is 56 wide puts the first column at 6 + 56 + 32 = 94, and
    // each later column 48 pixels after the previous one ends.
    int left = pnImage->x() + pnImage->width();
    std::vector<int> edges;
    std::vector<int> lefts;
    for (size_t c = 0; c < FStatusItems.size(); ++c) {
      QWidget* panel = FStatusItems[c].Panel;
      int width = 0;
      // A column is as wide as the wider of its two rows.
      for (const TRow& row : FStatusItems[c].Subitems) width = std::max(width, row.Panel->sizeHint().width());
      left += c == 0 ? 32 : 48;
      lefts.push_back(left);
      // Every column is placed, even one about to be hidden, so that all right edges are known to
      // FittingStatusColumns.
      panel->setGeometry(left, 0, width, 54);
      for (const TRow& row : FStatusItems[c].Subitems) row.Panel->resize(width, 16);
      left += width;
      edges.push_back(left);
    }
    // The edges are compared with the width left after the visible right-hand panels, so a column
    // that would overlap them is hidden along with all columns after it.
    const int fitting = FittingStatusColumns(edges, available);
    for (size_t c = 0; c < FStatusItems.size(); ++c) FStatusItems[c].Panel->setVisible(static_cast<int>(c) < fitting);
    // The right-hand panels keep to the right edge.
    int right = pnMain->width();
    // pnStatus takes the right edge. pnThumbnails sits to its left when both are shown, vertically
    // centred in the 54-pixel strip.
    if (pnStatus->isVisible()) {
      const QSize s = pnStatus->sizeHint();
      right -= s.width();
      pnStatus->setGeometry(right, 0, s.width(), 54);
    }
    if (pnThumbnails->isVisible()) {
      const QSize s = pnThumbnails->sizeHint();
      right -= s.width();
      pnThumbnails->setGeometry(right, (54 - s.height()) / 2, s.width(), s.height());
    }
  } catch (...) {
  }
}

void TfrStatusBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Any size change can change which grid columns fit.
  CheckPanelsVisible();
}

void TfrStatusBar::ChangeIcon(int iconIndex) {
  try {
    // Stops the search indicator's animation before hiding it, whatever the index.
    frmSearchImage->SetMoving(false);
    frmSearchImage->hide();
    imgIcon->setScaledContents(true);
    imgIcon->show();
    if (iconIndex >= 0) {
      // The icon area shrinks back from the wider search indicator to the 48-pixel icon, and the
      // columns are laid out again before the picture is set.
      pnImage->resize(imgIcon->x() + 48, pnImage->height());
      CheckPanelsVisible();
      imgIcon->setPixmap(QPixmap::fromImage(ImageListIconToPicture(frGeneral().ilFiles48, iconIndex)));
    }
  } catch (...) {
  }
}

void TfrStatusBar::ShowPhotoResolution(int width, int height) {
  // Only one resolution row is added per grid fill; ClearInfoRows resets the position.
  if (FPhotoResolutionPos >= 0) return;
  // The entry may carry a place holder for the value; the value has a column of its own.
  const QString caption = Q(FormatLanguageText(lang::StatusBar[35], {})).trimmed();
  // Width 1920 and height 1080 give the value "1920 x 1080", which takes the value column.
  FPhotoResolutionPos = AddInfo(caption, QString("%1 x %2").arg(width).arg(height), 0, 0);
  CheckPanelsVisible();
}

void TfrStatusBar::ImageReceived(const QImage& image) {
  try {
    // Pictures that arrive while any of these three flags is set are ignored, and the grid stays
    // as it is.
    if (CanAnalyse || CanSaveFiles || CanSearchData) return;
    // An image with a zero width or height falls back to the icon at FPhotoIndex instead of adding
    // a resolution row.
    if (image.width() != 0 && image.height() != 0)
      ShowPhotoResolution(image.width(), image.height());
    else
      ChangeIcon(FPhotoIndex);
  } catch (...) {
  }
}

void TfrStatusBar::SetAnalyseProgress(double newPosition) {
  try {
    const double p = ClampProgress(newPosition);
    // The position is stored before the CanSaveFiles return, so RefreshTimeRemaining keeps
    // estimating from it even when the bar is not updated.
    FAnalysePosition = p;
    // With the 0..100 range, a position of 0.374 gives a bar value of 37.
    const int bar = static_cast<int>(p * pbProgress->maximum());
    if (CanSaveFiles) return;
    // Repeated values skip the repaint, except the first report after StartAnalyse, which always
    // sets the bar, the tooltip and the taskbar.
    if (!FAnalyseFirstProgress && pbProgress->value() == bar) return;
    FAnalyseFirstProgress = false;
    pbProgress->setValue(bar);
    pbProgress->setToolTip(Percent(p));
    SetTaskbarProgressValue(bar);
  } catch (...) {
  }
}

qint64 TfrStatusBar::ElapsedMs() const {
  const QDateTime now = FPaused ? FAnalysePausedTime : Now();
  // While paused, the clock stops at the pause moment. llabs keeps the result positive if the
  // clock reads earlier than the start.
  return std::llabs(FAnalyseStartTime.msecsTo(now));
}

void TfrStatusBar::RefreshTimeRemaining() {
  try {
    const int64_t remaining = RemainingSeconds(static_cast<double>(ElapsedMs()), FAnalysePosition);
    // A negative estimate changes nothing. The caption set by StartAnalyse stays, and the value
    // stays hidden until a first estimate arrives.
    if (remaining < 0) return;
    lblTimeRemainingCaption->setText(Q(lang::StatusBar[38]));
    lblTimeRemainingValue->setText(Q(SecondsToTimeStr(remaining)));
    lblTimeRemainingValue->show();
    // The next tick's interval follows the estimate, and TimeContinue restarts the timer with this
    // stored interval.
    FTimerInterval = EstimateIntervalMs(remaining);
    tmrTimeRemaining->setInterval(FTimerInterval);
  } catch (...) {
  }
}

void TfrStatusBar::StartAnalyse(int iconIndex) {
  try {
    // The modal progress window shows the progress itself.
    if (IsProgressShowing()) return;
    FAnalysing = true;
    FPaused = false;
    FAnalyseFirstProgress = true;
    lblTimeRemainingValue->hide();
    lblTimeRemainingCaption->setText(Q(lang::StatusBar[39]));
    pnStatus->show();
    CheckPanelsVisible();
    // Each run starts with a one-second tick, whatever interval the previous run ended with.
    FTimerInterval = 1000;
    tmrTimeRemaining->setInterval(FTimerInterval);
    tmrTimeRemaining->start();
    SetTaskbarProgressState(2);
    FAnalyseStartTime = Now();
    imgIcon->clear();
    imgIcon->hide();
    // The icon area widens to the search indicator's right edge. This moves the grid columns, so a
    // second layout pass follows.
    pnImage->resize(frmSearchImage->x() + frmSearchImage->width(), pnImage->height());
    CheckPanelsVisible();
    frmSearchImage->SetIconIndex(iconIndex);
    frmSearchImage->show();
    frmSearchImage->update();
    frmSearchImage->SetMoving(true);
  } catch (...) {
  }
}

void TfrStatusBar::StopAnalyse() {
  try {
    FAnalysing = false;
    FPaused = false;
    tmrTimeRemaining->stop();
    // Resets the stored position to 0, and also the bar unless CanSaveFiles is set.
    SetAnalyseProgress(0);
    pnStatus->hide();
    CheckPanelsVisible();
    SetTaskbarProgressState(0);
  } catch (...) {
  }
}

void TfrStatusBar::TimePause() {
  // Calls outside an analysis are ignored, here and in TimeContinue.
  if (!FAnalysing) return;
  FAnalysePausedTime = Now();
  FPaused = true;
  tmrTimeRemaining->stop();
}

void TfrStatusBar::TimeContinue() {
  if (!FAnalysing) return;
  // Moves the start forward by the length of the pause so that ElapsedMs leaves it out. Started at
  // 0 s, paused at 60 s and continued at 180 s gives a start of 120 s, so the elapsed time at 180
  // s is 60 s. Without a prior pause, only the timer restarts.
  if (FPaused) FAnalyseStartTime = FAnalyseStartTime.addMSecs(FAnalysePausedTime.msecsTo(Now()));
  FPaused = false;
  tmrTimeRemaining->setInterval(FTimerInterval);
  tmrTimeRemaining->start();
}

void TfrStatusBar::ThumbnailStart() {
  pnThumbnails->show();
  CheckPanelsVisible();
}

void TfrStatusBar::ThumbnailStop() {
  pnThumbnails->hide();
  CheckPanelsVisible();
}

void TfrStatusBar::ThumbnailProgress(double newPosition) {
  // Only the upper end is capped; 0.5 gives 50.
  if (newPosition > 1) newPosition = 1;
  const int p = static_cast<int>(newPosition * 100);
  // An unchanged percentage skips both the repaint and the tooltip update.
  if (p == pbThumbnails->value()) return;
  pbThumbnails->setValue(p);
  pbThumbnails->setToolTip(QString("%1%").arg(p));
}

void TfrStatusBar::ChangeLanguage() {
  // Only these three fixed captions are retranslated. Grid texts change with the next AddInfo or
  // ReplaceInfo calls.
  lblProgress->setText(Q(lang::StatusBar[0]));
  lblTimeRemainingCaption->setText(Q(lang::StatusBar[38]));
  lblThumbnails->setText(Q(lang::StatusBar[40]));
}
