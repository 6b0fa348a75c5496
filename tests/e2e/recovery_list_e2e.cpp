// One program run on a virtual display: the recovery list is shown from View > Panels, hello.txt is added
// by the add command and docs/readme.md and docs/notes/deep.txt are dragged over from the file list; the
// recover-from-list command (Ctrl+Alt+R) then saves exactly those three files, with the bytes icat of The
// Sleuth Kit gives. The window with the pane goes to build/screens/recovery-list.png.
#include <QAction>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "foundation/settings.h"
#include "tests/e2e/program_harness.h"
#include "tests/support/file_entries.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/frames/recovery_list.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_pages.h"
#include "ui/output/recovery_wizard.h"
#include "ui/output/save_options_page.h"

namespace {

// Starts the program and waits up to 30 seconds for it to end, then returns only its standard
// output read as Latin-1. Standard error is dropped, and a program that cannot start or that times
// out yields whatever output was read, possibly an empty string.
QString Run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return QString::fromLatin1(p.readAllStandardOutput());
}

// The bytes of `path` in the image as icat gives them (the inode found by fls).
std::string Icat(const std::string& image, const QString& path) {
  const QString img = QString::fromStdString(image);
  // With -r and -p, fls lists every entry of the image with its full path after a tab, so a line
  // matches only when the text after its first tab equals `path` exactly.
  for (const QString& line : Run("fls", {"-r", "-p", img}).split('\n')) {
    const int tab = line.indexOf('\t');
    if (tab < 0 || line.mid(tab + 1) != path) continue;
    // The inode is the last space-separated word before the tab with its final character cut off;
    // for "r/r 5:" followed by a tab and the path, that gives "5".
    const QString inode = line.left(tab).section(' ', -1).chopped(1);
    QProcess p;
    p.start("icat", {img, inode});
    p.waitForFinished(30000);
    return p.readAllStandardOutput().toStdString();
  }
  // The text is not empty, so the emptiness check at the call passes and the byte comparison then
  // fails with the file's name.
  return std::string("<not found by fls>");
}

// Returns the first direct child whose column-0 text equals `name`. A null parent or no match
// gives nullptr, and grandchildren are not searched.
QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& name) {
  for (int i = 0; parent != nullptr && i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == name) return parent->child(i);
  return nullptr;
}

}  // namespace

// A single slot runs the whole scenario in one program instance. DragFile stands in for a mouse
// drag by sending the drag-enter and drop events straight to the recovery list's viewport.
class RecoveryListE2E : public QObject {
  Q_OBJECT

