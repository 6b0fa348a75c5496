/*
 * Builds and runs the "Where Are My Files" guide: the pictures are painted in code, the
 * constructor lays out a fixed-size window and asks the callbacks which suggestion blocks to add,
 * and ApplyTexts fills in the language texts, falling back to English. When the window shows, the
 * choice and the check box are reset. A left click on a block's link, caught by eventFilter,
 * stores that block's type and accepts. Every close passes through done, which writes the check
 * box back to Settings. ShowWhere creates, runs and deletes the only guide, tracked in gOpen, and
 * kRegistered installs ShowWhere and WhereAppMessage into the main window's dialog and routing
 * tables during static initialisation.
 */
#include "ui/main/dialogs/where_guide.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <array>

#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/message_box.h"
#include "ui/main/main_routing.h"

namespace {

// The window is fixed at kWidth x kHeight. The top picture spans the full width, and each block
// picture and the label that holds it share the 180 x 120 size, so changing these changes the
// drawing and the layout together.
constexpr int kWidth = 480;
constexpr int kHeight = 600;
constexpr int kTopHeight = 150;
constexpr int kPictureWidth = 180;
constexpr int kPictureHeight = 120;

// A QPointer, so it turns null by itself when the guide is destroyed. ShowWhere checks it to
// refuse a second guide, and WhereAppMessage reads it to find the window to scroll.
QPointer<TfWhere> gOpen;

// Unpacks a colour stored with red in the lowest byte and blue in the third byte: 0x0000FF gives
// (255, 0, 0) and 0xFF0000 gives (0, 0, 255).
QColor WindowsColour(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

// An empty language entry falls back to the English text given here, so the guide never shows a
// blank label.
std::string Text(const char* section, int index, const char* english) {
  const std::string t = LanguageText(section, index);
  return t.empty() ? std::string(english) : t;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Only the WindowText role changes, so a label's text takes the colour while its background stays
// as it is.
void SetColour(QWidget* w, QColor colour) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, colour);
  w->setPalette(p);
}

// A folder shape, the common motif of the pictures.
void DrawFolder(QPainter& p, QRectF r, QColor colour) {
  // The body starts 18% down from the top, and the tab's edge slopes from 45% to 38% of the width.
  // For the 48 x 36 folder at (150, 70), the body's top edge is at y = 70 + 6.48. The outline uses
  // the fill darkened by a factor of 130.
  QPainterPath path;
  path.moveTo(r.left(), r.top() + r.height() * 0.18);
  path.lineTo(r.left(), r.bottom());
  path.lineTo(r.right(), r.bottom());
  path.lineTo(r.right(), r.top() + r.height() * 0.18);
  path.lineTo(r.left() + r.width() * 0.45, r.top() + r.height() * 0.18);
  path.lineTo(r.left() + r.width() * 0.38, r.top());
  path.lineTo(r.left(), r.top());
  path.closeSubpath();
  p.setPen(QPen(colour.darker(130), 1.5));
  p.setBrush(colour);
  p.drawPath(path);
}

}  // namespace

// Painted afresh on every call; the constructor calls it once per guide. The gradient runs
// diagonally from a pale blue at the top-left to white at the bottom-right, under a translucent
// disc with folders and a magnifier drawn over it.
QImage WhereTopPicture() {
  QImage picture(kWidth, kTopHeight, QImage::Format_RGB32);
  QPainter p(&picture);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient fill(0, 0, kWidth, kTopHeight);
  fill.setColorAt(0, QColor(234, 241, 250));
  fill.setColorAt(1, QColor(255, 255, 255));
  p.fillRect(picture.rect(), fill);
  // A disk with a magnifier over scattered folders.
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 120, 215, 40));
  p.drawEllipse(QPointF(240, 75), 62, 62);
  DrawFolder(p, QRectF(150, 70, 48, 36), QColor(255, 200, 90));
  DrawFolder(p, QRectF(282, 44, 48, 36), QColor(255, 200, 90));
  DrawFolder(p, QRectF(214, 52, 52, 40), QColor(255, 214, 120));
  p.setPen(QPen(QColor(30, 57, 91), 6));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(QPointF(250, 78), 26, 26);
  p.drawLine(QPointF(268, 96), QPointF(296, 124));
  return picture;
}

