/*
 * Builds the ZIP options page of the recovery wizard and turns its controls into the values the
 * wizard reads: the archive path, the compression method, the volume size in bytes and the
 * password. Free functions parse a typed volume size against a unit list whose index picks a byte
 * factor, and map the unit word in a text back to a unit index. The constructor lays out the
 * controls, fills the volume and unit lists with empty items that ChangeLanguage then names, and
 * connects the checkboxes that enable their fields. ApplySettings moves the path and name-repair
 * options between the controls and the shared Settings object, in either direction.
 */
#include "ui/output/zip_options_page.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cmath>
#include <limits>

#include "foundation/language.h"
#include "foundation/settings.h"
#include "output/save_to_folder.h"
#include "ui/output/path_row.h"
#include "ui/output/replacement_char_field.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Text of entry `index` of the e_General language section. The volume presets and the unit list
// both take their unit words from here, so a preset and its unit item carry the same word.
QString General(int index) { return Q(LanguageText("e_General", index)); }

// The presets of the volume list: a number and the unit word (e_General entry) it is shown with.
struct TVolumePreset {
  const char* Number;
  int Unit;
  const char* Tail;
};
// Unit 1 and Unit 2 are also the indexes of the matching items in the unit list, so
// SelectVolumeUnit can find a preset's unit by its word. The last entry must stay at the index
// kFAT32Preset.
constexpr TVolumePreset kVolumePresets[] = {
    {"100", 1, ""}, {"512", 1, ""}, {"1", 2, ""}, {"5", 2, ""}, {"100", 2, ""}, {"4,095", 2, " (FAT32)"},
};

}  // namespace

// Index 0 is bytes, 1 is 1024 and 3 is 2^30. Index 2 and every other index, including -1 from a
// combo with no current item, fall to 2^20.
int64_t VolumeUnitFactor(int unitIndex) {
  switch (unitIndex) {
    case 0:
      return 1;
    case 1:
      return 1024;
    case 3:
      return 1073741824;
    case 2:
    default:
      return 1048576;
  }
}

// Only the text before the first space is read, so the unit word the presets carry is ignored and
// the unit comes from unitIndex. In an English locale, "700 MB" with unit 2 gives 700 * 1048576 =
// 734003200. "1.5" with unit 3 takes the decimal path and gives round(1.5 * 1073741824) =
// 1610612736.
int64_t ParseVolumeSize(const QString& text, int unitIndex, const QLocale& locale) {
  QString number = text.trimmed();
  const int space = number.indexOf(' ');
  if (space >= 0) number = number.left(space);
  // Group separators are removed first, so "1,024" in an English locale reads as 1024.
  number.remove(locale.groupSeparator());
  const int64_t factor = VolumeUnitFactor(unitIndex);
  bool ok = false;
  if (number.contains(locale.decimalPoint())) {
    const double value = locale.toDouble(number, &ok);
    // A failed parse, an infinity, a NaN or a negative size all give 0, the same value as having
    // no volumes.
    if (!ok || !std::isfinite(value) || value < 0) return 0;
    const double bytes = std::round(value * static_cast<double>(factor));
    // 9.2e18 lies just below the int64 maximum, so the cast cannot overflow; larger sizes give 0.
    return bytes < 9.2e18 ? static_cast<int64_t>(bytes) : 0;
  }
  const qlonglong value = number.toLongLong(&ok);
  // Comparing against max / factor before multiplying keeps value * factor inside int64; a larger
  // value gives 0.
  if (!ok || value < 0 || value > std::numeric_limits<int64_t>::max() / factor) return 0;
  return static_cast<int64_t>(value) * factor;
}

// Takes the word after the first space, up to the next space, and compares it case-insensitively
// with each unit name. For example, "4,095 MB (FAT32)" yields "mb" and so the MB index. A text
// without a space names no unit.
int VolumeUnitOfText(const QString& text, const QStringList& unitNames) {
  const QString t = text.trimmed().toLower();
  const int space = t.indexOf(' ');
  if (space < 0) return -1;
  QString word = t.mid(space + 1);
  const int next = word.indexOf(' ');
  if (next >= 0) word = word.left(next);
  word = word.trimmed();
  for (int i = 0; i < unitNames.size(); ++i)
    if (unitNames[i].toLower() == word) return i;
  return -1;
}

