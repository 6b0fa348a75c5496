/*
 * Builds the encoding bar: a one-pixel line strip and a fixed-height panel, both added to the
 * bottom of the caller's vertical layout, whose horizontal row holds optional leading widgets,
 * then the caption, then the encoding list. MakeStrip gives both strips their height and
 * background. AddEncodingBar returns pointers to every widget so the viewer can fill and toggle
 * them. The caption label starts as plain "Encoding", and viewers later set the translated text
 * from EncodingCaption.
 */
#include "ui/preview/viewers/encoding_bar.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/language.h"

namespace {

const QColor kPanelColour(0xF5, 0xF6, 0xF7);
const QColor kLineColour(0xD9, 0xD9, 0xD9);
const QColor kTextColour(0x1E, 0x39, 0x5B);
constexpr int kComboMaxWidth = 280;
constexpr int kComboMinWidth = 80;

// A strip of the bar: its height fixed, filled with `window`; `text` (when valid) colours what it holds.
void MakeStrip(QWidget* strip, const char* name, int height, const QColor& window, const QColor& text = QColor()) {
  strip->setObjectName(name);
  strip->setFixedHeight(height);
  // Auto-fill is what makes the palette's Window colour paint; without it the strip shows its
  // parent's background.
  strip->setAutoFillBackground(true);
  QPalette palette = strip->palette();
  palette.setColor(QPalette::Window, window);
  if (text.isValid()) palette.setColor(QPalette::WindowText, text);
  strip->setPalette(palette);
}

}  // namespace

TEncodingBar AddEncodingBar(QWidget* owner, QVBoxLayout* layout, const QMargins& rowMargins, int rowSpacing,
                            const std::function<void(QWidget* panel, QHBoxLayout* row)>& lead) {
  TEncodingBar bar;
  bar.Line = new QFrame(owner);
  MakeStrip(bar.Line, "shEncoding", 1, kLineColour);
  layout->addWidget(bar.Line);
  bar.Panel = new QWidget(owner);
  MakeStrip(bar.Panel, "pnEncoding", 31, kPanelColour, kTextColour);
  bar.Row = new QHBoxLayout(bar.Panel);
  bar.Row->setContentsMargins(rowMargins);
  bar.Row->setSpacing(rowSpacing);
  // The callback runs before the caption is added, so whatever it inserts sits left of the
  // caption.
  if (lead) lead(bar.Panel, bar.Row);
  bar.Caption = new QLabel("Encoding", bar.Panel);
  bar.Caption->setObjectName("stEncoding");
  bar.Row->addWidget(bar.Caption);
  bar.Combo = new QComboBox(bar.Panel);
  bar.Combo->setObjectName("cbEncoding");
  bar.Combo->setMaxVisibleItems(14);
  bar.Combo->setMinimumWidth(kComboMinWidth);
  bar.Combo->setMaximumWidth(kComboMaxWidth);
  bar.Combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  bar.Combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  QPalette cp = bar.Combo->palette();
  cp.setColor(QPalette::Text, kTextColour);
  cp.setColor(QPalette::ButtonText, kTextColour);
  bar.Combo->setPalette(cp);
  // Stretch 1 lets the list take the row's spare width within the 80 to 280 limits; the trailing
  // stretch takes the space left over once the list reaches 280.
  bar.Row->addWidget(bar.Combo, 1);
  bar.Row->addStretch(0);
  layout->addWidget(bar.Panel);
  return bar;
}

QString EncodingCaption() {
  const std::string s = LanguageText("s_HexViewer", 1);
  // An empty lookup means the language has no entry, so the English caption is used.
  return s.empty() ? QString("Encoding") : QString::fromStdString(s);
}
