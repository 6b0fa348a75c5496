/*
 * Builds and runs the Find File dialog. The constructor places every control at fixed coordinates,
 * applies the language texts and starts collapsed. The Advanced button switches the fixed height
 * between MinHeight and MaxHeight and shows or hides the three group boxes. On the first show the
 * stored Find settings are loaded into the controls. Find trims the text, adds it to the history,
 * stores the controls to the settings and fills FilledData, then closes with 1. ShowFind allows
 * one dialog at a time through a guarded pointer and deletes it once exec returns.
 */
#include "ui/main/dialogs/find_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/settings.h"
#include "foundation/ui/controls.h"
#include "foundation/ui/message_box.h"

namespace {

// QPointer becomes null when the dialog is destroyed, and ShowFind also clears it. A non-null
// value means a dialog is open.
QPointer<TfFind> gFind;

// A language text, or the form's English text while the entry is empty.
QString Text(const char* section, int index, const char* english) {
  const std::string t = LanguageText(section, index);
  return t.empty() ? QString::fromUtf8(english) : QString::fromStdString(t);
}

// Replaces a combo box's items, keeping the selected index when it is still within the list.
void SetItems(QComboBox* box, const QStringList& items) {
  const int index = box->currentIndex();
  box->clear();
  box->addItems(items);
  // QComboBox::clear drops the selection, so the old index is restored only when the new list
  // still has it.
  if (index >= 0 && index < items.size()) box->setCurrentIndex(index);
}

TDateTime DayOf(const QDate& date) {
  TDateTime value = 0;
  // An invalid date leaves the value at 0.
  TryEncodeDateTime(date.year(), date.month(), date.day(), 0, 0, 0, 0, value);
  return value;
}

}  // namespace