TfrmZIPOptions::TfrmZIPOptions(QWidget* parent) : QWidget(parent) {
  setObjectName("frmZIPOptions");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->setSpacing(8);

  // These helpers create the path and name-repair widgets. They must run before ChangeLanguage,
  // which sets the texts of lblPath, cbRestoreFolders and cbReplaceSymbols.
  AddPathRow(this, layout, lblPath, edPath, btnPath, [this] { btnPathClick(); });
  layout->addSpacing(4);

  AddNameOptionRows(this, layout, cbRestoreFolders, cbReplaceSymbols, edUnknownSymbols);
  layout->addSpacing(4);

  lblCompression = new QLabel(this);
  lblCompression->setObjectName("lblCompression");
  layout->addWidget(lblCompression);
  auto* methodRow = new QHBoxLayout;
  methodRow->setContentsMargins(16, 0, 0, 0);
  // The button group keeps the four methods mutually exclusive, and Normal is checked below as the
  // starting choice.
  auto* methods = new QButtonGroup(this);
  rbCompressionStore = new QRadioButton(this);
  rbCompressionFast = new QRadioButton(this);
  rbCompressionNormal = new QRadioButton(this);
  rbCompressionBest = new QRadioButton(this);
  rbCompressionStore->setObjectName("rbCompressionStore");
  rbCompressionFast->setObjectName("rbCompressionFast");
  rbCompressionNormal->setObjectName("rbCompressionNormal");
  rbCompressionBest->setObjectName("rbCompressionBest");
  for (QRadioButton* b : {rbCompressionStore, rbCompressionFast, rbCompressionNormal, rbCompressionBest}) {
    methods->addButton(b);
    methodRow->addWidget(b);
  }
  methodRow->addStretch(1);
  rbCompressionNormal->setChecked(true);
  layout->addLayout(methodRow);
  layout->addSpacing(4);

  auto* volumeRow = new QHBoxLayout;
  cbVolumes = new QCheckBox(this);
  cbVolumes->setObjectName("cbVolumes");
  cmbVolumes = new QComboBox(this);
  cmbVolumes->setObjectName("cmbVolumes");
  cmbVolumes->setEditable(true);
  // The list stays editable so any size can be typed. NoInsert keeps typed texts from becoming
  // items, so the item count and kFAT32Preset stay fixed.
  cmbVolumes->setInsertPolicy(QComboBox::NoInsert);
  cmbVolumes->setMinimumWidth(160);
  // The items start empty and ChangeLanguage names them. Their count follows the preset table.
  for (int i = 0; i < static_cast<int>(std::size(kVolumePresets)); ++i) cmbVolumes->addItem(QString());
  cmbVolumesType = new QComboBox(this);
  cmbVolumesType->setObjectName("cmbVolumesType");
  // Four units, matching the indexes that VolumeUnitFactor distinguishes.
  for (int i = 0; i < 4; ++i) cmbVolumesType->addItem(QString());
  volumeRow->addWidget(cbVolumes);
  volumeRow->addWidget(cmbVolumes);
  volumeRow->addWidget(cmbVolumesType);
  volumeRow->addStretch(1);
  layout->addLayout(volumeRow);

  auto* passwordRow = new QHBoxLayout;
  cbPassword = new QCheckBox(this);
  cbPassword->setObjectName("cbPassword");
  edPassword = new QLineEdit(this);
  edPassword->setObjectName("edPassword");
  // Masked as any password field is, so that it does not show on screen or in screenshots.
  edPassword->setEchoMode(QLineEdit::Password);
  edPassword->setMinimumWidth(200);
  passwordRow->addWidget(cbPassword);
  passwordRow->addWidget(edPassword);
  passwordRow->addStretch(1);
  layout->addLayout(passwordRow);
  layout->addStretch(1);

  // Default hooks: a real save dialog and the real drive check.
  OnBrowseForFile = [this](const QString& filter, const QString& start) {
    return QFileDialog::getSaveFileName(this, QString(), start, filter);
  };
  OnIsTargetOnSourceDrive = [](const std::string& target, int driveNumber) {
    return IsTargetOnSourceDrive(target, driveNumber);
  };

  connect(cbPassword, &QCheckBox::clicked, this, [this] { cbPasswordClick(); });
  connect(cbVolumes, &QCheckBox::clicked, this, [this] { cbVolumesClick(); });
  connect(cbReplaceSymbols, &QCheckBox::clicked, this, [this] { cbReplaceSymbolsClick(); });
  // Every edit or choice in the volume list re-selects the unit named in its text, so picking "512
  // KB" switches the unit list to KB.
  connect(cmbVolumes, &QComboBox::editTextChanged, this, [this] { SelectVolumeUnit(); });
  // Texts must exist before a preset is selected: the selection below emits editTextChanged with
  // the preset's text, and the unit lookup compares words.
  ChangeLanguage();
  // Preset 2 is "1" with unit 2, and unit 2 is MB, so the starting size is 1 MB.
  cmbVolumes->setCurrentIndex(2);
  cmbVolumesType->setCurrentIndex(2);
  // Both checkboxes start unchecked, so these calls disable the volume and password fields until
  // they are ticked.
  cbVolumesClick();
  cbPasswordClick();
}

