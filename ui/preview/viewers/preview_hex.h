#pragma once
// TfrPreviewHex: any found file as a hex dump, with the text column's encoding choice and go-to. The view
// reads only the windows it draws, through the engine's hex record (a buffer of its own, so a newer preview
// fetching into its run's record never shares bytes with a repaint here), so a file of any size shows.
#include <QWidget>
#include <functional>

#include "ui/preview/core/preview_viewer.h"

class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QToolBar;
class TATBinHex;
class TfrPreview_main;
class TPreviewLink;

class TfrPreviewHex : public QWidget, public TPreviewViewer {
  Q_OBJECT
 public:
  TfrPreviewHex(TfrPreview_main& owner, TPreviewLink& link);

  TATBinHex* HexViewer = nullptr;
  QFrame* shEncoding = nullptr;
  QWidget* pnEncoding = nullptr;
  QToolBar* tbMain = nullptr;
  QLabel* stEncoding = nullptr;
  QComboBox* cbEncoding = nullptr;
  QAction* actGoTo = nullptr;
  // The sector size of a drive; the program's drive list unless replaced (tests).
  std::function<int32_t(int driveNumber)> OnGetBytesPerSector;

  void SetVisible(bool visible) override;
  bool IsVisible() const override { return isVisibleTo(parentWidget()); }
  // Opens the previewed file as a source of its size; nothing is read until the view draws.
  bool PreviewFile(const std::string& fileName, bool isRaw) override;
  void ClearPreview() override;
  // The hint under the mouse when it is over the hex view (sector, byte in sector, offset).
  bool ShowHint(QString& hintStr, bool& canShow, const QPoint& pos, QWidget* control);
  // Go to: only while the frame is shown.
  void actGoToExecute();
  void pnEncodingResize();

 private:
  bool ReadBuffer(int64_t position, uint8_t* buffer, uint32_t count, uint32_t& bytesRead);

  TfrPreview_main& owner_;
  TPreviewLink& link_;
};