TfFind::TfFind(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("fFind");
  setWindowTitle("Find File");
  // Controls go on the dialog unless `in` names a group box, in which case the coordinates are
  // relative to that box.
  auto place = [this](QWidget* w, const char* name, int x, int y, int width, int height, QWidget* in = nullptr) {
    w->setParent(in != nullptr ? in : this);
    w->setObjectName(name);
    w->setGeometry(x, y, width, height);
  };
  lblText = new QLabel("Part of filename or full filename:");
  place(lblText, "lblText", 12, 12, 300, 18);
  cmbText = new QComboBox;
  cmbText->setEditable(true);
  // Typed text is not added on Enter; the history grows only through AddComboBoxHistory when Find
  // is pressed.
  cmbText->setInsertPolicy(QComboBox::NoInsert);
  place(cmbText, "cmbText", 12, 34, 300, 26);
  lblText->setBuddy(cmbText);
  cbCaseSensitive = new QCheckBox("Case sensitive");
  place(cbCaseSensitive, "cbCaseSensitive", 12, 72, 300, 22);
  cbWholeWords = new QCheckBox("Whole words only");
  place(cbWholeWords, "cbWholeWords", 12, 98, 300, 22);
  btnFind = new QPushButton("Find");
  place(btnFind, "btnFind", 325, 33, 88, 28);
  // Enter in the dialog presses Find.
  btnFind->setDefault(true);
  btnCancel = new QPushButton("Cancel");
  place(btnCancel, "btnCancel", 325, 67, 88, 28);
  btnHelp = new QPushButton("Help");
  place(btnHelp, "btnHelp", 325, 101, 88, 28);
  btnHelp->setShortcut(QKeySequence(Qt::Key_F1));
  btnAdvanced = new QPushButton("Advanced >>");
  place(btnAdvanced, "btnAdvanced", 12, 128, 120, 28);
  bvlAdvanced = new QFrame;
  bvlAdvanced->setFrameShape(QFrame::HLine);
  bvlAdvanced->setFrameShadow(QFrame::Sunken);
  place(bvlAdvanced, "bvlAdvanced", 12, 166, 401, 2);

  gbProperties = new QGroupBox;
  place(gbProperties, "gbProperties", 12, 176, 401, 62);
  cbHidden = new QCheckBox("Search in Hidden files");
  place(cbHidden, "cbHidden", 10, 8, 380, 22, gbProperties);
  // Hidden and system files are included until the stored settings say otherwise on the first
  // show.
  cbHidden->setChecked(true);
  cbSystem = new QCheckBox("Search in System files");
  place(cbSystem, "cbSystem", 10, 32, 380, 22, gbProperties);
  cbSystem->setChecked(true);

  gbSize = new QGroupBox;
  place(gbSize, "gbSize", 12, 246, 196, 212);
  cbSize = new QCheckBox("Search by Size");
  place(cbSize, "cbSize", 10, 8, 180, 22, gbSize);
  rbtnSmall = new QRadioButton("Small (less than 100 KB)");
  place(rbtnSmall, "rbtnSmall", 20, 36, 170, 22, gbSize);
  rbtnSmall->setChecked(true);
  rbtnNotBig = new QRadioButton("Not Big (less than 1 MB)");
  place(rbtnNotBig, "rbtnNotBig", 20, 60, 170, 22, gbSize);
  rbtnBig = new QRadioButton("Big (most than 1 MB)");
  place(rbtnBig, "rbtnBig", 20, 84, 170, 22, gbSize);
  rbtnSpecifySize = new QRadioButton("Specify a size (in KB)");
  place(rbtnSpecifySize, "rbtnSpecifySize", 20, 108, 170, 22, gbSize);
  cmbAtLeast = new QComboBox;
  cmbAtLeast->addItems({"at Least", "at Most"});
  cmbAtLeast->setCurrentIndex(0);
  place(cmbAtLeast, "cmbAtLeast", 36, 136, 150, 26, gbSize);
  udSize = new QSpinBox;
  // The upper bound caps the KB value, which FillFindCriteria later reads from the spin box text.
  udSize->setRange(0, 32767);
  udSize->setGroupSeparatorShown(false);
  place(udSize, "udSize", 36, 168, 150, 26, gbSize);
  udSize->findChild<QLineEdit*>()->setObjectName("edSize");

  gbDate = new QGroupBox;
  place(gbDate, "gbDate", 217, 246, 196, 212);
  cbDate = new QCheckBox("Search by Date");
  place(cbDate, "cbDate", 10, 8, 180, 22, gbDate);
  cmbCreated = new QComboBox;
  cmbCreated->addItems({"Created", "Modified", "Accessed"});
  cmbCreated->setCurrentIndex(0);
  place(cmbCreated, "cmbCreated", 20, 34, 166, 26, gbDate);
  rbtnLastWeek = new QRadioButton("Last Week");
  place(rbtnLastWeek, "rbtnLastWeek", 20, 64, 166, 20, gbDate);
  rbtnLastWeek->setChecked(true);
  rbtnLastMonth = new QRadioButton("Last Month");
  place(rbtnLastMonth, "rbtnLastMonth", 20, 84, 166, 20, gbDate);
  rbtnLastYear = new QRadioButton("Last Year");
  place(rbtnLastYear, "rbtnLastYear", 20, 104, 166, 20, gbDate);
  rbtnSpecifyDate = new QRadioButton("Specify a date");
  place(rbtnSpecifyDate, "rbtnSpecifyDate", 20, 124, 166, 20, gbDate);
  lblFrom = new QLabel("from");
  place(lblFrom, "lblFrom", 20, 152, 40, 24, gbDate);
  dtpFrom = new QDateEdit;
  dtpFrom->setCalendarPopup(true);
  place(dtpFrom, "dtpFrom", 62, 150, 124, 26, gbDate);
  lblTo = new QLabel("to");
  place(lblTo, "lblTo", 20, 182, 40, 24, gbDate);
  dtpTo = new QDateEdit;
  dtpTo->setCalendarPopup(true);
  place(dtpTo, "dtpTo", 62, 180, 124, 26, gbDate);

  // Both pickers start at today whenever the dialog is made; the dates are not stored.
  dtpFrom->setDate(QDate::currentDate());
  dtpTo->setDate(QDate::currentDate());
  // The collapsed height ends just above the bevel: 166 - 1 = 165.
  MinHeight = bvlAdvanced->y() - 1;
  MaxHeight = 470;
  setFixedSize(425, MaxHeight);
  ApplyFindTexts();
  // Both group checkboxes start unchecked, so these calls disable their dependent controls before
  // any toggle happens.
  SizeEnabling();
  DateEnabling();
  SetAdvanced(false);

  connect(btnAdvanced, &QPushButton::clicked, this, [this] { SetAdvanced(!FAdvanced); });
  connect(btnFind, &QPushButton::clicked, this, [this] { btnFindClick(); });
  // Code 2 is the cancel result; ShowFind also maps a closed window to 2.
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic("using_search.php"); });
  connect(cbSize, &QCheckBox::toggled, this, [this] { SizeEnabling(); });
  for (QRadioButton* r : {rbtnSmall, rbtnNotBig, rbtnBig, rbtnSpecifySize})
    connect(r, &QRadioButton::toggled, this, [this] { SizeEnabling(); });
  connect(cbDate, &QCheckBox::toggled, this, [this] { DateEnabling(); });
  for (QRadioButton* r : {rbtnLastWeek, rbtnLastMonth, rbtnLastYear, rbtnSpecifyDate})
    connect(r, &QRadioButton::toggled, this, [this] { DateEnabling(); });
}