// Renames every control from the MasterZIPOptions section and rebuilds the preset and unit texts,
// keeping the selected items and any typed size.
void TfrmZIPOptions::ChangeLanguage() {
  const auto text = [](int i) { return Q(LanguageText("MasterZIPOptions", i)); };
  lblPath->setText(text(2));
  cbRestoreFolders->setText(text(3));
  cbReplaceSymbols->setText(text(4));
  lblCompression->setText(text(5));
  rbCompressionStore->setText(text(6));
  rbCompressionFast->setText(text(7));
  rbCompressionNormal->setText(text(8));
  rbCompressionBest->setText(text(9));
  cbVolumes->setText(text(10));
  cbPassword->setText(text(11));
  const int volume = cmbVolumes->currentIndex();
  const int unit = cmbVolumesType->currentIndex();
  const QString typed = cmbVolumes->currentText();
  // True when the edit text is just the selected preset's text in the old language; only then is
  // it replaced by the new wording instead of kept.
  const bool typedPreset = volume >= 0 && typed == cmbVolumes->itemText(volume);
  // Blocks editTextChanged while the items are renamed, so SelectVolumeUnit does not switch the
  // unit mid-rebuild; the saved unit is restored below instead.
  const QSignalBlocker block(cmbVolumes);
  for (int i = 0; i < static_cast<int>(std::size(kVolumePresets)); ++i) {
    const TVolumePreset& p = kVolumePresets[i];
    // For example, preset 5 becomes "4,095", a space, the unit word, then " (FAT32)".
    cmbVolumes->setItemText(i, QString("%1 %2%3").arg(p.Number, General(p.Unit), p.Tail));
  }
  for (int i = 0; i < 4; ++i) cmbVolumesType->setItemText(i, General(i));
  if (volume >= 0) cmbVolumes->setCurrentIndex(volume);
  // A size the user typed stays as typed.
  if (!typedPreset && !typed.isEmpty()) cmbVolumes->setEditText(typed);
  cmbVolumesType->setCurrentIndex(unit);
}

void TfrmZIPOptions::PrepareInfo() {
  ChangeLanguage();
  ApplySettings(true);
}

