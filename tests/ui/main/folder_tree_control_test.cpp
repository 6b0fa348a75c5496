// The folder tree control on a real tree widget: the blank node is never selected (the keyboard steps
// over it, the mouse leaves the selection alone), a single click on the selected node expands it, a node
// not yet analysed is analysed instead of opening, characters are swallowed, Enter analyses or shows the
// node, Alt+Enter opens its properties, and the popup shows Add Custom Folder only on its group.
#include <QAction>
#include <QMenu>
#include <QTreeWidget>
#include <QtTest>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "ui/main/folder_tree.h"
#include "ui/main/folder_tree_view.h"

class FolderTreeControlTest : public QObject {
  Q_OBJECT
  struct Calls {
    int foldersChanges = 0;
    QList<int> analysed;
    QStringList actions;
  };

  static void Wire(TFolderTreeControl& control, Calls& calls, std::map<std::string, QAction*>& actions) {
    control.Host.FoldersChange = [&calls](bool) { ++calls.foldersChanges; };
    control.Host.Analyse = [&calls](int data, bool, bool, bool, TTreeNode, bool) { calls.analysed << data; };
    control.Host.Action = [&actions, &calls](const char* name) {
      auto it = actions.find(name);
      if (it != actions.end()) return it->second;
      auto* a = new QAction(name);
      QObject::connect(a, &QAction::triggered, [&calls, n = QString(name)] { calls.actions << n; });
      actions[name] = a;
      return a;
    };
  }

 private slots:
  void init() {
    Files = TFiles{};
    Folders = TFolders{};
    drivelink::ResetForTests(1);
    CanAnalyse = CanSearchData = CanSaveFiles = false;
    PumpEventsHook = nullptr;
  }

