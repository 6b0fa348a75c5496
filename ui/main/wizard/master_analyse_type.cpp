/*
 * Builds the wizard page that chooses between fast analysis and full analysis, and for full
 * analysis which file-system boxes and the deep-scan box are ticked. PrepareInfo is the entry
 * point: it records the drive, sets the texts, applies the defaults that AnalyseTypePreset derives
 * from the drive's recognised file systems, then syncs the enabled states and tells
 * OnSetNextEnabled whether Next may be pressed. Defaults are written with signals blocked, so the
 * toggled handlers react only to user clicks, and the refresh is done once by hand.
 * PartRecAnalyseInfo turns the final state into the analysis request.
 */
#include "ui/main/wizard/master_analyse_type.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "engine/core/drives.h"
#include "ui/main/wizard/master_texts.h"

using mastertext::Fmt;
using mastertext::Q;

TfrmMasterAnalyseType::TfrmMasterAnalyseType(QWidget* parent) : QWidget(parent) {
  setObjectName("frmMasterAnalyseType");
  auto* col = new QVBoxLayout(this);
  lblDisk = new QLabel("Selected disk", this);
  lblDisk->setWordWrap(true);
  col->addWidget(lblDisk);
  auto* pnMain = new QWidget(this);
  auto* main = new QVBoxLayout(pnMain);
  rbFast = new QRadioButton("Fast scanning", pnMain);
  rbFast->setChecked(true);
  main->addWidget(rbFast);
  rbFull = new QRadioButton("Full analyse (search all recoverable information)", pnMain);
  main->addWidget(rbFull);
  auto* grid = new QGridLayout();
  grid->setContentsMargins(24, 0, 0, 0);
  // The boxes fill a grid seven rows high, column by column: box i goes to row i % 7 and column i
  // / 7, so box 9 lands in row 2 of column 1. This matches the caption table's order of the left
  // column first, then the right.
  for (int i = 0; i < kAnalyseTypeBoxCount; ++i) {
    cbTypes[static_cast<size_t>(i)] = new QCheckBox(AnalyseTypeBoxCaption(i), pnMain);
    grid->addWidget(cbTypes[static_cast<size_t>(i)], i % 7, i / 7);
    connect(cbTypes[static_cast<size_t>(i)], &QCheckBox::toggled, this, [this] { CheckNextEnabled(); });
  }
  main->addLayout(grid);
  cbDeep = new QCheckBox("Deep analyse (search files by signatures)", pnMain);
  auto* deepRow = new QVBoxLayout();
  deepRow->setContentsMargins(24, 6, 0, 0);
  deepRow->addWidget(cbDeep);
  main->addLayout(deepRow);
  connect(cbDeep, &QCheckBox::toggled, this, [this] { CheckNextEnabled(); });
  col->addWidget(pnMain);
  col->addStretch(1);
  lblInfo = new QLabel(this);
  lblInfo->setWordWrap(true);
  col->addWidget(lblInfo);
  // The radios are auto-exclusive, so one switch emits toggled on both and the handler runs twice;
  // it only recomputes state, so the repeat does no harm.
  for (QRadioButton* rb : {rbFast, rbFull})
    connect(rb, &QRadioButton::toggled, this, [this] {
      UpdateControls();
      CheckNextEnabled();
    });
}

void TfrmMasterAnalyseType::ApplyTexts() {
  rbFast->setText(Q(lang::MasterAnalyseType[10]));
  rbFull->setText(Q(lang::MasterAnalyseType[12]));
  cbDeep->setText(Q(lang::MasterAnalyseType[13]));
  for (int i = 0; i < kAnalyseTypeBoxCount; ++i) cbTypes[static_cast<size_t>(i)]->setText(AnalyseTypeBoxCaption(i));
}