// The path is trimmed in both directions. When saving, the replacement field's whole text is
// stored; when loading, only its first character is shown.
void TfrmZIPOptions::ApplySettings(bool toForm) {
  auto& recovery = Settings.Master_Recovery;
  if (toForm) {
    edPath->setText(Q(Settings.Master_ZIP.File).trimmed());
    cbRestoreFolders->setChecked(recovery.Folders);
    cbReplaceSymbols->setChecked(recovery.CanReplaceSymbols);
    // An empty setting leaves the field as it was.
    const QString first = FirstCharacter(Q(recovery.UnknownSymbols));
    if (!first.isEmpty()) edUnknownSymbols->setText(first);
    // The field follows the checkbox here because setChecked does not emit clicked, so
    // cbReplaceSymbolsClick does not run.
    edUnknownSymbols->setEnabled(cbReplaceSymbols->isChecked());
  } else {
    Settings.Master_ZIP.File = edPath->text().trimmed().toStdString();
    recovery.Folders = cbRestoreFolders->isChecked();
    recovery.CanReplaceSymbols = cbReplaceSymbols->isChecked();
    recovery.UnknownSymbols = edUnknownSymbols->text().toStdString();
  }
}

void TfrmZIPOptions::SetFocusToPath() {
  if (isVisible()) edPath->setFocus();
}

std::string TfrmZIPOptions::FileName() const { return edPath->text().toStdString(); }

// The buttons are exclusive; if none were checked, the result would be Normal, the starting
// choice.
TCompressionMethod TfrmZIPOptions::CompressionMethod() const {
  if (rbCompressionStore->isChecked()) return TCompressionMethod::cmStore;
  if (rbCompressionFast->isChecked()) return TCompressionMethod::cmFast;
  if (rbCompressionBest->isChecked()) return TCompressionMethod::cmBest;
  return TCompressionMethod::cmNormal;
}

int64_t TfrmZIPOptions::VolumeSize() const {
  // Any exception while reading the controls or parsing the size counts as no volumes.
  try {
    if (!cbVolumes->isChecked()) return 0;
    const QString text = cmbVolumes->currentText().trimmed();
    // The FAT32 preset is recognised by its text: its "4,095" is no number in every locale.
    if (text == cmbVolumes->itemText(kFAT32Preset).trimmed()) return kFAT32VolumeSize;
    return ParseVolumeSize(text, cmbVolumesType->currentIndex(), Locale);
  } catch (...) {
    return 0;
  }
}

std::string TfrmZIPOptions::Password() const {
  // The password is trimmed, so leading and trailing blanks are never part of it.
  return cbPassword->isChecked() ? edPassword->text().trimmed().toStdString() : std::string();
}

bool TfrmZIPOptions::CurrentDriveForRecovery() const {
  return PathOnCurrentSourceDrive(edPath, OnIsTargetOnSourceDrive);
}

void TfrmZIPOptions::btnPathClick() {
  // Without a browse hook, the button does nothing.
  if (!OnBrowseForFile) return;
  const QString filter = QString("%1 (*.zip)").arg(Q(LanguageText("MasterZIPOptions", 12)));
  const QString chosen = OnBrowseForFile(filter, edPath->text().trimmed());
  // An empty result, as on cancel, keeps the current path.
  if (!chosen.isEmpty()) edPath->setText(chosen);
}

void TfrmZIPOptions::cbPasswordClick() { edPassword->setEnabled(cbPassword->isChecked()); }

void TfrmZIPOptions::cbVolumesClick() {
  cmbVolumes->setEnabled(cbVolumes->isChecked());
  cmbVolumesType->setEnabled(cbVolumes->isChecked());
}

void TfrmZIPOptions::cbReplaceSymbolsClick() { ReplaceSymbolsClick(this, cbReplaceSymbols, edUnknownSymbols); }

void TfrmZIPOptions::SelectVolumeUnit() {
  QStringList units;
  // The unit names are collected as currently shown, so the match uses the active language.
  for (int i = 0; i < cmbVolumesType->count(); ++i) units << cmbVolumesType->itemText(i);
  const int unit = VolumeUnitOfText(cmbVolumes->currentText(), units);
  // A text with no known unit word leaves the unit list as it is.
  if (unit >= 0) cmbVolumesType->setCurrentIndex(unit);
}

bool TfrmZIPOptions::eventFilter(QObject* watched, QEvent* event) {
  // Events for the replacement field go to FilterReplacementCharKey first; when it handles one,
  // the event is consumed and never reaches the field.
  if (watched == edUnknownSymbols && FilterReplacementCharKey(edUnknownSymbols, event)) return true;
  return QWidget::eventFilter(watched, event);
}