  // Shows the folder of `node` in the file list, selects the file `n` and drags the selection onto the
  // recovery list: the file list's own drag data entering and dropped on the list's rows.
  static bool DragFile(QTreeWidgetItem* node, int n) {
    // Expanding the node and making it current switches the file list to that folder; the row of
    // file `n` may appear only later, hence the wait below.
    node->setExpanded(true);
    fMain->tvFolders->setCurrentItem(node);
    TFileListModel* model = fMain->frFileList->Model();
    if (!e2e::WaitFor([&] { return model->RowOfFile(n) >= 0; })) return false;
    QItemSelectionModel* selection = fMain->frFileList->ListView()->selectionModel();
    const QModelIndex index = model->index(model->RowOfFile(n), 0);
    selection->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The model hands back a new QMimeData that the caller owns. The unique_ptr keeps it alive
    // through both events and deletes it when DragFile returns.
    std::unique_ptr<QMimeData> mime(model->mimeData({index}));
    // Only data that carries the file list's own file-number format is what the recovery list is
    // expected to take.
    if (mime == nullptr || !mime->hasFormat(kFileNumbersMime)) return false;
    QWidget* target = fMain->frRecoveryList->ListView()->viewport();
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    // A list that rejects the enter event will not take this data, so the drop is not tried.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }

 private slots:
  void collectAndRecover() {
    // The settings text keeps the analysis master from opening at start-up, so the scripted steps
    // below meet no extra dialog.
    e2e::TProgramHarness program("recovery-list", "[Master]\nShowOnStartup=0\n");
    const std::string image = testsupport::FixtureImage("fat/fat16.img");
    QVERIFY(!image.empty());
    QVERIFY(program.Start("dsk_file " + image));
    QVERIFY(program.WaitShown());
    QVERIFY(fMain->frFileList != nullptr && fMain->frRecoveryList != nullptr);

    QTreeWidgetItem* volume = nullptr;
    // The mounted group must have exactly one child, the volume of the one image just opened; the
    // lambda stores it for the steps after.
    QVERIFY(e2e::WaitFor([&] {
      QTreeWidgetItem* mounted = e2e::FindNodeByData(fMain->tvFolders, ndMounted);
      volume = mounted != nullptr && mounted->childCount() == 1 ? mounted->child(0) : nullptr;
      return volume != nullptr;
    }));
    // The image's drive is taken to be the last one in the Drives list.
    const int drive = Drives.Count() - 1;
    e2e::TAnalysisWizardUser wizardUser;
    volume->setExpanded(true);
    wizardUser.Stop();
    // The wait ends when the drive has been analysed and its node can no longer be analysed, so
    // the volume's entries exist before the file list is searched.
    QVERIFY(e2e::WaitFor([&] {
      return Drives.List[static_cast<size_t>(drive)].Analysed != TAnalyseInformation::aiNone &&
             !Folders.NodeCanBeAnalysed(TQtTreeView::Node(volume));
    }));

    // View > Panels > Recovery List shows the pane.
    QAction* show = fMain->Action("actRecoveryList");
    // findChildren searches recursively, so the action passes if any menu under the menu bar holds
    // it, the Panels submenu included.
    bool inPanels = false;
    for (QMenu* menu : fMain->menuBar()->findChildren<QMenu*>())
      if (menu->actions().contains(show)) inPanels = true;
    QVERIFY(inPanels);
    QVERIFY(!fMain->pnRecoveryList->isVisible());
    show->trigger();
    QVERIFY(e2e::WaitFor([] { return fMain->frRecoveryList->isVisible(); }));

    // An empty list has nothing to recover.
    fMain->CheckActionsEnabled();
    QVERIFY(!fMain->Action("actRecoveryFromList")->isEnabled());
    QVERIFY(!fMain->frRecoveryList->tbtnRecovery->isEnabled());

    // hello.txt by the add command.
    fMain->tvFolders->setCurrentItem(volume);
    // Both entries are looked up in the root directory of the drive; -1 means the name was not
    // found.
    const int hello = testsupport::FindFileEntry(drive, fcRootDir, "hello.txt");
    const int docs = testsupport::FindFileEntry(drive, fcRootDir, "docs");
    QVERIFY(hello >= 0 && docs >= 0);
    TFileListModel* model = fMain->frFileList->Model();
    QVERIFY(e2e::WaitFor([&] { return model->RowOfFile(hello) >= 0; }));
    fMain->frFileList->ListView()->selectionModel()->select(model->index(model->RowOfFile(hello), 0),
                                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The selection is applied at once, so the add action's enabled state computed next reflects
    // hello.txt.
    fMain->frFileList->SelectionChangedNow();
    fMain->CheckActionsEnabled();
    QAction* add = fMain->Action("actAddToRecoveryList");
    QVERIFY(add->isEnabled());
    add->trigger();
    add->trigger();  // twice: still one row
    QCOMPARE(fMain->frRecoveryList->Items(), std::vector<int>({hello}));

    // docs/readme.md and docs/notes/deep.txt dragged over.
    const int64_t docsCluster = Files.List[static_cast<size_t>(docs)].FileInfo.FirstCluster;
    const int readme = testsupport::FindFileEntry(drive, docsCluster, "readme.md");
    const int notes = testsupport::FindFileEntry(drive, docsCluster, "notes");
    QVERIFY(readme >= 0 && notes >= 0);
    const int deep =
        testsupport::FindFileEntry(drive, Files.List[static_cast<size_t>(notes)].FileInfo.FirstCluster, "deep.txt");
    QVERIFY(deep >= 0);
    QTreeWidgetItem* docsNode = Child(volume, "docs");
    QVERIFY(docsNode != nullptr);
    QVERIFY(DragFile(docsNode, readme));
    // docs is expanded again so its subfolder node appears; the wait below returns once the notes
    // child can be found.
    docsNode->setExpanded(true);
    QTreeWidgetItem* notesNode = nullptr;
    QVERIFY(e2e::WaitFor([&] { return (notesNode = Child(docsNode, "notes")) != nullptr; }));
    QVERIFY(DragFile(notesNode, deep));
    // Three rows: hello.txt from the add command plus the two dragged files.
    QCOMPARE(fMain->frRecoveryList->Count(), 3);
    // Select All means the list's rows while it has the focus.
    fMain->activateWindow();
    // If the window manager does not activate the window within 3 seconds, Qt is told directly, so
    // the focus and the key click go to this window.
    if (!QTest::qWaitForWindowActive(fMain, 3000)) QApplication::setActiveWindow(fMain);
    fMain->frRecoveryList->ListView()->setFocus();
    QVERIFY(e2e::WaitFor([] { return fMain->frRecoveryList->ListView()->hasFocus(); }, 3000));
    fMain->Action("actSelectAll")->trigger();
    QCOMPARE(fMain->frRecoveryList->SelectedRows().size(), size_t(3));
    fMain->frRecoveryList->ListView()->clearSelection();
    fMain->resize(1200, 760);
    QTest::qWait(100);
    e2e::TProgramHarness::Screenshot("recovery-list");

    const std::string target = program.Home + "/FromList";
    bool finished = false;
    QString failure;
    // Failures inside the modal handler are recorded rather than asserted, since a QVERIFY there
    // would only leave the lambda. Only the first failure is kept, and the returned flag lets a
    // step stop early.
    auto check = [&](bool ok, const char* what) {
      if (!ok && failure.isEmpty()) failure = what;
      return ok;
    };
    // The handler has to be registered before the shortcut is pressed, because the wizard opens
    // from that key press.
    testsupport::WhenModalOpens<TfRecoveryMaster>([&](TfRecoveryMaster*) {
      TfRecoveryMaster* wizard = RecoveryMaster();
      if (!check(wizard != nullptr && wizard->isVisible(), "the wizard opens")) return;
      check(wizard->RecoverySender() == TRecoverySender::rsRecoveryList, "the recovery list is recovered");
      // Pages in order: Next goes to the save options, the path is set, Next goes to the finish
      // page, and a last Next ends the wizard.
      wizard->btnNext->click();
      if (!check(wizard->ActivePage() == wizardpage::kSaveOptions, "the options page follows")) return;
      wizard->frmSaveOptions->edPath->setText(QString::fromStdString(target));
      wizard->btnNext->click();
      if (!check(wizard->ActivePage() == wizardpage::kFinish, "the finish page follows the save")) return;
      wizard->btnNext->click();
      finished = true;
    });
    fMain->CheckActionsEnabled();
    QVERIFY(fMain->Action("actRecoveryFromList")->isEnabled());
    fMain->activateWindow();
    if (!QTest::qWaitForWindowActive(fMain, 3000)) QApplication::setActiveWindow(fMain);
    QTest::keyClick(fMain->frRecoveryList->ListView(), Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(e2e::WaitFor([&] { return finished || !failure.isEmpty(); }));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));

    // Exactly the three files, with icat's bytes.
    std::map<QString, QString> saved;
    // Saved files are keyed by file name only, wherever they lie under the target; the size check
    // below fails if the three files are not exactly three distinct names.
    for (QDirIterator it(QString::fromStdString(target), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      const QString path = it.next();
      saved[QFileInfo(path).fileName()] = path;
    }
    QCOMPARE(saved.size(), size_t(3));
    // Each saved name maps to its path inside the image, which is what fls prints and Icat
    // matches.
    const std::map<QString, QString> expected = {
        {"hello.txt", "hello.txt"}, {"readme.md", "docs/readme.md"}, {"deep.txt", "docs/notes/deep.txt"}};
    for (const auto& [name, inImage] : expected) {
      QVERIFY2(saved.count(name) == 1, qPrintable(name));
      const std::string bytes = Icat(image, inImage);
      QVERIFY(!bytes.empty());
      // The saved file must equal, byte for byte, what icat reads for that path's inode.
      QVERIFY2(e2e::ReadText(saved[name].toStdString()) == bytes, qPrintable(name));
    }

    QVERIFY(program.Close(true));
    program.Finish();
  }
};

// QTEST_MAIN builds the application object and runs every private slot of the class.
QTEST_MAIN(RecoveryListE2E)
#include "recovery_list_e2e.moc"