void TfrmMasterAnalyseType::SetDefaultChoices() {
  // A drive number outside the list counts as a drive on which nothing was recognised.
  const bool valid = !Drives.IsWrongNumber(FDriveNumber);
  const bool physical = valid && Drives.IsPhysical(FDriveNumber);
  std::vector<TFileSystem> volumeSystems;
  // For a physical disk the preset looks at the file systems of its volumes. Volume numbers that
  // do not index the drive list are skipped.
  if (physical)
    for (int v : Drives.GetPhysicalDriveVolumes(FDriveNumber, false))
      if (!Drives.IsWrongNumber(v)) volumeSystems.push_back(Drives.List[static_cast<size_t>(v)].FileSystem);
  const TFileSystem own = valid ? Drives.List[static_cast<size_t>(FDriveNumber)].FileSystem : TFileSystem::fsUnknown;
  const TAnalyseTypePreset preset = AnalyseTypePreset(physical, volumeSystems, own);
  // Blocked signals keep the toggled handlers from running on a half-applied preset; PrepareInfo
  // refreshes the controls afterwards.
  const QSignalBlocker b1(rbFast), b2(rbFull);
  rbFast->setEnabled(preset.FastEnabled);
  rbFast->setChecked(preset.FastSelected);
  rbFull->setChecked(!preset.FastSelected);
  for (int i = 0; i < kAnalyseTypeBoxCount; ++i) {
    const QSignalBlocker b(cbTypes[static_cast<size_t>(i)]);
    cbTypes[static_cast<size_t>(i)]->setChecked(preset.Ticked.Has(AnalyseTypeOfBox(i)));
  }
  const QSignalBlocker b3(cbDeep);
  cbDeep->setChecked(preset.Ticked.Has(TPartRecAnalyseType::atDeep));
}

// The file-system boxes and the deep box are editable only under full analysis; the info label
// switches between two texts.
void TfrmMasterAnalyseType::UpdateControls() {
  const bool full = rbFull->isChecked();
  for (QCheckBox* cb : cbTypes) cb->setEnabled(full);
  cbDeep->setEnabled(full);
  lblInfo->setText(Q(full ? lang::MasterAnalyseType[16] : lang::MasterAnalyseType[17]));
}

// Reads the boxes whether or not they are enabled; under fast analysis AnalyseTypeChoice ignores
// this set.
TPartRecAnalyseTypes TfrmMasterAnalyseType::Ticked() const {
  TPartRecAnalyseTypes set;
  for (int i = 0; i < kAnalyseTypeBoxCount; ++i)
    if (cbTypes[static_cast<size_t>(i)]->isChecked()) set.Include(AnalyseTypeOfBox(i));
  if (cbDeep->isChecked()) set.Include(TPartRecAnalyseType::atDeep);
  return set;
}

void TfrmMasterAnalyseType::CheckNextEnabled() {
  if (OnSetNextEnabled) OnSetNextEnabled(this, AnalyseTypeNextAllowed(rbFull->isChecked(), Ticked()));
}

TPartRecAnalyseInfo TfrmMasterAnalyseType::PartRecAnalyseInfo() const {
  return AnalyseTypeChoice(rbFull->isChecked(), Ticked());
}

// Order matters: the texts and the preset come first, the forced full selection overrides the
// preset, and only then are the enabled states and Next recomputed.
void TfrmMasterAnalyseType::PrepareInfo(int driveNumber, bool selectFullAnalyse) {
  try {
    FDriveNumber = driveNumber;
    // A drive number outside the list shows an empty caption rather than indexing the list.
    const std::string caption =
        Drives.IsWrongNumber(driveNumber) ? std::string() : Drives.List[static_cast<size_t>(driveNumber)].Caption;
    lblDisk->setText(Fmt(lang::MasterAnalyseType[2], {caption}));
    ApplyTexts();
    SetDefaultChoices();
    // Applied after the preset so that it wins; signals are blocked because UpdateControls below
    // performs the refresh.
    if (selectFullAnalyse) {
      const QSignalBlocker b(rbFull);
      rbFull->setChecked(true);
    }
    UpdateControls();
    CheckNextEnabled();
  } catch (...) {
  }
}