void TfFind::ApplyFindTexts() {
  lblText->setText(Text("FindFile", 3, "Part of filename or full filename:"));
  cbCaseSensitive->setText(Text("FindFile", 4, "Case sensitive"));
  cbWholeWords->setText(Text("FindFile", 5, "Whole words only"));
  btnFind->setText(Text("e_Controls", 15, "Find"));
  btnCancel->setText(Text("e_Controls", 1, "Cancel"));
  btnHelp->setText(Text("e_Controls", 2, "Help"));
  cbHidden->setText(Text("FindFile", 6, "Search in Hidden files"));
  cbSystem->setText(Text("FindFile", 7, "Search in System files"));
  cbSize->setText(Text("FindFile", 8, "Search by Size"));
  rbtnSmall->setText(Text("FindFile", 9, "Small (less than 100 KB)"));
  rbtnNotBig->setText(Text("FindFile", 10, "Not Big (less than 1 MB)"));
  rbtnBig->setText(Text("FindFile", 11, "Big (most than 1 MB)"));
  rbtnSpecifySize->setText(Text("FindFile", 12, "Specify a size (in KB)"));
  // SetItems keeps the current choice while the item texts are replaced.
  SetItems(cmbAtLeast, {Text("FindFile", 13, "at Least"), Text("FindFile", 14, "at Most")});
  cbDate->setText(Text("FindFile", 15, "Search by Date"));
  SetItems(cmbCreated, {Text("FindFile", 16, "Created"), Text("FindFile", 17, "Modified"),
                        Text("FindFile", 18, "Accessed")});
  rbtnLastWeek->setText(Text("FindFile", 19, "Last Week"));
  rbtnLastMonth->setText(Text("FindFile", 20, "Last Month"));
  rbtnLastYear->setText(Text("FindFile", 21, "Last Year"));
  rbtnSpecifyDate->setText(Text("FindFile", 22, "Specify a date"));
  lblFrom->setText(Text("FindFile", 23, "from"));
  lblTo->setText(Text("FindFile", 24, "to"));
  setWindowTitle(Text("FindFile", 0, "Find File"));
}

