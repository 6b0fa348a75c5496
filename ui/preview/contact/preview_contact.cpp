/*
 * Builds and drives the contact viewer's widgets: a vertical splitter with the contact list above
 * a body, which holds a picture-and-name band and a read-only text box, and a status bar at the
 * foot. Display refills the list from arInfo. A selected row, or FillHeaders itself, calls
 * ShowContact, which rebuilds the band, the text from ContactDetailLines and the status text.
 * HeadersUpdating keeps the selection signal quiet while the list is rebuilt, and shown_ lets
 * FillHeaders tell whether the signal has already shown the first row. FHeadersHeight holds a
 * splitter height that was asked for before the list could take it.
 */
#include "ui/preview/contact/preview_contact.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/ui/drawing.h"
#include "ui/preview/contact/contact_picture.h"

namespace {

// The side of the picture label; the 99-pixel frame around it leaves 2 pixels on each side.
constexpr int kPictureSize = 95;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The splitter's handle with the grip across its middle.
class TGripHandle : public QSplitterHandle {
 public:
  using QSplitterHandle::QSplitterHandle;

 protected:
  // The handle is filled with the window colour first, so the grip is drawn on a plain background.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Window));
    PaintSplitterGrip(p, size(), orientation() == Qt::Vertical);
  }
};

class TGripSplitter : public QSplitter {
 public:
  using QSplitter::QSplitter;

 protected:
  // Every handle the splitter creates is a TGripHandle with the splitter's orientation.
  QSplitterHandle* createHandle() override { return new TGripHandle(orientation(), this); }
};

}  // namespace

TfrPreviewContact::TfrPreviewContact(QWidget& owner, TPreviewEngine& engine)
    : QWidget(&owner), TContactPreviewer(engine) {
  setObjectName("frPreviewContact");
  setAutoFillBackground(true);
  QPalette pal = palette();
  // The frame's Window colour becomes the palette's Base colour, and SetFonts then passes it on to
  // the text box as its Base.
  pal.setColor(QPalette::Window, pal.color(QPalette::Base));
  setPalette(pal);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  spText = new TGripSplitter(Qt::Vertical, this);
  spText->setObjectName("spText");
  spText->setHandleWidth(3);
  spText->setChildrenCollapsible(false);
  spText->setOpaqueResize(true);
  layout->addWidget(spText, 1);

  lvHeaders = new QTreeWidget(spText);
  lvHeaders->setObjectName("lvHeaders");
  lvHeaders->setHeaderHidden(true);
  lvHeaders->setColumnCount(1);
  lvHeaders->setRootIsDecorated(false);
  lvHeaders->setFrameShape(QFrame::NoFrame);
  lvHeaders->setSelectionMode(QAbstractItemView::SingleSelection);
  lvHeaders->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvHeaders->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvHeaders->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lvHeaders->header()->setStretchLastSection(true);
  lvHeaders->setSortingEnabled(false);
  // The list starts 73 pixels tall, the same first size the splitter gives it below.
  lvHeaders->resize(lvHeaders->width(), 73);
  spText->addWidget(lvHeaders);

  auto* body = new QWidget(spText);
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(0, 0, 0, 0);
  bodyLayout->setSpacing(0);
  spText->addWidget(body);
  spText->setSizes({73, 400});
  // The stretch factors keep the list's height fixed while the body takes up any change in size.
  spText->setStretchFactor(0, 0);
  spText->setStretchFactor(1, 1);

  pnHeader = new QWidget(body);
  pnHeader->setObjectName("pnHeader");
  // The band's 123 pixels are the 99-pixel picture frame plus its 8-pixel top margin and 16-pixel
  // bottom margin.
  pnHeader->setFixedHeight(123);
  auto* headerLayout = new QHBoxLayout(pnHeader);
  headerLayout->setContentsMargins(0, 0, 0, 0);
  headerLayout->setSpacing(0);
  pnPicture = new QFrame(pnHeader);
  pnPicture->setObjectName("pnPicture");
  pnPicture->setFixedSize(99, 99);
  pnPicture->setStyleSheet("#pnPicture { border: 1px solid rgb(177, 177, 177); background: transparent; }");
  imgPicture = new QLabel(pnPicture);
  imgPicture->setObjectName("imgPicture");
  imgPicture->setGeometry(2, 2, kPictureSize, kPictureSize);
  imgPicture->setAlignment(Qt::AlignCenter);
  auto* pictureBox = new QVBoxLayout();
  pictureBox->setContentsMargins(6, 8, 10, 16);
  pictureBox->addWidget(pnPicture);
  headerLayout->addLayout(pictureBox);
  lblHeader = new QLabel(pnHeader);
  lblHeader->setObjectName("lblHeader");
  lblHeader->setWordWrap(true);
  lblHeader->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  lblHeader->setTextFormat(Qt::PlainText);
  lblHeader->setContentsMargins(6, 8, 8, 16);
  headerLayout->addWidget(lblHeader, 1);
  bodyLayout->addWidget(pnHeader);

  reMain = new QTextEdit(body);
  reMain->setObjectName("reMain");
  reMain->setReadOnly(true);
  reMain->setFrameShape(QFrame::NoFrame);
  reMain->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  reMain->setAcceptRichText(false);
  bodyLayout->addWidget(reMain, 1);

  sbMain = new QStatusBar(this);
  sbMain->setObjectName("sbMain");
  sbMain->setSizeGripEnabled(false);
  sbPanel = new QLabel(sbMain);
  sbPanel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  sbMain->addPermanentWidget(sbPanel, 1);
  layout->addWidget(sbMain);

  SetFonts();
  // Selection changes made by FillHeaders are ignored here. A user's choice shows the contact
  // whose arInfo index the row holds under UserRole, and an empty selection shows none.
  connect(lvHeaders, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (HeadersUpdating) return;
    const QList<QTreeWidgetItem*> selected = lvHeaders->selectedItems();
    ShowContact(selected.isEmpty() ? -1 : selected.first()->data(0, Qt::UserRole).toInt());
  });
  // Everything starts hidden: Display shows the list only for more than one contact, and
  // ShowStatus does the same for the status bar.
  lvHeaders->setVisible(false);
  sbMain->setVisible(false);
  QWidget::setVisible(false);
}

