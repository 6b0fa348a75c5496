// Which folders may take saved files, decided over mount tables written by the test.
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <fstream>

#include "foundation/ui/folder_picker.h"

namespace {

// A mount table in the kernel's mountinfo layout.
const char kMountInfo[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "23 22 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
    "24 22 0:5 / /dev rw,nosuid shared:2 - devtmpfs udev rw,size=8000000k\n"
    "30 22 8:17 / /media/usb\\040stick rw,nosuid,nodev shared:40 - vfat /dev/sdb1 rw,fmask=0022\n"
    "31 22 11:0 / /media/cdrom ro,nosuid,nodev shared:41 - iso9660 /dev/sr0 ro\n"
    "32 22 0:50 / /mnt/share rw,relatime shared:42 - cifs //server/share rw,vers=3.0\n"
    "33 22 0:51 / /mnt/nfs rw,relatime shared:43 - nfs4 server:/export rw\n"
    "34 22 8:33 / /mnt/backup ro,relatime shared:44 - ext4 /dev/sdc1 ro\n"
    "35 22 8:34 / /mnt/superro rw,relatime shared:45 - xfs /dev/sdc2 ro,attr2\n"
    "36 22 0:52 / /run/user/1000 rw,nosuid,nodev,relatime shared:46 - tmpfs tmpfs rw,size=800000k\n"
    "37 22 0:53 / /home/u/remote rw,nosuid,nodev shared:47 - fuse.sshfs u@host:/ rw,user_id=1000\n"
    "38 22 8:35 / /mnt/nfs rw,relatime shared:48 - ext4 /dev/sdd1 rw\n"  // over-mounts the NFS share
    "garbage line\n";

}  // namespace

class FolderPickerTest : public QObject {
  Q_OBJECT
 private slots:
  // The table has 13 lines and the unparseable "garbage line" is dropped, leaving 12 entries in
  // table order. Entry 3 shows that the mountinfo escape \040 in a mount point turns into a space.
  // Entry 8 mounts with "rw" options but its super-block options say "ro", so a read-only flag in
  // either option field marks the mount read-only.
  void parsesMountInfo() {
    const auto mounts = ParseMountInfo(kMountInfo);
    QCOMPARE(mounts.size(), size_t(12));
    QCOMPARE(QString::fromStdString(mounts[3].MountPoint), QString("/media/usb stick"));
    QCOMPARE(QString::fromStdString(mounts[3].FileSystem), QString("vfat"));
    QVERIFY(mounts[4].ReadOnly);
    QVERIFY(!mounts[0].ReadOnly);  // "errors=remount-ro" is not "ro"
    QVERIFY(mounts[8].ReadOnly);   // read-only super block
  }

  // Each row pairs a path with the kind it should get, stored as an int so the enum can go through
  // a test column. Both an empty path and a relative path give fkEmpty, so only absolute paths are
  // looked up in the table.
  void classifiesFolders_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("kind");
    QTest::newRow("empty") << "" << int(fkEmpty);
    QTest::newRow("relative") << "home/u" << int(fkEmpty);
    QTest::newRow("root of the system") << "/" << int(fkMountRoot);
    QTest::newRow("root of a stick") << "/media/usb stick/" << int(fkMountRoot);
    QTest::newRow("folder on the system disk") << "/home/u/Recovered" << int(fkAcceptable);
    QTest::newRow("folder on a stick") << "/media/usb stick/out" << int(fkAcceptable);
    // The ".." is resolved before matching, so the path is classified as "/media/usb stick/out".
    QTest::newRow("dots normalised") << "/media/usb stick/a/../out" << int(fkAcceptable);
    // Matching is done on whole path components: "/media/usb stickers" is not under "/media/usb
    // stick", so it falls back to the "/" mount on ext4.
    QTest::newRow("prefix is not a parent") << "/media/usb stickers/x" << int(fkAcceptable);
    // The tmpfs mount under /run/user counts as an ordinary writable folder, not as a pseudo file
    // system.
    QTest::newRow("RAM disk") << "/run/user/1000/x" << int(fkAcceptable);
    QTest::newRow("optical disc") << "/media/cdrom/dir" << int(fkReadOnly);
    QTest::newRow("windows share") << "/mnt/share/dir" << int(fkNetwork);
    QTest::newRow("sshfs") << "/home/u/remote/dir" << int(fkNetwork);
    QTest::newRow("read-only mount") << "/mnt/backup/dir" << int(fkReadOnly);
    QTest::newRow("read-only super block") << "/mnt/superro/dir" << int(fkReadOnly);
    // /mnt/nfs appears twice in the table, and the later ext4 entry replaces the nfs4 one, just as
    // the kernel shows the most recent mount on a path.
    QTest::newRow("over-mounted share: last wins") << "/mnt/nfs/dir" << int(fkAcceptable);
    QTest::newRow("proc") << "/proc/1" << int(fkPseudo);
  }
  // Each row is classified against a freshly parsed copy of kMountInfo, so no row depends on
  // another.
  void classifiesFolders() {
    QFETCH(QString, path);
    QFETCH(int, kind);
    QCOMPARE(int(ClassifyFolder(path.toStdString(), ParseMountInfo(kMountInfo))), kind);
  }

  // IsAcceptableFolder reads the mount table from the file path it is given, so the test writes
  // kMountInfo into a temporary directory instead of using the real system table.
  void readsTheGivenMountTable() {
    QTemporaryDir dir;
    const std::string file = (dir.path() + "/mountinfo").toStdString();
    // The unnamed ofstream is flushed and closed at the end of this statement, so the file is
    // complete before IsAcceptableFolder reads it.
    std::ofstream(file) << kMountInfo;
    QVERIFY(IsAcceptableFolder("/home/u/Recovered", file));
    QVERIFY(!IsAcceptableFolder("/mnt/share/x", file));
    QVERIFY(!IsAcceptableFolder("", file));
    QVERIFY(!IsAcceptableFolder("/home/u", (dir.path() + "/missing").toStdString()));  // failure refuses
    // An empty table path is refused in the same way as a missing file.
    QVERIFY(!IsAcceptableFolder("/home/u", file.substr(0, 0)));
  }

  // The chooser of the options pages: its caption, the folder it starts in, and the new-folder button only
  // when asked (the read-only option hides it).
  void chooserTakesCaptionAndStart() {
    QTemporaryDir dir;
    const std::string file = (dir.path() + "/mountinfo").toStdString();
    std::ofstream(file) << kMountInfo;
    for (bool canCreate : {true, false}) {
      QString title;
      QString start;
      bool readOnly = !canCreate;
      // BrowseForFolder blocks inside the dialog's modal loop. A zero-delay single shot therefore
      // fires only once that loop runs. It reads the live dialog's caption, start folder and
      // ReadOnly option, then rejects the dialog so that the call returns.
      QTimer::singleShot(0, [&] {
        // QVERIFY here returns only from the lambda, not from the test slot.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog != nullptr);
        title = dialog->windowTitle();
        start = dialog->directory().absolutePath();
        readOnly = dialog->testOption(QFileDialog::ReadOnly);
        dialog->reject();
      });
      // A rejected dialog yields an empty string.
      QCOMPARE(BrowseForFolder(nullptr, "Choose the folder", dir.path(), canCreate, file), QString());
      QCOMPARE(title, QString("Choose the folder"));
      // Both sides are compared in absolute form, because the dialog reports its directory through
      // absolutePath().
      QCOMPARE(start, QDir(dir.path()).absolutePath());
      QCOMPARE(readOnly, !canCreate);
    }
  }
};

QTEST_MAIN(FolderPickerTest)
#include "folder_picker_test.moc"
