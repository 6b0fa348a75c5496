/*
 * Runs the hex viewer window's search on the GUI thread inside a small frameless modal dialog that
 * shows how far the search has got. ShowHexViewerSearchProgress allows one open dialog at a time,
 * keeps it in gProgress and blocks in exec. The dialog's show starts a 1 ms single-shot timer, so
 * RunCode runs the search from inside that event loop once the dialog is on screen, then Finish
 * closes it. After each chunk the search's progress callback stores the sector numbers, pumps
 * events and returns CanSearchData, so a Cancel from the button, Esc, Enter or a close request
 * stops the search at the next chunk. FFinishing makes Finish run only once and lets the final
 * close through.
 */
#include "ui/hexviewer/hex_search_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "engine/core/analysis.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/progress.h"
#include "ui/hexviewer/binhex.h"
#include "ui/hexviewer/hex_search.h"
#include "ui/hexviewer/hex_viewer.h"

namespace {

// The open dialog or null. QPointer turns null by itself when the dialog is destroyed, and
// ShowHexViewerSearchProgress opens no second dialog while this is set.
QPointer<TfHexViewerSearchProgress> gProgress;

const QColor kBack(245, 246, 247);
const QColor kBorder(217, 217, 217);
constexpr int kSeparatorY = 84;

std::string Number(int64_t n) { return FloatToStrTrimmed(static_cast<double>(n), 100, 0, true); }

}  // namespace

TfHexViewerSearchProgress::TfHexViewerSearchProgress(QWidget* parent, int searchImage)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), FSearchImage(searchImage) {
  setObjectName("fHexViewerSearchProgress");
  setModal(true);
  // The fixed size matches the hard-placed child geometries below, including the separator at y 84
  // and the button at y 96.
  setFixedSize(300, 130);
  QFont face = font();
  SetDefaultUIFont(face);
  setFont(face);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, kBack);
  setPalette(colours);
  setAutoFillBackground(true);

  frmSearchImage = new TfrmSearchImage(this);
  frmSearchImage->setObjectName("frmSearchImage");
  frmSearchImage->move(14, 8);
  frmSearchImage->SetSpeed(0.9);

  lblHeader = new QLabel(this);
  lblHeader->setObjectName("lblHeader");
  lblHeader->setGeometry(84, 14, 202, 18);
  QFont bold = lblHeader->font();
  bold.setBold(true);
  lblHeader->setFont(bold);

  lblInfo = new QLabel(this);
  lblInfo->setObjectName("lblInfo");
  lblInfo->setGeometry(84, 36, 202, 40);
  lblInfo->setWordWrap(true);
  lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette grey = lblInfo->palette();
  grey.setColor(QPalette::WindowText, QColor(128, 128, 128));
  lblInfo->setPalette(grey);
  // Hidden until UpdateInfo first runs, which is 300 ms after the first progress report, so a
  // quick search never shows the line.
  lblInfo->hide();

  btnCancel = new QPushButton(this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(211, 96, 75, 25);
  btnCancel->setDefault(true);
  btnCancel->setAutoDefault(true);
  // Goes through Cancel rather than closing directly, so CanSearchData is cleared before the
  // dialog ends.
  connect(btnCancel, &QPushButton::clicked, this, [this] { Cancel(); });

  tmrRunCode = new QTimer(this);
  // As a 1 ms single shot, the timer lets showEvent return first, so the search starts from exec's
  // running loop with the window already drawn.
  tmrRunCode->setInterval(1);
  tmrRunCode->setSingleShot(true);
  connect(tmrRunCode, &QTimer::timeout, this, [this] { RunCode(); });
  tmrProgress = new QTimer(this);
  // This timer repeats, so the label is refreshed at most every 300 ms however often chunks
  // report.
  tmrProgress->setInterval(300);
  connect(tmrProgress, &QTimer::timeout, this, [this] { UpdateInfo(); });

  lblHeader->setText(QString::fromStdString(lang::s_HexViewer[61]));
  btnCancel->setText(QString::fromStdString(lang::e_Controls[1]));
}

TfHexViewerSearchProgress::~TfHexViewerSearchProgress() = default;

void TfHexViewerSearchProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  lblInfo->hide();
  frmSearchImage->SetIconIndex(FSearchImage);
  // Started on show rather than in the constructor, so nothing is searched before the dialog
  // appears.
  tmrRunCode->start();
}

void TfHexViewerSearchProgress::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.setPen(kBorder);
  p.setBrush(Qt::NoBrush);
  // The -1 adjustment keeps the right and bottom border lines inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.drawLine(1, kSeparatorY, width() - 2, kSeparatorY);
}

