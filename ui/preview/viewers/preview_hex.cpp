/*
 * Hosts the hex viewer frame: a TATBinHex control above the encoding bar, whose leading tool bar
 * carries the go-to action. The control pulls bytes on demand through ReadBuffer, which asks the
 * engine to prefill the hex record at the requested position and copies from it. Because of that,
 * PreviewFile only sets the sector size and opens a source of the file's length. Captions are
 * refreshed from the language on every preview, and go-to and the encoding list are enabled only
 * for a non-empty file.
 */
#include "ui/preview/viewers/preview_hex.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "engine/core/drives.h"
#include "foundation/language.h"
#include "ui/hexviewer/binhex.h"
#include "ui/hexviewer/goto_dialog.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/preview_main.h"
#include "ui/preview/viewers/encoding_bar.h"

namespace {

// Looks up a translated string, falling back to the given UTF-8 text when the language has none.
QString Text(const char* section, int index, const char* own) {
  const std::string s = LanguageText(section, index);
  return s.empty() ? QString::fromUtf8(own) : QString::fromStdString(s);
}

}  // namespace

TfrPreviewHex::TfrPreviewHex(TfrPreview_main& owner, TPreviewLink& link)
    : QWidget(&owner), owner_(owner), link_(link) {
  setObjectName("frPreviewHex");
  // PreviewFile calls this on each preview, so replacing the member changes the sector size used
  // for later files.
  OnGetBytesPerSector = [](int drive) { return Drives.GetBytesPerSector(drive); };
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  HexViewer = new TATBinHex(this);
  HexViewer->setObjectName("HexViewer");
  HexViewer->setFrameShape(QFrame::NoFrame);
  HexViewer->SetMode(TATBinHexMode::vbmodeHex);
  QFont font("Courier New");
  font.setPixelSize(13);
  HexViewer->SetViewFont(font);
  HexViewer->setMouseTracking(true);
  // Every read the control makes goes through ReadBuffer, so the control never opens the file
  // itself.
  HexViewer->OnReadBuffer = [this](int64_t position, uint8_t* buffer, uint32_t count, uint32_t& bytesRead) {
    return ReadBuffer(position, buffer, count, bytesRead);
  };
  layout->addWidget(HexViewer, 1);

  // The go-to button stands left of the caption.
  auto goTo = [this](QWidget* panel, QHBoxLayout* row) {
    tbMain = new QToolBar(panel);
    tbMain->setObjectName("tbMain");
    tbMain->setIconSize(QSize(16, 16));
    // actGoTo is created inside the lead callback, which AddEncodingBar calls before returning, so
    // it exists when the constructor disables it below.
    actGoTo = new QAction(this);
    actGoTo->setObjectName("actGoTo");
    actGoTo->setToolTip("Go to");
    actGoTo->setIcon(QIcon::fromTheme("go-jump"));
    actGoTo->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    // The shortcut belongs to this frame: with the frame hidden Ctrl+G does nothing.
    actGoTo->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Registering the action on the frame too makes the shortcut work while focus is anywhere
    // inside the frame, not only inside the tool bar.
    addAction(actGoTo);
    tbMain->addAction(actGoTo);
    connect(actGoTo, &QAction::triggered, this, [this] { actGoToExecute(); });
    row->addWidget(tbMain);
  };
  const TEncodingBar bar = AddEncodingBar(this, layout, QMargins(2, 2, 0, 2), -1, goTo);
  shEncoding = bar.Line;
  pnEncoding = bar.Panel;
  stEncoding = bar.Caption;
  cbEncoding = bar.Combo;

  HexViewer->FillEncodingsList(cbEncoding, QString(20, QLatin1Char('-')));
  // Both stay disabled until PreviewFile opens a file with at least one byte.
  actGoTo->setEnabled(false);
  cbEncoding->setEnabled(false);
  QWidget::setVisible(false);
}

void TfrPreviewHex::SetVisible(bool visible) {
  TPreviewViewer::SetVisible(visible);
  QWidget::setVisible(visible);
}

