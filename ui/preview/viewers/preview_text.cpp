/*
 * Shows text or RTF content produced by TPreviewTextCore in a read-only QTextEdit, with the
 * encoding bar below listing the core's encodings. Display copies the core's current result into
 * the editor, either by building a formatted document from parsed RTF runs or as plain text, then
 * syncs the encoding list and the bar's visibility. The filling_ flag stops that programmatic
 * selection from triggering an encoding change. An event filter lets the core choose where the
 * arrow keys move in the list, and it blocks wheel scrolling while the left button is held.
 */
#include "ui/preview/viewers/preview_text.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ui/preview/preview_main.h"
#include "ui/preview/viewers/encoding_bar.h"

namespace {

QString FromUtf16(const std::u16string& s) {
  // The UTF-16 code units are taken as QChars directly, since both are 16-bit units.
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

}  // namespace

TfrPreviewText::TfrPreviewText(TfrPreview_main& owner, TPreviewEngine& engine, TPreviewLink& link)
    : QWidget(&owner), TPreviewTextCore(engine, link) {
  setObjectName("frPreviewText");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  reMain = new QTextEdit(this);
  reMain->setObjectName("reMain");
  reMain->setReadOnly(true);
  reMain->setFrameShape(QFrame::NoFrame);
  reMain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  reMain->document()->setDocumentMargin(2);
  QFont font("Tahoma");
  font.setPixelSize(13);
  reMain->setFont(font);
  reMain->document()->setDefaultFont(font);
  reMain->viewport()->installEventFilter(this);
  layout->addWidget(reMain, 1);

  const TEncodingBar bar = AddEncodingBar(this, layout, QMargins(20, 4, 0, 2), 8);
  shEncoding = bar.Line;
  pnEncoding = bar.Panel;
  stEncoding = bar.Caption;
  cbEncoding = bar.Combo;
  for (const encodings::TListItem& item : EncodingItems())
    cbEncoding->addItem(QString::fromStdString(item.Text), item.Index);
  cbEncoding->installEventFilter(this);
  connect(cbEncoding, &QComboBox::currentIndexChanged, this, [this](int index) {
    // Only user changes reach EncodingChanged, because Display sets filling_ around its own
    // selection.
    if (!filling_) EncodingChanged(index);
  });
  QWidget::setVisible(false);
}

void TfrPreviewText::SetVisible(bool visible) {
  TPreviewViewer::SetVisible(visible);
  QWidget::setVisible(visible);
}

bool TfrPreviewText::IsFocused() const { return reMain->hasFocus(); }

void TfrPreviewText::SetFocusToShowed() { reMain->setFocus(); }

void TfrPreviewText::AppMessage(TPreviewKey& key, bool& handled) {
  (void)handled;
  // Only a key-down of A with Control held selects all; handled is left as it came in.
  if (key.KeyDown && key.VirtualKey == 'A' && (QApplication::keyboardModifiers() & Qt::ControlModifier))
    reMain->selectAll();
}

void TfrPreviewText::FillDocument(QTextDocument& document, const previewtext::TRtfDocument& rtf, const QFont& font) {
  document.clear();
  document.setDefaultFont(font);
  QTextCursor cursor(&document);
  bool first = true;
  for (const previewtext::TRtfParagraph& p : rtf.Paragraphs) {
    // A block is started before every paragraph but the first, so N paragraphs give N blocks with
    // no empty block at the end.
    if (!first) cursor.insertBlock();
    first = false;
    for (const previewtext::TRtfRun& r : p.Runs) {
      QTextCharFormat f;
      f.setFontWeight(r.Bold ? QFont::Bold : QFont::Normal);
      f.setFontItalic(r.Italic);
      f.setFontUnderline(r.Underline);
      // Sizes arrive in half points, so 24 gives 12 pt; 0 or less keeps the default size.
      if (r.HalfPoints > 0) f.setFontPointSize(r.HalfPoints / 2.0);
      // Color is packed as 0xRRGGBB; for example, 0x1E395B gives red 30, green 57 and blue 91. A
      // negative value keeps the default colour.
      if (r.Color >= 0) f.setForeground(QColor((r.Color >> 16) & 0xFF, (r.Color >> 8) & 0xFF, r.Color & 0xFF));
      cursor.insertText(FromUtf16(r.Text), f);
    }
  }
}

void TfrPreviewText::Display() {
  filling_ = true;
  if (ShowsRtf()) {
    FillDocument(*reMain->document(), Rtf(), reMain->font());
  } else {
    reMain->setPlainText(FromUtf16(TPreviewTextCore::Text()));
  }
  // Puts the caret at the top of the new content.
  reMain->moveCursor(QTextCursor::Start);
  // A negative or out-of-range index leaves the list's previous selection.
  if (EncodingItemIndex() >= 0 && EncodingItemIndex() < cbEncoding->count())
    cbEncoding->setCurrentIndex(EncodingItemIndex());
  filling_ = false;
  pnEncoding->setVisible(EncodingBarVisible());
  shEncoding->setVisible(EncodingBarVisible());
  stEncoding->setText(EncodingCaption());
  if (pnEncoding->layout()) pnEncoding->layout()->activate();
}

bool TfrPreviewText::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cbEncoding && event->type() == QEvent::KeyPress) {
    const auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
      // The core chooses the target index for Up and Down; a negative answer leaves the key to the
      // combo box.
      const int to = EncodingKeyDown(cbEncoding->currentIndex(), k->key() == Qt::Key_Up);
      if (to >= 0) {
        cbEncoding->setCurrentIndex(to);
        return true;
      }
    }
  }
  if (watched == reMain->viewport()) {
    // While the left button is held (a selection being dragged) the wheel does not scroll the text.
    if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      leftButtonDown_ = true;
    else if (event->type() == QEvent::MouseButtonRelease &&
             static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
      leftButtonDown_ = false;
    else if (event->type() == QEvent::Wheel && leftButtonDown_)
      return true;
  }
  // All other events go through normal filtering.
  return QWidget::eventFilter(watched, event);
}
