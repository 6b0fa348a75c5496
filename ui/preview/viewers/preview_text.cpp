#include "ui/preview/viewers/preview_text.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include "foundation/language.h"
#include "ui/preview/preview_main.h"

namespace {

const QColor kPanelColour(0xF5, 0xF6, 0xF7);
const QColor kLineColour(0xD9, 0xD9, 0xD9);
const QColor kTextColour(0x1E, 0x39, 0x5B);
constexpr int kComboMaxWidth = 280;
constexpr int kComboMinWidth = 80;

QString LngText(const char* section, int index, const char* own) {
  const std::string s = LanguageText(section, index);
  return s.empty() ? QString::fromUtf8(own) : QString::fromStdString(s);
}

QString FromUtf16(const std::u16string& s) {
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

  shEncoding = new QFrame(this);
  shEncoding->setObjectName("shEncoding");
  shEncoding->setFixedHeight(1);
  shEncoding->setAutoFillBackground(true);
  QPalette lp = shEncoding->palette();
  lp.setColor(QPalette::Window, kLineColour);
  shEncoding->setPalette(lp);
  layout->addWidget(shEncoding);

  pnEncoding = new QWidget(this);
  pnEncoding->setObjectName("pnEncoding");
  pnEncoding->setFixedHeight(31);
  pnEncoding->setAutoFillBackground(true);
  QPalette pp = pnEncoding->palette();
  pp.setColor(QPalette::Window, kPanelColour);
  pp.setColor(QPalette::WindowText, kTextColour);
  pnEncoding->setPalette(pp);
  auto* bar = new QHBoxLayout(pnEncoding);
  bar->setContentsMargins(20, 4, 0, 2);
  bar->setSpacing(8);
  stEncoding = new QLabel("Encoding", pnEncoding);
  stEncoding->setObjectName("stEncoding");
  bar->addWidget(stEncoding);
  cbEncoding = new QComboBox(pnEncoding);
  cbEncoding->setObjectName("cbEncoding");
  cbEncoding->setMaxVisibleItems(14);
  cbEncoding->setMinimumWidth(kComboMinWidth);
  cbEncoding->setMaximumWidth(kComboMaxWidth);
  cbEncoding->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  cbEncoding->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  QPalette cp = cbEncoding->palette();
  cp.setColor(QPalette::Text, kTextColour);
  cp.setColor(QPalette::ButtonText, kTextColour);
  cbEncoding->setPalette(cp);
  for (const encodings::TListItem& item : EncodingItems())
    cbEncoding->addItem(QString::fromStdString(item.Text), item.Index);
  cbEncoding->installEventFilter(this);
  connect(cbEncoding, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (!filling_) EncodingChanged(index);
  });
  bar->addWidget(cbEncoding, 1);
  bar->addStretch(0);
  layout->addWidget(pnEncoding);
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
  if (key.KeyDown && key.VirtualKey == 'A' && (QApplication::keyboardModifiers() & Qt::ControlModifier))
    reMain->selectAll();
}

void TfrPreviewText::FillDocument(QTextDocument& document, const previewtext::TRtfDocument& rtf, const QFont& font) {
  document.clear();
  document.setDefaultFont(font);
  QTextCursor cursor(&document);
  bool first = true;
  for (const previewtext::TRtfParagraph& p : rtf.Paragraphs) {
    if (!first) cursor.insertBlock();
    first = false;
    for (const previewtext::TRtfRun& r : p.Runs) {
      QTextCharFormat f;
      f.setFontWeight(r.Bold ? QFont::Bold : QFont::Normal);
      f.setFontItalic(r.Italic);
      f.setFontUnderline(r.Underline);
      if (r.HalfPoints > 0) f.setFontPointSize(r.HalfPoints / 2.0);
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
  reMain->moveCursor(QTextCursor::Start);
  if (EncodingItemIndex() >= 0 && EncodingItemIndex() < cbEncoding->count())
    cbEncoding->setCurrentIndex(EncodingItemIndex());
  filling_ = false;
  pnEncoding->setVisible(EncodingBarVisible());
  shEncoding->setVisible(EncodingBarVisible());
  stEncoding->setText(LngText("s_HexViewer", 1, "Encoding"));
  if (pnEncoding->layout()) pnEncoding->layout()->activate();
}

bool TfrPreviewText::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cbEncoding && event->type() == QEvent::KeyPress) {
    const auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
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
  return QWidget::eventFilter(watched, event);
}
