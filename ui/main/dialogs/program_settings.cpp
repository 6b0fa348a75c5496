/*
 * Builds the Program Settings dialog and connects it to the settings, the main window and the file
 * manager command. The constructor lays out three tabs of check boxes and ApplyTexts fills their
 * captions from the language file, with English fallbacks. On each show, showEvent copies the
 * settings into the boxes and records the colour switch and the command's state. Ok copies the
 * boxes back, repaints the main lists only when the colour switch changed, and adds or removes the
 * command only when its box changed. ShowSettings runs the dialog modally, and a static
 * initializer installs it as MainDialogs().ShowSettings.
 */
#include "ui/main/dialogs/program_settings.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/language.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/ui/message_box.h"
#include "platform/desktop_integration.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/recovery_list.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/main_window.h"

namespace {

// An empty language entry falls back to the English caption given here.
QString Text(const char* section, int index, const char* english) {
  const std::string t = LanguageText(section, index);
  return t.empty() ? QString(english) : QString::fromStdString(t);
}

// The tab must already have a layout, which Tab gives it; boxes stack top to bottom in the order
// they are created.
QCheckBox* Box(QWidget* tab, const char* name) {
  auto* box = new QCheckBox(tab);
  box->setObjectName(name);
  tab->layout()->addWidget(box);
  return box;
}

// The tab is added with an empty title; ApplyTexts sets titles by index 0, 1 and 2, so the order
// of the Tab calls must match those indexes.
QWidget* Tab(QTabWidget* pages, const char* name) {
  auto* tab = new QWidget(pages);
  tab->setObjectName(name);
  auto* layout = new QVBoxLayout(tab);
  layout->setContentsMargins(12, 12, 12, 8);
  layout->setSpacing(8);
  pages->addTab(tab, QString());
  return tab;
}

// The main window's lists take the colour switch at once.
void RepaintMainFileList() {
  // With no main window, or with either list absent, that part is skipped.
  if (fMain == nullptr) return;
  const bool colours = Settings.Main.EncryptedInColor;
  if (TfrFileList* list = fMain->frFileList) {
    list->ListView()->SetColourFlag(colours);
    list->ListView()->viewport()->update();
  }
  if (TfrRecoveryList* list = fMain->frRecoveryList) {
    list->Model()->SetColours(colours);
    list->ListView()->SetColourFlag(colours);
  }
}

}  // namespace

// Each entry asks the platform again on every call, so the dialog sees the current state whenever
// it is shown or Ok is pressed.
TContextMenuIntegration DefaultContextMenuIntegration() {
  TContextMenuIntegration c;
  c.Available = [] { return platform::IntegrationTemplatesPresent(GetProgramPath()); };
  c.IsRegistered = [] { return platform::IsIntegrationRegistered(platform::CurrentIntegrationTarget()); };
  c.Register = [](bool add) {
    const platform::TIntegrationTarget target = platform::CurrentIntegrationTarget();
    if (add)
      platform::RegisterIntegration(GetProgramPath(), QCoreApplication::applicationFilePath().toStdString(), target);
    else
      platform::UnregisterIntegration(target);
  };
  return c;
}

// Built on first use; tests replace entries through the returned reference before the dialog reads
// them.
TContextMenuIntegration& ContextMenuIntegration() {
  static TContextMenuIntegration integration = DefaultContextMenuIntegration();
  return integration;
}

TSettingsHost& SettingsHost() {
  // By default the repaint goes to both of the main window's lists.
  static TSettingsHost host{[] { RepaintMainFileList(); }};
  return host;
}

