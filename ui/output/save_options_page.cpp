/*
 * Builds the recovery wizard's page for saving into a folder and moves its choices to and from the
 * Master_Recovery section of the settings. The constructor lays out the path row, the three option
 * boxes and the two space labels, then installs default hooks for free space, the FAT test, the
 * folder chooser and the source-drive test. The other methods reach these services only through
 * the hook members, so tests can swap them. PrepareInfo shows the needed space and loads the
 * settings into the controls, which also refreshes the free space; ApplySettings(false) writes the
 * controls back.
 */
#include "ui/output/save_options_page.h"

#include <QCheckBox>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/folder_picker.h"
#include "platform/device.h"
#include "ui/output/path_row.h"
#include "ui/output/recovery_wizard_rules.h"
#include "ui/output/replacement_char_field.h"
#include "output/save_to_folder.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

TfrmSaveOptions::TfrmSaveOptions(QWidget* parent) : QWidget(parent) {
  setObjectName("frmSaveOptions");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 16, 24, 16);
  layout->setSpacing(8);

  // The path row calls back into btnPathClick for its button and edPathChange for its edit box.
  AddPathRow(this, layout, lblPath, edPath, btnPath, [this] { btnPathClick(); }, [this] { edPathChange(); });
  layout->addSpacing(8);

  cbRestoreFolders = new QCheckBox(this);
  cbRestoreFolders->setObjectName("cbRestoreFolders");
  cbRecoveryADS = new QCheckBox(this);
  cbRecoveryADS->setObjectName("cbRecoveryADS");
  auto* replaceRow = new QHBoxLayout;
  cbReplaceSymbols = new QCheckBox(this);
  cbReplaceSymbols->setObjectName("cbReplaceSymbols");
  edUnknownSymbols = new QLineEdit(this);
  edUnknownSymbols->setObjectName("edUnknownSymbols");
  edUnknownSymbols->setFixedWidth(32);
  edUnknownSymbols->setAlignment(Qt::AlignCenter);
  // Key events of the replacement field pass through eventFilter first, so
  // FilterReplacementCharKey can consume them before the edit box sees them.
  edUnknownSymbols->installEventFilter(this);
  replaceRow->addWidget(cbReplaceSymbols);
  replaceRow->addWidget(edUnknownSymbols);
  replaceRow->addStretch(1);
  layout->addWidget(cbRestoreFolders);
  layout->addWidget(cbRecoveryADS);
  layout->addLayout(replaceRow);
  layout->addStretch(1);
  lblSpaceRequired = new QLabel(this);
  lblSpaceRequired->setObjectName("lblSpaceRequired");
  lblSpaceAvailable = new QLabel(this);
  lblSpaceAvailable->setObjectName("lblSpaceAvailable");
  layout->addWidget(lblSpaceRequired);
  layout->addWidget(lblSpaceAvailable);

  // Defaults for the hooks; each stays replaceable after construction.
  OnGetFreeSize = [](const std::string& folder) { return platform::FreeBytes(folder); };
  OnIsTargetFAT = [](const std::string& target) { return IsTargetFAT(target); };
  OnBrowseForFolder = [this](const QString& caption, const QString& start) {
    return BrowseForFolder(this, caption, start, true);
  };
  OnIsTargetOnSourceDrive = [](const std::string& target, int driveNumber) {
    return IsTargetOnSourceDrive(target, driveNumber);
  };

  // clicked fires only on user action, not on setChecked, so ApplySettings sets the field's
  // enabled state itself.
  connect(cbReplaceSymbols, &QCheckBox::clicked, this, [this] { cbReplaceSymbolsClick(); });
  ChangeLanguage();
}

void TfrmSaveOptions::ChangeLanguage() {
  lblPath->setText(Q(lang::MasterSaveOptions[2]));
  cbRestoreFolders->setText(Q(lang::MasterSaveOptions[4]));
  cbRecoveryADS->setText(Q(lang::MasterSaveOptions[5]));
  cbReplaceSymbols->setText(Q(lang::MasterSaveOptions[6]));
  btnPath->setToolTip(Q(lang::MasterSaveOptions[3]));
}

void TfrmSaveOptions::PrepareInfo(int64_t spaceRequired) {
  ChangeLanguage();
  // FormatSize with 0 is applied to spaceRequired and the result is put into the language text as
  // its single argument.
  lblSpaceRequired->setText(Q(FormatLanguageText(lang::MasterSaveOptions[9], {FormatSize(spaceRequired, 0)})));
  ApplySettings(true);
}

