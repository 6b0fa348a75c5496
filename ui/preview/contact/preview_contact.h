#pragma once
// TfrPreviewContact: the contact viewer's frame. A file with more than one contact shows their list (and a
// status bar "Contact n of m") above the selected contact; each contact shows its picture and name in a
// band and its details in a read-only text box. What to show is TContactPreviewer's; this frame draws it.
#include <QSplitter>
#include <QWidget>

#include "ui/preview/contact/contact_previewer.h"

class QFrame;
class QLabel;
class QStatusBar;
class QTextEdit;
class QTreeWidget;

class TfrPreviewContact : public QWidget, public TContactPreviewer {
  Q_OBJECT
 public:
  TfrPreviewContact(QWidget& owner, TPreviewEngine& engine);

  QSplitter* spText = nullptr;     // the list above the rest, a 3-pixel handle between them
  QTreeWidget* lvHeaders = nullptr;
  QWidget* pnHeader = nullptr;
  QFrame* pnPicture = nullptr;
  QLabel* imgPicture = nullptr;
  QLabel* lblHeader = nullptr;
  QTextEdit* reMain = nullptr;
  QStatusBar* sbMain = nullptr;
  QLabel* sbPanel = nullptr;       // the status bar's one right-aligned panel

  void SetVisible(bool visible) override;
  bool IsVisible() const override { return isVisibleTo(parentWidget()); }
  bool IsFocused() const override;
  void SetFocusToShowed() override;
  void AppMessage(TPreviewKey& key, bool& handled) override;
  int GetHeadersHeight() const override;
  void SetHeadersHeight(int height) override;

  // The contact on show (-1: none) and whether its picture is the default one.
  int ShownIndex() const { return shown_; }
  bool ShowsDefaultPicture() const { return defaultPicture_; }

 protected:
  void Display() override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FillHeaders();
  void ShowContact(int index);
  void ShowStatus(int index, int total);
  void SetFonts();

  bool HeadersUpdating = false;
  int FHeadersHeight = -1;
  int shown_ = -1;
  bool defaultPicture_ = true;
};