void TfFind::SetFindCaption(const std::string& text) {
  const std::string format = LanguageText("FindFile", 25);
  // Without a language entry for the formatted caption, the plain title is used and `text` is not
  // shown.
  setWindowTitle(format.empty() ? Text("FindFile", 0, "Find File")
                                : QString::fromStdString(FormatLanguageText(format, {text})));
}

void TfFind::SetAdvanced(bool advanced) {
  FAdvanced = advanced;
  btnAdvanced->setText(advanced ? Text("FindFile", 2, "Advanced") + " <<" : Text("FindFile", 1, "Advanced") + " >>");
  // The dialog keeps a fixed size in both states; only this call changes its height.
  setFixedSize(425, advanced ? MaxHeight : MinHeight);
  gbProperties->setVisible(advanced);
  gbSize->setVisible(advanced);
  gbDate->setVisible(advanced);
}

void TfFind::SizeEnabling() {
  const bool on = cbSize->isChecked();
  for (QRadioButton* r : {rbtnSmall, rbtnNotBig, rbtnBig, rbtnSpecifySize}) r->setEnabled(on);
  // The "at least" box and the KB value are enabled only when both the size check and the specify
  // option are on.
  const bool specify = on && rbtnSpecifySize->isChecked();
  cmbAtLeast->setEnabled(specify);
  udSize->setEnabled(specify);
}

void TfFind::DateEnabling() {
  const bool on = cbDate->isChecked();
  cmbCreated->setEnabled(on);
  for (QRadioButton* r : {rbtnLastWeek, rbtnLastMonth, rbtnLastYear, rbtnSpecifyDate}) r->setEnabled(on);
  const bool specify = on && rbtnSpecifyDate->isChecked();
  // A braced list of QDateEdit and QLabel pointers cannot be deduced, so the element type is
  // spelled out.
  for (QWidget* w : std::initializer_list<QWidget*>{dtpFrom, dtpTo, lblFrom, lblTo}) w->setEnabled(specify);
}

TSizeType TfFind::GetSizeType() const {
  // Small is the answer whenever no other size option is checked.
  if (rbtnNotBig->isChecked()) return TSizeType::stNotBig;
  if (rbtnBig->isChecked()) return TSizeType::stBig;
  if (rbtnSpecifySize->isChecked()) return TSizeType::stSpecify;
  return TSizeType::stSmall;
}

TDateType TfFind::GetDateType() const {
  if (rbtnLastMonth->isChecked()) return TDateType::dtLastMonth;
  if (rbtnLastYear->isChecked()) return TDateType::dtLastYear;
  if (rbtnSpecifyDate->isChecked()) return TDateType::dtSpecify;
  return TDateType::dtLastWeek;
}

void TfFind::ExchangeFindSettings(bool load) {
  TSettings::TFind& f = Settings.Find;
  if (load) {
    SetAdvanced(f.Advanced);
    cmbText->setEditText(QString::fromStdString(f.Text));
    cbCaseSensitive->setChecked(f.CaseSensitive);
    cbWholeWords->setChecked(f.WholeWords);
    cbHidden->setChecked(f.HiddenFiles);
    cbSystem->setChecked(f.SystemFiles);
    cbSize->setChecked(f.BySize);
    QRadioButton* sizes[] = {rbtnSmall, rbtnNotBig, rbtnBig, rbtnSpecifySize};
    // Stored indices follow the enum order. An out-of-range value leaves the constructor's default
    // choice.
    if (f.SizeType >= 0 && f.SizeType < 4) sizes[f.SizeType]->setChecked(true);
    if (f.SizeAtLeast >= 0 && f.SizeAtLeast < cmbAtLeast->count()) cmbAtLeast->setCurrentIndex(f.SizeAtLeast);
    // QSpinBox clamps the stored value to 0..32767.
    udSize->setValue(f.SizeSpecify);
    cbDate->setChecked(f.ByDate);
    if (f.DateCreated >= 0 && f.DateCreated < cmbCreated->count()) cmbCreated->setCurrentIndex(f.DateCreated);
    QRadioButton* dates[] = {rbtnLastWeek, rbtnLastMonth, rbtnLastYear, rbtnSpecifyDate};
    if (f.DateType >= 0 && f.DateType < 4) dates[f.DateType]->setChecked(true);
    // setChecked emits toggled only when the state changes, so the enabling is applied here
    // explicitly.
    SizeEnabling();
    DateEnabling();
    return;
  }
  f.Advanced = FAdvanced;
  // Called from Find after trimming, so the stored text is the trimmed one.
  f.Text = cmbText->currentText().toStdString();
  f.CaseSensitive = cbCaseSensitive->isChecked();
  f.WholeWords = cbWholeWords->isChecked();
  f.HiddenFiles = cbHidden->isChecked();
  f.SystemFiles = cbSystem->isChecked();
  f.BySize = cbSize->isChecked();
  f.SizeType = static_cast<int>(GetSizeType());
  f.SizeAtLeast = cmbAtLeast->currentIndex();
  f.SizeSpecify = udSize->value();
  f.ByDate = cbDate->isChecked();
  f.DateCreated = cmbCreated->currentIndex();
  f.DateType = static_cast<int>(GetDateType());
}

