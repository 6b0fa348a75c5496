#pragma once
// The Find File dialog `TfFind`: the text to find with its case and whole-word options and, in its
// advanced part, hidden and system files, a size class or bound and a date window. Find stores the
// dialog into the Find settings and the criteria into FilledData; Cancel changes neither.
#include <QDialog>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

#include <string>

#include "ui/main/dialogs/find_criteria.h"

class TfFind : public QDialog {
  Q_OBJECT
 public:
  explicit TfFind(QWidget* parent = nullptr);

  // The caption with the text of the node the search covers.
  void SetFindCaption(const std::string& text);
  void SetAdvanced(bool advanced);
  bool Advanced() const { return FAdvanced; }
  TSizeType GetSizeType() const;
  TDateType GetDateType() const;
  // Settings to the dialog (load) or the dialog to the settings (store).
  void ExchangeFindSettings(bool load);
  void FillFindCriteria(TFilledData& data) const;

  // The client heights without and with the advanced part.
  int MinHeight = 165;
  int MaxHeight = 470;

  QLabel* lblText = nullptr;
  QComboBox* cmbText = nullptr;
  QCheckBox* cbCaseSensitive = nullptr;
  QCheckBox* cbWholeWords = nullptr;
  QPushButton* btnFind = nullptr;
  QPushButton* btnCancel = nullptr;
  QPushButton* btnHelp = nullptr;
  QPushButton* btnAdvanced = nullptr;
  QFrame* bvlAdvanced = nullptr;
  QGroupBox* gbProperties = nullptr;
  QCheckBox* cbHidden = nullptr;
  QCheckBox* cbSystem = nullptr;
  QGroupBox* gbSize = nullptr;
  QCheckBox* cbSize = nullptr;
  QRadioButton* rbtnSmall = nullptr;
  QRadioButton* rbtnNotBig = nullptr;
  QRadioButton* rbtnBig = nullptr;
  QRadioButton* rbtnSpecifySize = nullptr;
  QComboBox* cmbAtLeast = nullptr;
  QSpinBox* udSize = nullptr;  // its text field is the size box
  QGroupBox* gbDate = nullptr;
  QCheckBox* cbDate = nullptr;
  QComboBox* cmbCreated = nullptr;
  QRadioButton* rbtnLastWeek = nullptr;
  QRadioButton* rbtnLastMonth = nullptr;
  QRadioButton* rbtnLastYear = nullptr;
  QRadioButton* rbtnSpecifyDate = nullptr;
  QLabel* lblFrom = nullptr;
  QDateEdit* dtpFrom = nullptr;
  QLabel* lblTo = nullptr;
  QDateEdit* dtpTo = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ApplyFindTexts();
  void SizeEnabling();
  void DateEnabling();
  void btnFindClick();
  bool FAdvanced = false;
  bool shown_ = false;
};

// Shows the dialog modally: 1 when Find was pressed, 2 when it was cancelled or closed, or when a Find
// File dialog is already open.
int ShowFind(const std::string& text);
// The open dialog, if any.
TfFind* FindDialog();