TfSettings::TfSettings(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
  setObjectName("fSettings");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName("pcMain");
  tsMain = Tab(pcMain, "tsMain");
  cbDontAskOnClose = Box(tsMain, "cbDontAskOnClose");
  cbEncryptedInColor = Box(tsMain, "cbEncryptedInColor");
  cbContextMenu = Box(tsMain, "cbContextMenu");
  tsMaster = Tab(pcMain, "tsMaster");
  cbMasterShowOnStartup = Box(tsMaster, "cbMasterShowOnStartup");
  cbMasterRemember = Box(tsMaster, "cbMasterRemember");
  cbMasterAutoclose = Box(tsMaster, "cbMasterAutoclose");
  tsPreview = Tab(pcMain, "tsPreview");
  cbPreviewHex = Box(tsPreview, "cbPreviewHex");
  // The stretch at the bottom of each tab keeps the boxes packed at the top.
  for (QWidget* tab : {tsMain, tsMaster, tsPreview}) static_cast<QVBoxLayout*>(tab->layout())->addStretch(1);
  layout->addWidget(pcMain, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  btnOk = new QPushButton(this);
  btnOk->setObjectName("btnOk");
  btnOk->setDefault(true);
  btnCancel = new QPushButton(this);
  btnCancel->setObjectName("btnCancel");
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  resize(362, 241);
  // Stays false unless Ok gets past TransferSettings, so Cancel or closing the window reports
  // false.
  FResult = false;
  ApplyTexts();
}

void TfSettings::ApplyTexts() {
  setWindowTitle(Text("ProgramSettings", 0, "Program Settings"));
  pcMain->setTabText(0, Text("ProgramSettings", 1, "Main"));
  pcMain->setTabText(1, Text("ProgramSettings", 5, "Master dialog"));
  pcMain->setTabText(2, Text("ProgramSettings", 9, "Preview"));
  cbDontAskOnClose->setText(Text("ProgramSettings", 2, "Don't warn when closing"));
  cbEncryptedInColor->setText(Text("ProgramSettings", 3, "Show encrypted or compressed NTFS files in color"));
  cbContextMenu->setText(Text("ProgramSettings", 4, "Add \"Recover deleted files\" to the file manager"));
  cbMasterShowOnStartup->setText(Text("ProgramSettings", 6, "Show Master on startup"));
  cbMasterRemember->setText(Text("ProgramSettings", 7, "Remember recovery choice"));
  cbMasterAutoclose->setText(Text("ProgramSettings", 8, "Automatic close when complete success"));
  cbPreviewHex->setText(Text("ProgramSettings", 10, "Show HEX in preview"));
  btnOk->setText(Text("e_Controls", 0, "Ok"));
  btnCancel->setText(Text("e_Controls", 1, "Cancel"));
}

// cbContextMenu is not in the table because it mirrors no setting; UpdateContextMenuBox and
// btnOkClick handle it.
void TfSettings::TransferSettings(bool toForm) {
  struct TPair {
    QCheckBox* box;
    bool* value;
  };
  const TPair pairs[] = {{cbDontAskOnClose, &Settings.Main.DontAskOnClose},
                         {cbEncryptedInColor, &Settings.Main.EncryptedInColor},
                         {cbMasterShowOnStartup, &Settings.Master.ShowOnStartup},
                         {cbMasterRemember, &Settings.Master_Recovery.Remember},
                         {cbMasterAutoclose, &Settings.Master.AutoClose},
                         {cbPreviewHex, &Settings.Preview.Hex}};
  for (const TPair& p : pairs) {
    if (toForm) p.box->setChecked(*p.value);
    else *p.value = p.box->isChecked();
  }
}

// A missing entry or a throw counts as false. When the templates are absent, the box is hidden and
// unticked. FContextMenuAvailable records this so that Ok cannot register anything.
void TfSettings::UpdateContextMenuBox() {
  const TContextMenuIntegration& c = ContextMenuIntegration();
  bool available = false;
  try {
    available = c.Available && c.Available();
  } catch (...) {
  }
  FContextMenuAvailable = available;
  cbContextMenu->setVisible(available);
  bool registered = false;
  if (available) {
    try {
      registered = c.IsRegistered && c.IsRegistered();
    } catch (...) {
    }
  }
  cbContextMenu->setChecked(registered);
}

// Runs on every show and snapshots the colour switch and the command state, which btnOkClick
// compares against. Any throw is swallowed so the dialog still appears.
void TfSettings::showEvent(QShowEvent* event) {
  try {
    pcMain->setCurrentIndex(0);
    TransferSettings(true);
    FEncryptedInColor = Settings.Main.EncryptedInColor;
    UpdateContextMenuBox();
    FContextMenu = cbContextMenu->isChecked();
  } catch (...) {
  }
  QDialog::showEvent(event);
}

// Example: the colour switch was on at show and the user unticks it, so the values differ and the
// lists repaint. If TransferSettings throws, FResult stays false, but accept is still reached and
// Ok always closes the dialog.
void TfSettings::btnOkClick() {
  try {
    TransferSettings(false);
    FResult = true;
    if (Settings.Main.EncryptedInColor != FEncryptedInColor && SettingsHost().RepaintFileList)
      SettingsHost().RepaintFileList();
    const TContextMenuIntegration& c = ContextMenuIntegration();
    // Without the templates the box is hidden: nothing is ever added then.
    if (FContextMenuAvailable && cbContextMenu->isChecked() != FContextMenu && c.Register)
      c.Register(cbContextMenu->isChecked());
  } catch (...) {
  }
  accept();
}

void TfSettings::btnCancelClick() { reject(); }

// The dialog has no parent and is deleted here after exec. Its position is restored before exec
// and saved after. A throw yields false, and deleting a null dialog does nothing.
bool ShowSettings() {
  bool result = false;
  TfSettings* dialog = nullptr;
  try {
    dialog = new TfSettings(nullptr);
    RestoreOrSaveFormPosition(dialog, true);
    dialog->exec();
    RestoreOrSaveFormPosition(dialog, false);
    result = dialog->Result();
  } catch (...) {
    result = false;
  }
  delete dialog;
  return result;
}

namespace {

// Sets the main window's hook during static initialization; the flag itself is otherwise unused.
const bool kRegistered = [] {
  MainDialogs().ShowSettings = [] { return ShowSettings(); };
  return true;
}();

}  // namespace
