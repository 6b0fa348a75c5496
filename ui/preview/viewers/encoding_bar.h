#pragma once
// The encoding bar under the text and hex viewers: a one-pixel line, then a light panel with the "Encoding"
// caption and the list of encodings. The list takes what the row has right of the caption, between 80 and
// 280 pixels: a fixed width would widen the panel past a narrow pane.
#include <QMargins>
#include <QString>
#include <functional>

class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class QWidget;

struct TEncodingBar {
  QFrame* Line = nullptr;
  QWidget* Panel = nullptr;
  QHBoxLayout* Row = nullptr;
  QLabel* Caption = nullptr;
  QComboBox* Combo = nullptr;
};

// Adds the line and the panel, named shEncoding and pnEncoding, at the bottom of `layout`, whose widget is
// `owner`. `rowSpacing` -1 keeps the style's spacing. `lead` puts what stands left of the caption into the
// row (the hex viewer's tool bar); the list is empty.
TEncodingBar AddEncodingBar(QWidget* owner, QVBoxLayout* layout, const QMargins& rowMargins, int rowSpacing,
                            const std::function<void(QWidget* panel, QHBoxLayout* row)>& lead = {});

// The caption in the current language ("Encoding" when the language has none).
QString EncodingCaption();