void TfrPreviewContact::SetFonts() {
  QFont text("Tahoma", 9);
  reMain->setFont(text);
  QPalette p = reMain->palette();
  // The text uses the application's window-text colour over the frame's own Window colour, which
  // the constructor set to Base.
  p.setColor(QPalette::Text, QApplication::palette().color(QPalette::WindowText));
  p.setColor(QPalette::Base, palette().color(QPalette::Window));
  reMain->setPalette(p);
  QFont header = lblHeader->font();
  header.setPointSize(12);
  lblHeader->setFont(header);
  QPalette hp = lblHeader->palette();
  hp.setColor(QPalette::WindowText, QColor(30, 57, 91));
  lblHeader->setPalette(hp);
}

void TfrPreviewContact::SetVisible(bool visible) {
  // The base viewer and the widget are both told, so IsVisible and the widget agree.
  TPreviewViewer::SetVisible(visible);
  QWidget::setVisible(visible);
}

bool TfrPreviewContact::IsFocused() const { return reMain->hasFocus(); }

void TfrPreviewContact::SetFocusToShowed() {
  if (isVisible()) reMain->setFocus();
}

void TfrPreviewContact::AppMessage(TPreviewKey& key, bool& handled) {
  (void)handled;
  // The letter A only: the engine's key codes give the keypad's keys codes of their own.
  if (key.KeyDown && key.VirtualKey == 'A' && reMain->hasFocus() &&
      (QApplication::keyboardModifiers() & Qt::ControlModifier))
    reMain->selectAll();
}

int TfrPreviewContact::GetHeadersHeight() const {
  // A value of -1 means no height is waiting, and the list's actual height is reported. Otherwise
  // the height that was asked for is reported, even if it has not been applied yet.
  return FHeadersHeight >= 0 ? FHeadersHeight : lvHeaders->height();
}

// The height is kept in FHeadersHeight and applied now only when the splitter has its two panes.
// The list gets the height and the body the rest of the total, never below 0: a total of 473 and a
// height of 100 give 100 and 373.
void TfrPreviewContact::SetHeadersHeight(int height) {
  FHeadersHeight = height;
  if (height >= 0) {
    QList<int> sizes = spText->sizes();
    if (sizes.size() == 2) {
      const int total = sizes[0] + sizes[1];
      spText->setSizes({height, std::max(total - height, 0)});
    }
  }
}

void TfrPreviewContact::Display() {
  FillHeaders();
  // The list appears only with two or more contacts. A stored height is applied once the list
  // appears and is then dropped, so later calls leave the splitter as it is.
  const bool list = arInfo.size() > 1;
  lvHeaders->setVisible(list);
  if (list && FHeadersHeight >= 0) {
    SetHeadersHeight(FHeadersHeight);
    FHeadersHeight = -1;
  }
}