// One picture for each TWhereType value from 0 to 4, pushed in that order, so a block's picture is
// found at index static_cast<int>(type); AddBlock relies on this.
std::vector<QImage> WhereBlockPictures() {
  std::vector<QImage> pictures;
  for (int t = 0; t < 5; ++t) {
    QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB888);
    picture.fill(QColor(245, 246, 247));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    switch (static_cast<TWhereType>(t)) {
      case TWhereType::wtFolders:
        DrawFolder(p, QRectF(30, 24, 60, 44), QColor(255, 200, 90));
        DrawFolder(p, QRectF(92, 52, 60, 44), QColor(255, 214, 120));
        break;
      case TWhereType::wtLostAndFound:
        DrawFolder(p, QRectF(50, 26, 80, 62), QColor(255, 200, 90));
        p.setPen(QPen(QColor(30, 57, 91), 4));
        p.setFont(QFont("Sans", 22, QFont::Bold));
        p.drawText(QRectF(50, 38, 80, 50), Qt::AlignCenter, "?");
        break;
      case TWhereType::wtFullAnalyse:
        p.setPen(QPen(QColor(90, 103, 121), 2));
        p.setBrush(QColor(220, 226, 234));
        p.drawRoundedRect(QRectF(40, 36, 100, 48), 6, 6);
        p.setBrush(QColor(0, 120, 215));
        p.drawRect(QRectF(48, 70, 84, 6));
        break;
      case TWhereType::wtDeepAnalyse:
        for (int row = 0; row < 6; ++row)
          for (int col = 0; col < 10; ++col) {
            p.setPen(Qt::NoPen);
            // Every fifth cell of the pattern, by (row * 7 + col * 3) % 5, is blue. Row 0, col 5
            // gives 15, which is blue; row 1, col 1 gives 10, also blue; row 1, col 0 gives 7,
            // which is grey.
            p.setBrush(((row * 7 + col * 3) % 5 == 0) ? QColor(0, 120, 215) : QColor(200, 208, 218));
            p.drawRect(QRectF(30 + col * 12, 24 + row * 12, 10, 10));
          }
        break;
      case TWhereType::wtFindFile:
        p.setPen(QPen(QColor(30, 57, 91), 6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(82, 54), 24, 24);
        p.drawLine(QPointF(99, 71), QPointF(124, 96));
        break;
    }
    // A thin frame in the panels' background colour.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(WindowsColour(16250613));
    p.setBrush(Qt::NoBrush);
    // With antialiasing off and a one-pixel pen, the rectangle drawn to width - 1 and height - 1
    // falls on the picture's outermost pixels.
    p.drawRect(0, 0, kPictureWidth - 1, kPictureHeight - 1);
    // Ends the painter before the image is stored, so the stored picture holds the finished
    // drawing.
    p.end();
    pictures.push_back(picture);
  }
  return pictures;
}