void TfFind::FillFindCriteria(TFilledData& data) const {
  data.Text = cmbText->currentText().toStdString();
  data.UpperText = FindUpperCase(data.Text);
  data.CaseSensitive = cbCaseSensitive->isChecked();
  data.WholeWords = cbWholeWords->isChecked();
  data.Advanced = FAdvanced;
  data.Hidden = cbHidden->isChecked();
  data.System = cbSystem->isChecked();
  data.Size = cbSize->isChecked();
  data.SizeType = GetSizeType();
  // Index 0 means at least and index 1 means at most, as SizePasses reads them.
  data.SizeSpecify = cmbAtLeast->currentIndex();
  bool ok = false;
  // The value is taken from the text. A text that does not parse gives 0.
  const qlonglong kb = udSize->text().trimmed().toLongLong(&ok);
  data.SizeValue = ok ? kb : 0;
  data.Date = cbDate->isChecked();
  data.DateCreated = cmbCreated->currentIndex();
  data.DateType = GetDateType();
  // Both dates become midnights. A "from" date later than "to" lets no file pass.
  data.DateFrom = DayOf(dtpFrom->date());
  data.DateTo = DayOf(dtpTo->date());
}

void TfFind::btnFindClick() {
  try {
    // Trimming first makes the history, the settings and the criteria all get the same text.
    cmbText->setEditText(cmbText->currentText().trimmed());
    AddComboBoxHistory(cmbText);
    ExchangeFindSettings(false);
    FillFindCriteria(FilledData);
  } catch (...) {
  }
  done(1);
}

void TfFind::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Settings are loaded only on the first show, so showing the dialog again does not undo the
  // user's edits.
  if (shown_) return;
  shown_ = true;
  try {
    ExchangeFindSettings(true);
  } catch (...) {
  }
  cmbText->setFocus();
  // Selecting the text lets typing replace the previous search.
  cmbText->lineEdit()->selectAll();
}

TfFind* FindDialog() { return gFind.data(); }

int ShowFind(const std::string& text) {
  // A second request while a dialog is open returns 2 without showing anything.
  if (!gFind.isNull()) return 2;
  int result = 2;
  TfFind* dialog = nullptr;
  try {
    dialog = new TfFind(nullptr);
    gFind = dialog;
    dialog->SetFindCaption(text);
    RestoreOrSaveFormPosition(dialog, true);
    result = dialog->exec() == 1 ? 1 : 2;
    RestoreOrSaveFormPosition(dialog, false);
  } catch (...) {
    result = 2;
  }
  // Deleting a null pointer does nothing, which covers a constructor that threw.
  delete dialog;
  gFind = nullptr;
  return result;
}