void TfrmSaveOptions::ApplySettings(bool toForm) {
  auto& settings = Settings.Master_Recovery;
  if (toForm) {
    QString path = Q(settings.Path).trimmed();
    // A stored path that is empty or only spaces is replaced by the suggested folder, built from
    // the home folder and a language text.
    if (path.isEmpty())
      path = Q(DefaultRecoveryFolder(QDir::homePath().toStdString(), lang::MasterSaveOptions[8]));
    edPath->setText(path);
    cbRestoreFolders->setChecked(settings.Folders);
    cbRecoveryADS->setChecked(settings.ADS);
    cbReplaceSymbols->setChecked(settings.CanReplaceSymbols);
    edUnknownSymbols->setText(Q(settings.UnknownSymbols));
    // Needed here because setChecked above does not emit clicked, so cbReplaceSymbolsClick does
    // not run.
    edUnknownSymbols->setEnabled(settings.CanReplaceSymbols);
    // Refreshes the free-space label for the loaded path; no lookup happens if its storage is the
    // one already shown.
    edPathChange();
  } else {
    settings.Path = edPath->text().trimmed().toStdString();
    settings.Folders = cbRestoreFolders->isChecked();
    settings.ADS = cbRecoveryADS->isChecked();
    settings.CanReplaceSymbols = cbReplaceSymbols->isChecked();
    // The replacement text is stored as typed, without trimming.
    settings.UnknownSymbols = edUnknownSymbols->text().toStdString();
  }
}

bool TfrmSaveOptions::CurrentDriveForRecovery() const {
  return PathOnCurrentSourceDrive(edPath, OnIsTargetOnSourceDrive);
}

bool TfrmSaveOptions::DriveFAT() const {
  const std::string target = edPath->text().trimmed().toStdString();
  try {
    // An empty folder, a missing hook or a hook that throws all answer false.
    return !target.empty() && OnIsTargetFAT && OnIsTargetFAT(target);
  } catch (...) {
    return false;
  }
}

void TfrmSaveOptions::btnPathClick() {
  if (!OnBrowseForFolder) return;
  // The chooser opens at the nearest existing folder of the typed path. Cancelling returns an
  // empty text, which leaves the path unchanged.
  const QString start = Q(ExistingAncestor(edPath->text().trimmed().toStdString()));
  const QString chosen = OnBrowseForFolder(Q(lang::MasterSaveOptions[7]), start);
  if (!chosen.isEmpty()) edPath->setText(chosen);
}

void TfrmSaveOptions::edPathChange() {
  try {
    const std::string path = edPath->text().trimmed().toStdString();
    const std::string key = path.empty() ? std::string() : TargetStorageKey(path);
    // Without a storage key, the free space is unknown, so the label and the remembered storage
    // are cleared.
    if (key.empty()) {
      LastSelectedDrive.clear();
      lblSpaceAvailable->clear();
      return;
    }
    // If a second folder is typed on the storage already shown, this returns without a lookup and
    // FreeSizeLookups stays the same; a lookup happens only when the storage changes.
    if (key == LastSelectedDrive) return;
    ++FreeSizeLookups;
    // The space is asked for the nearest existing folder, because the target itself may not exist
    // yet. A missing hook gives -1.
    const int64_t free = OnGetFreeSize ? OnGetFreeSize(ExistingAncestor(path)) : -1;
    if (free >= 0) {
      LastSelectedDrive = key;
      lblSpaceAvailable->setText(Q(FormatLanguageText(lang::MasterSaveOptions[10], {FormatSize(free, 0)})));
    } else {
      // A failed lookup forgets the storage, so the next edit on the same storage tries again.
      LastSelectedDrive.clear();
      lblSpaceAvailable->clear();
    }
  } catch (...) {
    LastSelectedDrive.clear();
    lblSpaceAvailable->clear();
  }
}

void TfrmSaveOptions::cbReplaceSymbolsClick() {
  edUnknownSymbols->setEnabled(cbReplaceSymbols->isChecked());
  // Focus is moved only while the page is shown.
  if (cbReplaceSymbols->isChecked() && isVisible()) edUnknownSymbols->setFocus();
}

bool TfrmSaveOptions::eventFilter(QObject* watched, QEvent* event) {
  // Returning true consumes the event; anything else goes on to the base filter.
  if (watched == edUnknownSymbols && FilterReplacementCharKey(edUnknownSymbols, event)) return true;
  return QWidget::eventFilter(watched, event);
}