TfWhere::TfWhere(const TWhereCallbacks& callbacks, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("fWhere");
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setAutoFillBackground(true);
  setFixedSize(kWidth, kHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  imgTop = new QLabel(this);
  imgTop->setObjectName("imgTop");
  imgTop->setFixedSize(kWidth, kTopHeight);
  imgTop->setPixmap(QPixmap::fromImage(WhereTopPicture()));
  layout->addWidget(imgTop);

  lblHeader = new QLabel(this);
  lblHeader->setObjectName("lblHeader");
  lblHeader->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  lblHeader->setWordWrap(true);
  QFont heading("Tahoma");
  heading.setPixelSize(19);
  lblHeader->setFont(heading);
  lblHeader->setContentsMargins(8, 8, 8, 0);
  layout->addWidget(lblHeader);

  sbMain = new QScrollArea(this);
  sbMain->setObjectName("sbMain");
  sbMain->setFrameShape(QFrame::NoFrame);
  sbMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sbMain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  sbMain->setWidgetResizable(true);
  sbMain->viewport()->setAutoFillBackground(false);
  // blocksArea_ has no parent until sbMain->setWidget takes it over below.
  blocksArea_ = new QWidget;
  blocksArea_->setObjectName("pnBlocks");
  auto* blocks = new QVBoxLayout(blocksArea_);
  blocks->setContentsMargins(11, 24, 12, 8);
  blocks->setSpacing(0);
  // The stretch goes in first. AddBlock inserts each block just before it, so the blocks stack
  // from the top and the spare height stays at the bottom.
  blocks->addStretch(1);
  sbMain->setWidget(blocksArea_);
  // A stretch factor of 1 gives the scroll area all the height that the fixed-size picture, the
  // header, the line and the button row leave.
  layout->addWidget(sbMain, 1);

  shBottom = new QFrame(this);
  shBottom->setObjectName("shBottom");
  shBottom->setFixedHeight(1);
  shBottom->setAutoFillBackground(true);
  QPalette line = shBottom->palette();
  line.setColor(QPalette::Window, WindowsColour(10987431));
  shBottom->setPalette(line);
  layout->addWidget(shBottom);

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(12, 10, 12, 10);
  cbDontShow = new QCheckBox(this);
  cbDontShow->setObjectName("cbDontShow");
  btnOk = new QPushButton(this);
  btnOk->setObjectName("btnOk");
  // As the default button, Ok is pressed by Enter, which accepts the window through done.
  btnOk->setDefault(true);
  btnOk->setAutoDefault(true);
  connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
  bottom->addWidget(cbDontShow, 1);
  bottom->addWidget(btnOk);
  layout->addLayout(bottom);

  // The suggestions that apply now, in their fixed order; the first always.
  const std::array<const std::function<bool()>*, 5> asks = {nullptr, &callbacks.GetLostAndFound,
                                                             &callbacks.GetFullAnalyse, &callbacks.GetDeepAnalyse,
                                                             &callbacks.GetFindFile};
  // Index 0 (Folders) has no callback and is always added. Each other block is added only when its
  // callback is set and returns true; a callback that throws counts as false, and a block whose
  // building throws is skipped. If only GetFindFile returns true, the blocks are Folders and Find
  // File, and ApplyTexts numbers them 1 and 2.
  for (int t = 0; t < 5; ++t) {
    bool shown = t == 0;
    if (!shown && *asks[static_cast<size_t>(t)]) {
      try {
        shown = (*asks[static_cast<size_t>(t)])();
      } catch (...) {
        shown = false;
      }
    }
    if (!shown) continue;
    try {
      AddBlock(static_cast<TWhereType>(t));
    } catch (...) {
    }
  }
  SetColour(lblHeader, WindowsColour(5978398));
  // Must run after the blocks are built, since it walks FInfoBlocks to fill each block's labels.
  ApplyTexts();
}

void TfWhere::AddBlock(TWhereType type) {
  // Built once, on the first AddBlock of the process, and shared by every later guide.
  static const std::vector<QImage> pictures = WhereBlockPictures();
  TInfoBlock block;
  block.WhereType = type;
  FInfoBlocks.push_back(block);
  // This reference is valid only until the next push_back into FInfoBlocks, which happens in a
  // later call, after all the widget pointers have been stored through it.
  TInfoBlock& b = FInfoBlocks.back();
  auto* blocks = static_cast<QVBoxLayout*>(blocksArea_->layout());

  b.pnMain = new QWidget(blocksArea_);
  b.pnMain->setObjectName(QString("pnBlock%1").arg(static_cast<int>(type)));
  auto* row = new QHBoxLayout(b.pnMain);
  // The first block sits flush with the area's top margin; each later one is set 32 px below the
  // block before it.
  row->setContentsMargins(0, FInfoBlocks.size() == 1 ? 0 : 32, 8, 0);
  row->setSpacing(32);
  b.imgMain = new QLabel(b.pnMain);
  b.imgMain->setObjectName("imgMain");
  b.imgMain->setFixedSize(kPictureWidth, kPictureHeight);
  b.imgMain->setPixmap(QPixmap::fromImage(pictures[static_cast<size_t>(type)]));
  row->addWidget(b.imgMain, 0, Qt::AlignTop);

  b.pnText = new QWidget(b.pnMain);
  b.pnText->setObjectName("pnText");
  auto* text = new QVBoxLayout(b.pnText);
  text->setContentsMargins(0, 0, 0, 0);
  text->setSpacing(8);
  b.lblHeader = new QLabel(b.pnText);
  b.lblHeader->setObjectName("lblHeader");
  b.lblHeader->setWordWrap(true);
  QFont bold = b.lblHeader->font();
  bold.setBold(true);
  b.lblHeader->setFont(bold);
  SetColour(b.lblHeader, WindowsColour(5978398));
  b.lblText = new QLabel(b.pnText);
  b.lblText->setObjectName("lblText");
  b.lblText->setWordWrap(true);
  SetColour(b.lblText, WindowsColour(7956314));
  b.pnSelect = new QWidget(b.pnText);
  b.pnSelect->setObjectName("pnSelect");
  b.pnSelect->setMinimumHeight(16);
  auto* select = new QHBoxLayout(b.pnSelect);
  select->setContentsMargins(0, 0, 0, 0);
  select->addStretch(1);
  b.lblSelect = new QLabel(b.pnSelect);
  b.lblSelect->setObjectName("lblSelect");
  b.lblSelect->setCursor(Qt::PointingHandCursor);
  QFont underlined = b.lblSelect->font();
  underlined.setUnderline(true);
  b.lblSelect->setFont(underlined);
  SetColour(b.lblSelect, palette().color(QPalette::Link));
  // eventFilter acts only on labels that carry the whereType property, so only the link labels
  // react to clicks.
  b.lblSelect->setProperty("whereType", static_cast<int>(type));
  b.lblSelect->installEventFilter(this);
  select->addWidget(b.lblSelect);
  text->addWidget(b.lblHeader);
  text->addWidget(b.lblText);
  text->addWidget(b.pnSelect);
  text->addStretch(1);
  row->addWidget(b.pnText, 1);
  // The picture height plus the row's top margin: 120 for the first block and 152 for each later
  // one, so a short text never clips the picture.
  b.pnMain->setMinimumHeight(kPictureHeight + row->contentsMargins().top());
  // Before the closing stretch, so the blocks keep their building order at the top.
  blocks->insertWidget(blocks->count() - 1, b.pnMain);
}

// Blocks are numbered by their position in FInfoBlocks, not by their type. The Folders block gets
// no link text, and LayoutBlocks hides its link row.
void TfWhere::ApplyTexts() {
  setWindowTitle(Q(Text("Menu", 77, "Where My Files")));
  lblHeader->setText(Q(Text("WhereFiles", 0, "Where Are My Files")));
  cbDontShow->setText(Q(Text("WhereFiles", 1, "Don't show in future")));
  btnOk->setText(Q(Text("e_Controls", 0, "Ok")));
  const std::string numbered = Text("WhereFiles", 2, "%d. %s");
  int n = 0;
  for (TInfoBlock& b : FInfoBlocks) {
    ++n;
    std::string name, text, link;
    switch (b.WhereType) {
      case TWhereType::wtFolders:
        name = Text("WhereFiles", 3, "Folders");
        text = Text("WhereFiles", 5, "Look through the folders of the drive.");
        break;
      case TWhereType::wtLostAndFound: {
        const std::string lost = Text("e_General", 17, "Lost and found");
        name = lost;
        text = FormatLanguageText(Text("WhereFiles", 6, "Look in the folder \"%s\"."), {lost});
        link = FormatLanguageText(Text("WhereFiles", 10, "Open %s"), {lost});
        break;
      }
      case TWhereType::wtFullAnalyse:
        name = Text("MasterAnalyseType", 11, "Full analysis");
        text = FormatLanguageText(Text("WhereFiles", 7, "Run the full analysis after \"%s\"."),
                                  {Text("MasterAnalyseType", 10, "Fast scanning")});
        link = FormatLanguageText(Text("WhereFiles", 10, "Open %s"), {Text("Master", 0, "Recovery Master")});
        break;
      case TWhereType::wtDeepAnalyse: {
        const std::string deep = Text("e_General", 18, "Deep analysis");
        name = deep;
        text = Text("WhereFiles", 8, "Search the files by their signatures.");
        link = FormatLanguageText(Text("WhereFiles", 10, "Open %s"), {deep});
        break;
      }
      case TWhereType::wtFindFile:
        name = Text("WhereFiles", 4, "Find File");
        text = Text("WhereFiles", 9, "Search for a file by its name.");
        link = Text("WhereFiles", 11, "Find a file");
        break;
    }
    // With the English fallback, a Deep analysis block shown second reads "2. Deep analysis"; both
    // values are passed as strings into the numbered template.
    b.lblHeader->setText(Q(FormatLanguageText(numbered, {std::to_string(n), name})));
    b.lblText->setText(Q(text));
    b.lblSelect->setText(Q(link));
  }
}

void TfWhere::LayoutBlocks() {
  // Only the Folders block loses its link row; every other block keeps its clickable link.
  for (TInfoBlock& b : FInfoBlocks) b.pnSelect->setVisible(b.WhereType != TWhereType::wtFolders);
  // The area is resized to the blocks' current heights before the scroll bar is refreshed.
  blocksArea_->adjustSize();
  // The bar follows the new heights.
  sbMain->verticalScrollBar()->hide();
  sbMain->verticalScrollBar()->show();
  sbMain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void TfWhere::showEvent(QShowEvent* event) {
  // Each time the window shows, the choice goes back to wtFolders, so a close without a link
  // returns wtFolders. The check box shows the inverse of Settings.Main.WhereBar.
  FWhereAction = TWhereType::wtFolders;
  cbDontShow->setChecked(!Settings.Main.WhereBar);
  LayoutBlocks();
  QDialog::showEvent(event);
}

void TfWhere::lblSelectClick(TWhereType type) {
  FWhereAction = type;
  accept();
}

void TfWhere::done(int result) {
  // Closing any way (Ok, Esc, the close box, a link) stores the box.
  Settings.Main.WhereBar = !cbDontShow->isChecked();
  QDialog::done(result);
}

bool TfWhere::eventFilter(QObject* watched, QEvent* event) {
  // The click is acted on when the left button is released, not pressed. Every other event goes to
  // the base handler.
  if (event->type() == QEvent::MouseButtonRelease) {
    auto* label = qobject_cast<QLabel*>(watched);
    const QVariant type = label != nullptr ? label->property("whereType") : QVariant();
    if (type.isValid() && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      lblSelectClick(static_cast<TWhereType>(type.toInt()));
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

TWhereType ShowWhere(const TWhereCallbacks& callbacks) {
  // A guide already open makes this return wtFolders at once, with no second window.
  if (gOpen != nullptr) return TWhereType::wtFolders;
  TWhereType answer = TWhereType::wtFolders;
  TfWhere* guide = nullptr;
  try {
    // Created without a parent. Its position is restored before exec and saved after it.
    guide = new TfWhere(callbacks, nullptr);
    gOpen = guide;
    RestoreOrSaveFormPosition(guide, true);
    guide->exec();
    // Read before the delete, since the choice lives in the window.
    answer = guide->WhereAction();
    RestoreOrSaveFormPosition(guide, false);
  } catch (...) {
    // Any exception while building or running the guide gives wtFolders; the guide, if it was
    // created, is still deleted below.
    answer = TWhereType::wtFolders;
  }
  delete guide;
  // Also cleared by hand, so the pointer is null even when construction threw before the guide was
  // assigned to it.
  gOpen = nullptr;
  return answer;
}

TfWhere* OpenWhereGuide() { return gOpen.data(); }

bool WhereAppMessage(QObject*, QEvent* event, bool& handled) {
  TfWhere* guide = gOpen.data();
  if (guide == nullptr) return false;
  try {
    // Acts only on wheel events while the guide is visible. The cursor's global position is mapped
    // into the scroll area's viewport, and nothing happens if the cursor is outside it.
    if (guide->isVisible() && event != nullptr && event->type() == QEvent::Wheel) {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      QWidget* area = guide->sbMain->viewport();
      const QPoint at = area->mapFromGlobal(wheel->globalPosition().toPoint());
      if (area->rect().contains(at)) {
        QScrollBar* bar = guide->sbMain->verticalScrollBar();
        // The vertical delta is used, or the horizontal one when there is no vertical movement.
        const int delta = wheel->angleDelta().y() != 0 ? wheel->angleDelta().y() : wheel->angleDelta().x();
        if (delta != 0) {
          // Moves one single step per event, whatever the delta's size: angleDelta y = -120 adds
          // singleStep, which scrolls down, and +120 subtracts it.
          bar->setValue(bar->value() + (delta < 0 ? bar->singleStep() : -bar->singleStep()));
          handled = true;
        }
      }
    }
  } catch (...) {
  }
  // Returns true whenever a guide exists, even when the event was not a wheel over its block area.
  return true;
}

namespace {

// Runs during static initialisation of this file and overwrites whatever ShowWhere and
// WhereAppMessage handlers were set before. The routing lambda drops WhereAppMessage's bool.
const bool kRegistered = [] {
  MainDialogs().ShowWhere = [](const TWhereCallbacks& callbacks) { return ShowWhere(callbacks); };
  MainRoutingHooks().WhereAppMessage = [](QObject* receiver, QEvent* event, bool& handled) {
    WhereAppMessage(receiver, event, handled);
  };
  return true;
}();

}  // namespace