bool TfrPreviewHex::PreviewFile(const std::string&, bool) {
  try {
    const TPreviewedFile& file = owner_.Engine().HexFile();
    int64_t size = 0;
    // For an invalid index nothing is opened and size stays 0, so the captions still refresh but
    // go-to and the list end up disabled.
    if (!link_.IsFileWrongNumber(file.FileIndex)) {
      // The sector size first: the sector lines are laid out when the source opens.
      const int32_t bps = OnGetBytesPerSector ? OnGetBytesPerSector(link_.GetFileDriveNumber(file.FileIndex)) : 512;
      // A non-positive answer, such as 0 from a drive that reports none, falls back to 512 bytes.
      HexViewer->SetBytesPerSector(bps > 0 ? bps : 512);
      // A negative size from the link is clamped to 0, so OpenBuf never receives a negative
      // length.
      size = std::max<int64_t>(link_.GetFileSize(file.FileIndex), 0);
      HexViewer->OpenBuf(size, true);
    }
    actGoTo->setToolTip(Text("s_Goto", 0, "Go to"));
    stEncoding->setText(EncodingCaption());
    HexViewer->SetLngByte(Text("s_Goto", 9, "Byte"));
    HexViewer->SetLngSector(Text("s_Goto", 10, "Sector"));
    HexViewer->SetLngFromStart(Text("s_Goto", 11, "From start"));
    pnEncodingResize();
    actGoTo->setEnabled(size > 0);
    cbEncoding->setEnabled(size > 0);
    return true;
  } catch (...) {
    return false;
  }
}

void TfrPreviewHex::ClearPreview() {
  try {
    HexViewer->Close(false);
  } catch (...) {
  }
}

bool TfrPreviewHex::ShowHint(QString& hintStr, bool& canShow, const QPoint& pos, QWidget* control) {
  // The control and its viewport both count, because mouse events arrive at the viewport; false
  // tells the caller this viewer did not take the hint.
  if (control != HexViewer && control != HexViewer->viewport()) return false;
  HexViewer->OnShowHint(hintStr, canShow, pos);
  return true;
}

void TfrPreviewHex::actGoToExecute() {
  try {
    // Returns quietly when the frame is hidden or no file is open, since this can also be called
    // directly rather than through the action.
    if (!isVisible() || !actGoTo->isEnabled()) return;
    int64_t position = 0;
    TGotoType type = TGotoType::gtByte;
    TGotoOffsetType offset = TGotoOffsetType::gotAbsolute;
    // The dialog fills position, kind and offset from the byte/absolute defaults; cancelling
    // returns false and the view does not move.
    if (!ShowGoTo(position, type, offset, window())) return;
    const bool absolute = offset == TGotoOffsetType::gotAbsolute;
    // Sector and line each go to their own control method; any other kind is treated as a byte
    // position.
    if (type == TGotoType::gtSector) HexViewer->GoToSector(position, true, absolute);
    else if (type == TGotoType::gtLine) HexViewer->GoToLine(position, true, absolute);
    else HexViewer->GoToByte(position, true, absolute);
  } catch (...) {
  }
}

void TfrPreviewHex::pnEncodingResize() {
  // The panel's layout sizes the combo within its limits on every resize; this only lays it out now.
  if (pnEncoding->layout()) pnEncoding->layout()->activate();
}

bool TfrPreviewHex::ReadBuffer(int64_t position, uint8_t* buffer, uint32_t count, uint32_t& bytesRead) {
  bytesRead = 0;
  // A zero-length request reports failure with bytesRead 0 and leaves the engine untouched.
  if (count == 0) return false;
  try {
    TPreviewEngine& engine = owner_.Engine();
    // The prefill loads the window starting at position into the hex record, so Data[0] is the
    // byte at position.
    engine.PrefillPreviewedFile(position, count, true);
    const std::vector<uint8_t>& data = engine.HexFile().Data;
    // Copies at most count bytes; for example, a 4096-byte request with only 1000 bytes available
    // copies 1000 and zero-fills the other 3096.
    const size_t n = std::min<size_t>(data.size(), count);
    if (n > 0) std::memcpy(buffer, data.data(), n);
    // What could not be read shows as zeros (the control hands a zero-filled buffer).
    if (n < count) std::memset(buffer + n, 0, count - n);
    // The full count is reported even when padded, so the control treats the zeros as file
    // content.
    bytesRead = count;
    return true;
  } catch (...) {
    return false;
  }
}