void TfHexViewerSearchProgress::keyPressEvent(QKeyEvent* event) {
  // Esc and Enter both press Cancel.
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      btnCancel->click();
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

// A reject, such as Esc reaching QDialog, also clears the search flag through Cancel.
void TfHexViewerSearchProgress::reject() { Cancel(); }

void TfHexViewerSearchProgress::closeEvent(QCloseEvent* event) {
  // Once finishing, the close goes through. Before that it becomes a Cancel, so the search stops
  // before the window goes away.
  if (FFinishing) {
    QDialog::closeEvent(event);
    return;
  }
  event->ignore();
  Cancel();
}

void TfHexViewerSearchProgress::RunCode() {
  tmrRunCode->stop();
  frmSearchImage->SetMoving(true);
  // This call blocks until the search ends. Cancel may run meanwhile from the pumped events and
  // call Finish, in which case the Finish below returns at once.
  try {
    RunHexViewerSearch();
  } catch (...) {
    // A failing search ends like one without a hit.
  }
  Finish();
}

void TfHexViewerSearchProgress::ChangeProgress(int64_t sectorNumber, int64_t sectorsCount) {
  FSectorNumber = sectorNumber;
  FSectorsCount = sectorsCount;
  // Only the first report starts the timer. Later reports just overwrite the numbers the next tick
  // shows.
  if (!tmrProgress->isActive()) tmrProgress->start();
}

void TfHexViewerSearchProgress::UpdateInfo() {
  const QString text = QString::fromStdString(
      FormatLanguageText(lang::s_HexViewer[60], {Number(FSectorNumber), Number(FSectorsCount)}));
  // Skipped when the text is unchanged, to avoid a needless relayout of the word-wrapped label.
  if (lblInfo->text() != text) lblInfo->setText(text);
  lblInfo->show();
}

void TfHexViewerSearchProgress::Cancel() {
  if (FFinishing) return;
  CanSearchData = false;
  // Lets pending events run before the dialog ends, while the search sees the cleared flag at its
  // next progress call and returns Cancelled.
  QCoreApplication::processEvents();
  Finish();
}

void TfHexViewerSearchProgress::Finish() {
  if (FFinishing) return;
  // Set first, so a Cancel or close arriving while this runs returns at once.
  FFinishing = true;
  tmrRunCode->stop();
  tmrProgress->stop();
  frmSearchImage->SetMoving(false);
  // Always Accepted: ShowHexViewerSearchProgress ignores exec's result, and the outcome is read
  // from the window's found flag and CanSearchData.
  done(QDialog::Accepted);
}

void ShowHexViewerSearchProgress(QWidget* form, int searchImage) {
  if (gProgress) return;
  // qobject_cast fails for a plain QCoreApplication, so without a GUI application no dialog opens
  // and no search runs.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  if (form == nullptr) form = MainWindow();
  auto* window = new TfHexViewerSearchProgress(form, searchImage);
  gProgress = window;
  if (form != nullptr) window->move(CentredOver(form->frameGeometry(), window->size()));
  // Blocks until Finish, and the search runs inside this loop through tmrRunCode.
  window->exec();
  gProgress = nullptr;
  delete window;
}

void ChangeHexViewerSearchProgress(int64_t sectorNumber, int64_t sectorsCount) {
  if (gProgress) gProgress->ChangeProgress(sectorNumber, sectorsCount);
}

TfHexViewerSearchProgress* HexViewerSearchProgress() { return gProgress; }

void RunHexViewerSearch() {
  if (TfHexViewer* window = HexViewerWindow()) HexViewerSearchData(*window);
}

void HexViewerSearchData(TfHexViewer& window) {
  const THexViewerSearchOptions& options = window.SearchOptions();
  const THexViewerSource& source = window.Source();
  TATBinHex* control = window.HexViewer;
  // An empty text, no sectors, no control or no content leaves the found flag as the caller set
  // it, so the call counts as not found.
  if (options.Text.empty() || window.SectorsCount() <= 0 || control == nullptr || !HexViewerHasContent(source))
    return;
  hexsearch::TObject object;
  object.Size = control->FileSize();
  object.BytesPerSector = source.Drive->BytesPerSector;
  object.SectorsCount = window.SectorsCount();
  object.Read = [&source](int64_t offset, uint8_t* buffer, uint32_t count) {
    uint32_t read = 0;
    // A failed read fills the whole buffer with zeros, as TObject's Read requires, and the byte
    // count from HexViewerReadBuffer is not used.
    if (!HexViewerReadBuffer(source, offset, buffer, count, read)) std::fill(buffer, buffer + count, 0);
  };
  hexsearch::TCaret caret;
  caret.SelStart = control->SelStart();
  caret.SelLength = control->SelLength();
  int64_t sector = 0;
  // Falls back to sector 0 when the control cannot report its current sector.
  caret.CurrentSector = control->GetCurrentSector(0, sector) ? sector : 0;
  const hexsearch::TResult result =
      hexsearch::Search(options, control->SearchCharset(), object, caret, [](int64_t number, int64_t count) {
        // Called after each chunk without a hit. Processing events here is what lets the Cancel
        // button work during the search, and a false return ends it as Cancelled.
        ChangeHexViewerSearchProgress(number, count);
        QCoreApplication::processEvents();
        return CanSearchData;
      });
  // NotFound and Cancelled leave the selection untouched. actFindNextExecute tells them apart by
  // CanSearchData.
  if (result.Status != hexsearch::TResult::Found) return;
  window.SetFound(true);
  control->SetSelection(result.Start, result.Length, true, true, true);
}

namespace {

// Runs during static initialisation and installs the dialog as TfHexViewer's search runner, which
// actFindNextExecute calls.
const bool kRegistered = [] {
  TfHexViewer::SearchRunner() = [](TfHexViewer& window) { ShowHexViewerSearchProgress(&window, window.SearchImage()); };
  return true;
}();

}  // namespace
