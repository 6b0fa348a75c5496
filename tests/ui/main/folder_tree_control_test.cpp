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

  // A control over a real tree widget; its host records the folder changes, the analyses and the actions
  // it triggers. The engine's folders use the tree only where a test hands it to them.
  struct Rig {
    QTreeWidget widget;
    TQtTreeView tree{&widget, nullptr};
    TFolderTreeControl control{&widget, &tree};
    Calls calls;
    std::map<std::string, QAction*> actions;

    Rig() {
      control.Host.FoldersChange = [this](bool) { ++calls.foldersChanges; };
      control.Host.Analyse = [this](int data, bool, bool, bool, TTreeNode, bool) { calls.analysed << data; };
      control.Host.Action = [this](const char* name) {
        auto it = actions.find(name);
        if (it != actions.end()) return it->second;
        auto* a = new QAction(name);
        QObject::connect(a, &QAction::triggered, [this, n = QString(name)] { calls.actions << n; });
        actions[name] = a;
        return a;
      };
    }
    ~Rig() {
      Folders.AssignTreeView(nullptr);
      for (auto& [n, a] : actions) delete a;
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;
  };

 private slots:
  void init() {
    Files = TFiles{};
    Folders = TFolders{};
    drivelink::ResetForTests(1);
    CanAnalyse = CanSearchData = CanSaveFiles = false;
    PumpEventsHook = nullptr;
  }

  void blankNodeIsSteppedOverAndNeverSelected() {
    Rig rig;
    TTreeNode custom = rig.tree.AddChild(nullptr, "Custom", 0, ndCustomFolders);
    TTreeNode blank = rig.tree.AddChild(nullptr, "", 0, ndBlank);
    TTreeNode computer = rig.tree.AddChild(nullptr, "Computer", 0, ndMyComputer);
    rig.widget.show();
    rig.tree.SetSelected(custom);
    QCOMPARE(rig.calls.foldersChanges, 1);
    // Down from the custom folders lands on the computer, not on the blank node.
    rig.widget.setFocus();
    QTest::keyClick(&rig.widget, Qt::Key_Down);
    QCOMPARE(rig.tree.Selected(), computer);
    QTest::keyClick(&rig.widget, Qt::Key_Up);
    QCOMPARE(rig.tree.Selected(), custom);
    // A click on the blank node changes nothing.
    const int before = rig.calls.foldersChanges;
    const QRect rect = rig.widget.visualItemRect(TQtTreeView::Item(blank));
    QTest::mouseClick(rig.widget.viewport(), Qt::LeftButton, {}, rect.center());
    QCOMPARE(rig.tree.Selected(), custom);
    QCOMPARE(rig.calls.foldersChanges, before);
    QVERIFY(rig.control.PreparePopup(blank) == nullptr);
    // Characters are swallowed.
    QTest::keyClick(&rig.widget, Qt::Key_C);
    QCOMPARE(rig.tree.Selected(), custom);
  }

  void expandingANodeNotYetAnalysedAnalysesIt() {
    Rig rig;
    Folders.AssignTreeView(&rig.tree);
    TTreeNode group = Folders.AddMyComputer();
    TTreeNode drive = Folders.AddParent("Drive", 0, fcRootDir, 0, group);
    QVERIFY(Folders.NodeCanBeAnalysed(drive));
    const int data = rig.tree.Data(drive);
    TQtTreeView::Item(drive)->setExpanded(true);
    QCOMPARE(rig.calls.analysed, QList<int>({data}));
    QVERIFY(!rig.tree.Expanded(drive));  // the placeholder stays hidden until the analysis opens it
    // During another drive's analysis the question comes first; Cancel leaves everything alone.
    Drives.Current = 5;
    CanAnalyse = true;
    bool asked = false;
    rig.control.Host.AskStopAnalysis = [&] {
      asked = true;
      return false;
    };
    TQtTreeView::Item(drive)->setExpanded(true);
    QVERIFY(asked);
    QCOMPARE(rig.calls.analysed.size(), 1);
    // OK stops the running analysis and analyses the node.
    int stopped = -1;
    rig.control.Host.AskStopAnalysis = [] { return true; };
    rig.control.Host.ChangeAnalysingStatus = [&](int d, bool on) {
      stopped = d;
      CanAnalyse = on;
    };
    TQtTreeView::Item(drive)->setExpanded(true);
    QCOMPARE(stopped, 5);
    QCOMPARE(rig.calls.analysed.size(), 2);
  }

  void clickOnTheSelectedNodeExpandsIt() {
    Rig rig;
    TTreeNode group = rig.tree.AddChild(nullptr, "Computer", 0, ndMyComputer);
    rig.tree.AddChild(group, "child", 0, ndBlank - 100);
    rig.widget.show();
    const QRect rect = rig.widget.visualItemRect(TQtTreeView::Item(group));
    QTest::mouseClick(rig.widget.viewport(), Qt::LeftButton, {}, rect.center());
    QTRY_VERIFY(rig.tree.Expanded(group));
    QCOMPARE(rig.tree.Selected(), group);
    // A click that collapsed the node does not open it again.
    TQtTreeView::Item(group)->setExpanded(false);
    rig.control.MouseUp(group);
    QVERIFY(!rig.tree.Expanded(group));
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
    Rig rig;
    Folders.AssignTreeView(&rig.tree);
    TTreeNode group = Folders.AddMyComputer();
    TTreeNode drive = Folders.AddParent("Drive", 0, fcRootDir, 0, group);
    QVERIFY(Folders.NodeCanBeAnalysed(drive));
    TTreeNode stale = rig.tree.AddChild(drive, "Deep", 0, 7);
    TTreeNode fresh = nullptr;
    rig.control.Host.Analyse = [&](int data, bool, bool, bool, TTreeNode node, bool) {
      if (data < 0) return;  // a group only opens
      rig.calls.analysed << data;
      rig.tree.DeleteChildren(node);
      fresh = rig.tree.AddChild(node, "Deep", 0, 7);
      const QSignalBlocker quiet(&rig.widget);  // as the main window opens an analysed node
      rig.tree.SetExpanded(node, true);
    };
    rig.widget.show();
    rig.tree.SetSelected(stale);
    QCOMPARE(rig.calls.analysed, QList<int>({rig.tree.Data(drive)}));
    QVERIFY(fresh != nullptr);
    QCOMPARE(rig.tree.Selected(), nullptr);  // the node asked for is gone; the selection stays where it was
    // The rebuilt branch is open: its new node is selected normally, without another analysis.
    rig.tree.SetSelected(fresh);
    QCOMPARE(rig.tree.Selected(), fresh);
    QCOMPARE(rig.calls.analysed.size(), 1);
    // A drive whose analysis is refused stays closed and keeps its node hidden and unselected.
    TTreeNode other = Folders.AddParent("Other", 1, fcRootDir, 0, group);
    TTreeNode hidden = rig.tree.AddChild(other, "Hidden", 0, 9);
    rig.control.Host.Analyse = [&](int data, bool, bool, bool, TTreeNode, bool) {
      if (data >= 0) rig.calls.analysed << data;
    };
    rig.tree.SetSelected(hidden);
    QCOMPARE(rig.tree.Selected(), fresh);
    QCOMPARE(rig.calls.analysed.size(), 2);
  }

  void keysAndPopup() {
    Rig rig;
    TTreeNode custom = rig.tree.AddChild(nullptr, "Custom", 0, ndCustomFolders);
    TTreeNode computer = rig.tree.AddChild(nullptr, "Computer", 0, ndMyComputer);
    rig.tree.SetSelected(computer);
    QVERIFY(rig.control.KeyDown(Qt::Key_Return, Qt::AltModifier));
    QCOMPARE(rig.calls.actions, QStringList({"actFoldersProperties"}));
    QVERIFY(rig.control.KeyDown(Qt::Key_Return, Qt::NoModifier));
    QCOMPARE(rig.calls.analysed, QList<int>({ndMyComputer}));
    CanAnalyse = true;
    QVERIFY(rig.control.KeyDown(Qt::Key_Escape, Qt::NoModifier));
    CanAnalyse = false;
    QCOMPARE(rig.calls.actions.last(), QString("actStopAnalyse"));
    QMenu* menu = rig.control.PreparePopup(computer);
    QVERIFY(menu);
    QVERIFY(!menu->actions().contains(rig.actions["actAddCustomFolder"]));
    QVERIFY(!rig.actions["actExpand"]->isEnabled());  // no children
    menu = rig.control.PreparePopup(custom);
    QCOMPARE(rig.tree.Selected(), custom);
    QVERIFY(menu->actions().contains(rig.actions["actAddCustomFolder"]));
  }
};

QTEST_MAIN(FolderTreeControlTest)
#include "folder_tree_control_test.moc"
