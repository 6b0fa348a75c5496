#pragma once
// The go-to dialog of the hex viewers: asks for a position in bytes, sectors or lines, absolute or relative
// to the view, typed in decimal or hex. Its choices of the last accepted question come back with the next
// one for as long as the program runs.
#include <QDialog>
#include <QColor>
#include <cstdint>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;

enum class TGotoType { gtByte, gtSector, gtLine };
enum class TGotoOffsetType { gotAbsolute, gotRelative };

class TfGoTo : public QDialog {
  Q_OBJECT

 public:
  explicit TfGoTo(QWidget* parent = nullptr);

  bool HexMode() const;
  void SetHexMode(bool value);
  int64_t Position() const { return FPosition; }
  // At least 0; written into the box in the current base, caret kept.
  void SetPosition(int64_t value);
  TGotoType GotoType() const;
  void SetGotoType(TGotoType value);
  TGotoOffsetType OffsetType() const;
  void SetOffsetType(TGotoOffsetType value);
  // The box holds text that is no number (shown red); Go is refused meanwhile.
  bool EntryBad() const { return FBad; }

  QLabel* lblPosition = nullptr;
  QLineEdit* edPosition = nullptr;
  QToolButton* udUp = nullptr;
  QToolButton* udDown = nullptr;
  QComboBox* cmbBytes = nullptr;
  QCheckBox* cbHex = nullptr;
  QRadioButton* rbAbsolute = nullptr;
  QRadioButton* rbRelative = nullptr;
  QPushButton* btnGo = nullptr;
  QPushButton* btnCancel = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void EditChanged();
  void Step(int64_t delta);
  void SetBad(bool bad);

  QColor FNormalFontColor;
  int64_t FPosition = 0;
  bool FBad = false;
  bool FWriting = false;
};

// Shows the dialog preset with the last accepted choices; true and the answer when the user chose Go.
bool ShowGoTo(int64_t& position, TGotoType& gotoType, TGotoOffsetType& offsetType, QWidget* parent = nullptr);
// Forgets the remembered choices (program start).
void ResetGoToChoices();