  void blankNodeIsSteppedOverAndNeverSelected() {
    QTreeWidget widget;
    TQtTreeView tree(&widget, nullptr);
    TFolderTreeControl control(&widget, &tree);
    Calls calls;
    std::map<std::string, QAction*> actions;
    Wire(control, calls, actions);
    TTreeNode custom = tree.AddChild(nullptr, "Custom", 0, ndCustomFolders);
    TTreeNode blank = tree.AddChild(nullptr, "", 0, ndBlank);
    TTreeNode computer = tree.AddChild(nullptr, "Computer", 0, ndMyComputer);
    widget.show();
    tree.SetSelected(custom);
    QCOMPARE(calls.foldersChanges, 1);
    // Down from the custom folders lands on the computer, not on the blank node.
    widget.setFocus();
    QTest::keyClick(&widget, Qt::Key_Down);
    QCOMPARE(tree.Selected(), computer);
    QTest::keyClick(&widget, Qt::Key_Up);
    QCOMPARE(tree.Selected(), custom);
    // A click on the blank node changes nothing.
    const int before = calls.foldersChanges;
    const QRect rect = widget.visualItemRect(TQtTreeView::Item(blank));
    QTest::mouseClick(widget.viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(tree.Selected(), custom);
    QCOMPARE(calls.foldersChanges, before);
    QVERIFY(control.PreparePopup(blank) == nullptr);
    // Characters are swallowed.
    QTest::keyClick(&widget, Qt::Key_C);
    QCOMPARE(tree.Selected(), custom);
  }

  void expandingANodeNotYetAnalysedAnalysesIt() {
    QTreeWidget widget;
    TQtTreeView tree(&widget, nullptr);
    Folders.AssignTreeView(&tree);
    TFolderTreeControl control(&widget, &tree);
    Calls calls;
    std::map<std::string, QAction*> actions;
    Wire(control, calls, actions);
    TTreeNode group = Folders.AddMyComputer();
    TTreeNode drive = Folders.AddParent("Drive", 0, fcRootDir, 0, group);
    QVERIFY(Folders.NodeCanBeAnalysed(drive));
    const int data = tree.Data(drive);
    TQtTreeView::Item(drive)->setExpanded(true);
    QCOMPARE(calls.analysed, QList<int>({data}));
    QVERIFY(!tree.Expanded(drive));  // the placeholder stays hidden until the analysis opens it
    // During another drive's analysis the question comes first; Cancel leaves everything alone.
    Drives.Current = 5;
    CanAnalyse = true;
    bool asked = false;
    control.Host.AskStopAnalysis = [&] {
      asked = true;
      return false;
    };
    TQtTreeView::Item(drive)->setExpanded(true);
    QVERIFY(asked);
    QCOMPARE(calls.analysed.size(), 1);
    // OK stops the running analysis and analyses the node.
    int stopped = -1;
    control.Host.AskStopAnalysis = [] { return true; };
    control.Host.ChangeAnalysingStatus = [&](int d, bool on) {
      stopped = d;
      CanAnalyse = on;
    };
    TQtTreeView::Item(drive)->setExpanded(true);
    QCOMPARE(stopped, 5);
    QCOMPARE(calls.analysed.size(), 2);
    Folders.AssignTreeView(nullptr);
  }

  void clickOnTheSelectedNodeExpandsIt() {
    QTreeWidget widget;
    TQtTreeView tree(&widget, nullptr);
    TFolderTreeControl control(&widget, &tree);
    Calls calls;
    std::map<std::string, QAction*> actions;
    Wire(control, calls, actions);
    TTreeNode group = tree.AddChild(nullptr, "Computer", 0, ndMyComputer);
    tree.AddChild(group, "child", 0, ndBlank - 100);
    widget.show();
    const QRect rect = widget.visualItemRect(TQtTreeView::Item(group));
    QTest::mouseClick(widget.viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(tree.Expanded(group));
    QCOMPARE(tree.Selected(), group);
    // A click that collapsed the node does not open it again.
    TQtTreeView::Item(group)->setExpanded(false);
    control.MouseUp(group);
    QVERIFY(!tree.Expanded(group));
  }

  void aWatchedNodeReadsNullOnceItLeftTheTree() {
    QTreeWidget widget;
    TQtTreeView tree(&widget, nullptr);
    TTreeNode group = tree.AddChild(nullptr, "Computer", 0, ndMyComputer);
    TTreeNode b = tree.AddChild(group, "b", 0, 2);
    TTreeNode a = tree.AddChild(group, "a", 0, 1);
    TTreeNode deep = tree.AddChild(a, "deep", 0, 3);
    const TTreeNodeWatch watchB(&widget, b), watchA(&widget, a), watchDeep(&widget, deep), watchGroup(&widget, group);
    tree.SortChildren(group);  // moving an item keeps it
    QCOMPARE(watchB.Node(), b);
    tree.DeleteChildren(a);  // taken away with its parent's children
    QCOMPARE(watchDeep.Node(), nullptr);
    QCOMPARE(watchA.Node(), a);
    tree.Delete(a);
    QCOMPARE(watchA.Node(), nullptr);
    QCOMPARE(watchB.Node(), b);
    widget.clear();
    QCOMPARE(watchB.Node(), nullptr);
    QCOMPARE(watchGroup.Node(), nullptr);
    QCOMPARE(TTreeNodeWatch(&widget, nullptr).Node(), nullptr);
  }

  // Selecting a node opens its closed ancestors; when that opening analyses a drive, the drive's branch is
  // made anew and the node asked for is gone. Nothing may touch it afterwards.
  void selectingANodeWhoseAncestorsAnalysisRebuildsTheBranch() {
    QTreeWidget widget;
    TQtTreeView tree(&widget, nullptr);
    Folders.AssignTreeView(&tree);
    TFolderTreeControl control(&widget, &tree);
    Calls calls;
    std::map<std::string, QAction*> actions;
    Wire(control, calls, actions);
    TTreeNode group = Folders.AddMyComputer();
    TTreeNode drive = Folders.AddParent("Drive", 0, fcRootDir, 0, group);
    QVERIFY(Folders.NodeCanBeAnalysed(drive));
    TTreeNode stale = tree.AddChild(drive, "Deep", 0, 7);
    TTreeNode fresh = nullptr;
    control.Host.Analyse = [&](int data, bool, bool, bool, TTreeNode node, bool) {
      if (data < 0) return;  // a group only opens
      calls.analysed << data;
      tree.DeleteChildren(node);
      fresh = tree.AddChild(node, "Deep", 0, 7);
      const QSignalBlocker quiet(&widget);  // as the main window opens an analysed node
      tree.SetExpanded(node, true);
    };
    widget.show();
    tree.SetSelected(stale);
    QCOMPARE(calls.analysed, QList<int>({tree.Data(drive)}));
    QVERIFY(fresh != nullptr);
    QCOMPARE(tree.Selected(), nullptr);  // the node asked for is gone; the selection stays where it was
    // The rebuilt branch is open: its new node is selected normally, without another analysis.
    tree.SetSelected(fresh);
    QCOMPARE(tree.Selected(), fresh);
    QCOMPARE(calls.analysed.size(), 1);
    // A drive whose analysis is refused stays closed and keeps its node hidden and unselected.
    TTreeNode other = Folders.AddParent("Other", 1, fcRootDir, 0, group);
    TTreeNode hidden = tree.AddChild(other, "Hidden", 0, 9);
    control.Host.Analyse = [&](int data, bool, bool, bool, TTreeNode, bool) {
      if (data >= 0) calls.analysed << data;
    };
    tree.SetSelected(hidden);
    QCOMPARE(tree.Selected(), fresh);
    QCOMPARE(calls.analysed.size(), 2);
    Folders.AssignTreeView(nullptr);
  }

  void keysAndPopup() {
    QTreeWidget widget;
    TQtTreeView tree(&widget, nullptr);
    TFolderTreeControl control(&widget, &tree);
    Calls calls;
    std::map<std::string, QAction*> actions;
    Wire(control, calls, actions);
    TTreeNode custom = tree.AddChild(nullptr, "Custom", 0, ndCustomFolders);
    TTreeNode computer = tree.AddChild(nullptr, "Computer", 0, ndMyComputer);
    tree.SetSelected(computer);
    QVERIFY(control.KeyDown(Qt::Key_Return, Qt::AltModifier));
    QCOMPARE(calls.actions, QStringList({"actFoldersProperties"}));
    QVERIFY(control.KeyDown(Qt::Key_Return, Qt::NoModifier));
    QCOMPARE(calls.analysed, QList<int>({ndMyComputer}));
    CanAnalyse = true;
    QVERIFY(control.KeyDown(Qt::Key_Escape, Qt::NoModifier));
    CanAnalyse = false;
    QCOMPARE(calls.actions.last(), QString("actStopAnalyse"));
    QMenu* menu = control.PreparePopup(computer);
    QVERIFY(menu);
    QVERIFY(!menu->actions().contains(actions["actAddCustomFolder"]));
    QVERIFY(!actions["actExpand"]->isEnabled());  // no children
    menu = control.PreparePopup(custom);
    QCOMPARE(tree.Selected(), custom);
    QVERIFY(menu->actions().contains(actions["actAddCustomFolder"]));
    for (auto& [n, a] : actions) delete a;
  }
};

QTEST_MAIN(FolderTreeControlTest)
#include "folder_tree_control_test.moc"
