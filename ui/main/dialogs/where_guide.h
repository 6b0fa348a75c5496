#pragma once
// The "Where Are My Files" guide `TfWhere`: for a user who does not find the lost files, up to five
// illustrated suggestions (browse the folders, the lost-and-found folder, a full analysis, a deep analysis,
// a search by name), of which those that do not apply now are left out. Every suggestion but the first ends
// with a link that closes the guide and tells the caller which one was chosen; the caller carries it out.
#include <QDialog>
#include <QImage>
#include <vector>

#include "ui/main/main_dialogs.h"

class QCheckBox;
class QEvent;
class QFrame;
class QLabel;
class QObject;
class QPushButton;
class QScrollArea;
class QWidget;

class TfWhere : public QDialog {
  Q_OBJECT
 public:
  // One suggestion: its panel with the picture, the numbered heading, the explanation and the link row.
  struct TInfoBlock {
    TWhereType WhereType = TWhereType::wtFolders;
    QWidget* pnMain = nullptr;
    QWidget* pnText = nullptr;
    QWidget* pnSelect = nullptr;
    QLabel* imgMain = nullptr;
    QLabel* lblHeader = nullptr;
    QLabel* lblText = nullptr;
    QLabel* lblSelect = nullptr;
  };

  // The callbacks are asked once, here; an empty one counts as false.
  explicit TfWhere(const TWhereCallbacks& callbacks, QWidget* parent = nullptr);

  void ApplyTexts();
  const std::vector<TInfoBlock>& InfoBlocks() const { return FInfoBlocks; }
  TWhereType WhereAction() const { return FWhereAction; }
  // The link of a block was clicked.
  void lblSelectClick(TWhereType type);

  QLabel* imgTop = nullptr;
  QLabel* lblHeader = nullptr;
  QScrollArea* sbMain = nullptr;
  QFrame* shBottom = nullptr;
  QCheckBox* cbDontShow = nullptr;
  QPushButton* btnOk = nullptr;

  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void AddBlock(TWhereType type);
  void LayoutBlocks();

  std::vector<TInfoBlock> FInfoBlocks;
  TWhereType FWhereAction = TWhereType::wtFolders;
  QWidget* blocksArea_ = nullptr;
};

// The pictures: the 480 x 150 top picture and the five 180 x 120 block pictures, by TWhereType.
QImage WhereTopPicture();
std::vector<QImage> WhereBlockPictures();

// Shows the guide modally where it was last closed during this run and returns the choice; wtFolders when
// a guide is open already, when the guide was closed without a link, or on failure.
TWhereType ShowWhere(const TWhereCallbacks& callbacks);
// The guide that ShowWhere has open now (nullptr when none).
TfWhere* OpenWhereGuide();
// The main window's routing of application events: false when no guide exists; otherwise true, and a
// mouse wheel turned over the guide's block area scrolls it by one step wherever the focus is (the event
// is then marked handled, so that the area under the cursor does not scroll it a second time).
bool WhereAppMessage(QObject* receiver, QEvent* event, bool& handled);
