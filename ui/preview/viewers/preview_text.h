#pragma once
// TfrPreviewText: the text viewer's frame. Plain text shows in a read-only text view with the encoding bar
// below it (picking another encoding re-reads the file and shows it again); RTF shows formatted without
// the bar. The decisions are TPreviewTextCore's; this frame draws what it holds.
#include <QWidget>

#include "ui/preview/core/text_viewer.h"

class QComboBox;
class QFrame;
class QLabel;
class QTextDocument;
class QTextEdit;
class TfrPreview_main;

class TfrPreviewText : public QWidget, public TPreviewTextCore {
  Q_OBJECT
 public:
  TfrPreviewText(TfrPreview_main& owner, TPreviewEngine& engine, TPreviewLink& link);

  QTextEdit* reMain = nullptr;
  QFrame* shEncoding = nullptr;
  QWidget* pnEncoding = nullptr;
  QLabel* stEncoding = nullptr;
  QComboBox* cbEncoding = nullptr;

  void SetVisible(bool visible) override;
  bool IsVisible() const override { return isVisibleTo(parentWidget()); }
  bool IsFocused() const override;
  void SetFocusToShowed() override;
  void AppMessage(TPreviewKey& key, bool& handled) override;

  // Fills a document with an RTF reading, formats and all (the view's font where the RTF sets none).
  static void FillDocument(QTextDocument& document, const previewtext::TRtfDocument& rtf, const QFont& font);

 protected:
  void Display() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool filling_ = false;
  bool leftButtonDown_ = false;
};