void TfrPreviewContact::FillHeaders() {
  // HeadersUpdating stays on while rows are cleared and added, so the selection signal does not
  // show a contact in the middle of the rebuild. shown_ is reset so the check below can tell
  // whether the signal showed row 0.
  HeadersUpdating = true;
  shown_ = -1;
  lvHeaders->setUpdatesEnabled(false);
  lvHeaders->clear();
  for (size_t i = 0; i < arInfo.size(); ++i) {
    auto* item = new QTreeWidgetItem(lvHeaders, QStringList(Q(arInfo[i].sFormattedName)));
    // Each row stores its index into arInfo, and ShowContact is given that index back on
    // selection.
    item->setData(0, Qt::UserRole, static_cast<int>(i));
  }
  lvHeaders->setUpdatesEnabled(true);
  HeadersUpdating = false;
  // An empty list clears the band and the text, and the status shows only the total.
  if (lvHeaders->topLevelItemCount() == 0) {
    ShowContact(-1);
    return;
  }
  lvHeaders->setCurrentItem(lvHeaders->topLevelItem(0));
  lvHeaders->topLevelItem(0)->setSelected(true);
  // The selection signal has shown the first row, unless the selection did not change.
  if (shown_ != 0) ShowContact(0);
}

void TfrPreviewContact::ShowStatus(int index, int total) {
  // Key 55 formats the total and key 54 the 1-based position. With no contact shown, only the
  // total appears.
  const std::string t2 = FormatLanguageText(LanguageText("s_PreviewMain", 55), {FormatNumber(total)});
  std::string text;
  if (index < 0) {
    text = t2 + "  ";
  } else {
    const std::string t1 = FormatLanguageText(LanguageText("s_PreviewMain", 54), {FormatNumber(index + 1)});
    text = t1 + "    " + t2 + "  ";
  }
  sbPanel->setText(Q(text));
  sbMain->setVisible(total > 1);
}

void TfrPreviewContact::ShowContact(int index) {
  try {
    // The text and scroll positions are reset first, so even an out-of-range index leaves an empty
    // text box.
    reMain->clear();
    reMain->verticalScrollBar()->setValue(0);
    reMain->horizontalScrollBar()->setValue(0);
    const int total = static_cast<int>(arInfo.size());
    // Any index outside arInfo, -1 included, shows no contact: the picture frame is hidden, the
    // name is cleared and the status shows only the total.
    if (index < 0 || index >= total) {
      shown_ = -1;
      imgPicture->setPixmap(QPixmap());
      pnPicture->setVisible(false);
      lblHeader->clear();
      ShowStatus(-1, total);
      return;
    }
    shown_ = index;
    const TContactInfo& info = arInfo[static_cast<size_t>(index)];
    ShowStatus(index, total);
    lblHeader->setText(Q(info.sFormattedName));

    // Updates stay off while the document is built; the catch below turns them back on if building
    // throws.
    reMain->setUpdatesEnabled(false);
    // The 6-pixel left margin of the text.
    QTextFrameFormat margins = reMain->document()->rootFrame()->frameFormat();
    margins.setLeftMargin(6);
    reMain->document()->rootFrame()->setFrameFormat(margins);
    QTextCursor cursor(reMain->document());
    const QColor text = QApplication::palette().color(QPalette::WindowText);
    bool first = true;
    for (const TContactLine& line : ContactDetailLines(info)) {
      QTextCharFormat f;
      f.setFontPointSize(reMain->font().pointSizeF());
      f.setForeground(text);
      if (line.Style == 1) f.setForeground(QColor(90, 103, 121));
      if (line.Style == 2) {
        f.setForeground(QApplication::palette().color(QPalette::Link));
        f.setFontUnderline(true);
      }
      // Every line after the first starts a new block, so each detail line, the empty separators
      // included, is a paragraph of its own in the line's style.
      if (!first) cursor.insertBlock(QTextBlockFormat(), f);
      // The block also takes the character format, so an empty line gets the same format as the
      // text.
      cursor.setBlockCharFormat(f);
      // The notes may hold line breaks of their own: each starts a line of the same style.
      QString body = Q(line.Text);
      body.replace("\r\n", "\n").replace('\r', '\n');
      const QStringList parts = body.split('\n');
      for (int i = 0; i < parts.size(); ++i) {
        if (i > 0) cursor.insertBlock(QTextBlockFormat(), f);
        cursor.insertText(parts[i], f);
      }
      first = false;
    }

    const QImage picture = ContactPicture(info);
    // defaultPicture_ records whether the contact has no picture of its own, which
    // ShowsDefaultPicture reports.
    defaultPicture_ = picture.isNull();
    // A picture of the contact's own is scaled to fit 95 x 95 with its aspect ratio kept: 190 x 95
    // becomes 95 x 47.
    const QImage shown = defaultPicture_ ? DefaultContactPicture(kPictureSize)
                                         : picture.scaled(kPictureSize, kPictureSize, Qt::KeepAspectRatio,
                                                          Qt::SmoothTransformation);
    imgPicture->setPixmap(QPixmap::fromImage(shown));
    pnPicture->setVisible(true);
    // The cursor returns to the start, so the box opens at the top.
    reMain->moveCursor(QTextCursor::Start);
    reMain->setUpdatesEnabled(true);
  } catch (...) {
    reMain->setUpdatesEnabled(true);
  }
}

void TfrPreviewContact::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  reMain->viewport()->update();
}
