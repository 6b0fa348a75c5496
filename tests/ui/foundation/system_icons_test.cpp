// The shared image lists: standard indexes, answers cached per extension and deleted flag, the four
// file-type lists kept in step, the folder list copy, and the pictures of check boxes and arrows.
#include <QPainter>
#include <QToolButton>
#include <QtTest>
#include <set>

#include "foundation/ui/system_icons.h"

namespace {

// A source that counts its questions and paints each icon in a colour of its own.
class FakeSource : public IIconSource {
 public:
  // Counts each question and records the name asked about. A name containing ".unknown" gets an
  // empty key; .jpg and .txt get fixed theme keys; any other name gets "application-x-" followed
  // by the text after its last dot.
  std::string IconKeyForFileName(const std::string& name) override {
    ++nameQuestions;
    lastName = name;
    if (name.find(".unknown") != std::string::npos) return std::string();
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) return "image-jpeg";
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0) return "text-x-generic";
    return "application-x-" + name.substr(name.find_last_of('.') + 1);
  }
  std::string IconKeyForFolder(const std::string& path) override {
    ++folderQuestions;
    return path == "/home/u/Desktop" ? "user-desktop" : "folder";
  }
  // The key "no-large" has no 48-pixel picture and yields a null image. Any other key fills a
  // square of the asked size with a hue taken from the key's hash mod 360, so different keys
  // usually differ in colour.
  QImage IconImage(const std::string& key, int size) override {
    if (key == "no-large" && size == 48) return QImage();
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor::fromHsv(static_cast<int>(std::hash<std::string>()(key) % 360), 200, 200));
    return image;
  }
  int nameQuestions = 0;
  int folderQuestions = 0;
  std::string lastName;
};

// The four file lists (16, 20, 32 and 48 pixels) must always hold the same number of images so
// that one index serves every size.
bool ListsInStep(const TfrGeneral& lists) {
  const int n = lists.ilFiles16.Count();
  return lists.ilFiles20.Count() == n && lists.ilFiles32.Count() == n && lists.ilFiles48.Count() == n;
}

}  // namespace

class SystemIconsTest : public QObject {
  Q_OBJECT
 private slots:
  // The standard icons take indexes 0 to 14 in a fixed order. DiskMounted has no entry of its own
  // and reuses DiskNormal, so each file list starts with 15 images.
  void buildsStandardIconsInOrder() {
    TfrGeneral lists;
    TSystemIcons icons(std::make_unique<FakeSource>());
    icons.CreateSystemImageList(lists);
    QCOMPARE(icons.Up, 0);
    QCOMPARE(icons.Deleted, 1);
    QCOMPARE(icons.Desktop, 2);
    QCOMPARE(icons.MyComputer, 3);
    QCOMPARE(icons.RecycleBin, 4);
    QCOMPARE(icons.Search, 5);
    QCOMPARE(icons.FileNormal, 6);
    QCOMPARE(icons.FileDeleted, 7);
    QCOMPARE(icons.FolderNormal, 8);
    QCOMPARE(icons.FolderDeleted, 9);
    QCOMPARE(icons.DiskNormal, 10);
    QCOMPARE(icons.DiskDeleted, 11);
    QCOMPARE(icons.DiskRemovable, 12);
    QCOMPARE(icons.DiskRemovableDeleted, 13);
    QCOMPARE(icons.DeepAnalyse, 14);
    QCOMPARE(icons.DiskMounted, icons.DiskNormal);
    QCOMPARE(lists.ilFiles16.Count(), 15);
    QVERIFY(ListsInStep(lists));
    QCOMPARE(lists.ilFolders20.Count(), 15);
    // The 20-pixel list holds the 16-pixel picture with a 2-pixel margin.
    QCOMPARE(lists.ilFiles20.Image(icons.FileNormal).pixelColor(1, 1).alpha(), 0);
    QCOMPARE(lists.ilFiles20.Image(icons.FileNormal).pixelColor(2, 2), lists.ilFiles16.Image(icons.FileNormal).pixelColor(0, 0));
    // A deleted variant differs from its plain icon (the mark in the lower-left quarter).
    QVERIFY(lists.ilFiles48.Image(icons.FileDeleted) != lists.ilFiles48.Image(icons.FileNormal));
    QCOMPARE(lists.ilFiles48.Image(icons.FileDeleted).pixelColor(40, 8), lists.ilFiles48.Image(icons.FileNormal).pixelColor(40, 8));
  }

  void cachesAnswersPerExtensionAndFlag() {
    TfrGeneral lists;
    auto* source = new FakeSource;
    TSystemIcons icons{std::unique_ptr<IIconSource>(source)};
    icons.CreateSystemImageList(lists);
    const int base = lists.ilFiles16.Count();
    // The extension is compared without case, so PHOTO.JPG and other.jpg share one cached answer.
    // That answer is the first image appended after the standard ones.
    const int upper = icons.GetFileIcon("PHOTO.JPG", false);
    const int lower = icons.GetFileIcon("other.jpg", false);
    QCOMPARE(upper, lower);
    QCOMPARE(upper, base);
    QCOMPARE(icons.CachedAnswers(), 1);
    QCOMPARE(source->nameQuestions, 1);  // asked once per distinct extension
    // The source is asked with a made-up name built from the lower-cased extension, not with the
    // caller's name.
    QCOMPARE(source->lastName, std::string("file.jpg"));
    // The deleted flag is part of the cache key: the same extension makes a second entry and a
    // second picture. "y.JpG" then hits that entry.
    const int deleted = icons.GetFileIcon("x.jpg", true);
    QVERIFY(deleted != upper);
    QCOMPARE(icons.CachedAnswers(), 2);
    QCOMPARE(icons.GetFileIcon("y.JpG", true), deleted);
    QCOMPARE(lists.ilFiles16.Count(), base + 2);
    // The same theme icon as a standard one reuses its picture.
    QCOMPARE(icons.GetFileIcon("notes.txt", false), icons.FileNormal);
    QVERIFY(ListsInStep(lists));
  }

  // A name with no extension, a dot only in a folder part, or an empty key from the source falls
  // back to the standard plain or deleted file icon. Nothing is added to the lists or the cache.
  void namesWithoutExtensionsTakeTheDefault_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("no extension") << "README" << false;
    QTest::newRow("no extension, deleted") << "README" << true;
    QTest::newRow("dot in a folder only") << "dir.d/file" << false;
    QTest::newRow("unknown to the source") << "a.unknown" << true;
  }
  void namesWithoutExtensionsTakeTheDefault() {
    QFETCH(QString, name);
    QFETCH(bool, deleted);
    TfrGeneral lists;
    auto* source = new FakeSource;
    TSystemIcons icons{std::unique_ptr<IIconSource>(source)};
    icons.CreateSystemImageList(lists);
    const int count = lists.ilFiles16.Count();
    QCOMPARE(icons.GetFileIcon(name.toStdString(), deleted), deleted ? icons.FileDeleted : icons.FileNormal);
    QCOMPARE(lists.ilFiles16.Count(), count);
    QCOMPARE(icons.CachedAnswers(), 0);
  }

  void pathsAndFoldersHaveTheirOwnAnswers() {
    TfrGeneral lists;
    auto* source = new FakeSource;
    TSystemIcons icons{std::unique_ptr<IIconSource>(source)};
    icons.CreateSystemImageList(lists);
    QCOMPARE(icons.GetFolderIconByFullPath("/home/u/Desktop", false), icons.Desktop);
    QCOMPARE(icons.GetFolderIconByFullPath("/home/u/other", true), icons.FolderDeleted);
    // An empty path gives FolderNormal without asking the source, which is why only two folder
    // questions are counted after three calls.
    QCOMPARE(icons.GetFolderIconByFullPath("", false), icons.FolderNormal);
    QCOMPARE(source->folderQuestions, 2);
    // Folder answers are cached per path and flag, so repeating the call asks nothing.
    icons.GetFolderIconByFullPath("/home/u/other", true);
    QCOMPARE(source->folderQuestions, 2);
    // A full path is lower-cased and handed to the source whole. The lower-case spelling then
    // finds the same cached index.
    const int byPath = icons.GetFileIconByFullPath("/A/B/Movie.MKV", false);
    QCOMPARE(source->lastName, std::string("/a/b/movie.mkv"));
    QCOMPARE(icons.GetFileIconByFullPath("/a/b/movie.mkv", false), byPath);
    QCOMPARE(icons.GetFileIconByFullPath("", true), icons.FileDeleted);
  }

  void fourListsKeepTheSameCountAndFolderListFollows() {
    TfrGeneral lists;
    TSystemIcons icons(std::make_unique<FakeSource>());
    icons.CreateSystemImageList(lists);
    for (const char* name : {"a.doc", "b.pdf", "c.mp4", "d.zip", "e.doc", "f.pdf"}) {
      icons.GetFileIcon(name, false);
      icons.GetFileIcon(name, true);
      QVERIFY(ListsInStep(lists));
    }
    // The folder list is not updated as file icons are added, so it falls behind until
    // UpdateFolderList copies the missing pictures across.
    QVERIFY(lists.ilFolders20.Count() < lists.ilFiles20.Count());
    icons.UpdateFolderList();
    QCOMPARE(lists.ilFolders20.Count(), lists.ilFiles20.Count());
    QCOMPARE(lists.ilFolders20.Image(lists.ilFolders20.Count() - 1), lists.ilFiles20.Image(lists.ilFiles20.Count() - 1));
  }

  void themeSourceGivesPicturesForEveryStandardIcon() {
    TfrGeneral lists;
    // Without a source argument, the icon theme and the MIME database are used, so this test
    // depends on the platform's theme.
    TSystemIcons icons;  // icon theme and MIME database
    icons.CreateSystemImageList(lists);
    QVERIFY(ListsInStep(lists));
    for (int i = 0; i < lists.ilFiles48.Count(); ++i) {
      const QImage image = lists.ilFiles48.Image(i);
      QCOMPARE(image.size(), QSize(48, 48));
      int opaque = 0;
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x) opaque += image.pixelColor(x, y).alpha() > 0;
      // More than 100 of the 2304 pixels must be non-transparent for an icon to count as drawn.
      QVERIFY2(opaque > 100, qPrintable(QString("icon %1 is empty").arg(i)));
    }
    const int jpeg = icons.GetFileIcon("photo.jpg", false);
    const int pdf = icons.GetFileIcon("paper.pdf", false);
    QVERIFY(jpeg != pdf);  // the MIME database tells them apart
  }

  void drawsCheckBoxImagesByState() {
    TfrGeneral lists;
    // Four check-box images and twelve language images exist as soon as the lists are built,
    // before any system list is created.
    QCOMPARE(lists.ilCheckBoxes.Count(), 4);
    QCOMPARE(lists.ilLanguage.Count(), 12);
    auto drawn = [&](bool checked, bool enabled) {
      QImage canvas(13, 13, QImage::Format_ARGB32_Premultiplied);
      canvas.fill(Qt::transparent);
      QPainter p(&canvas);
      lists.DrawCheckBoxImage(p, 0, 0, checked, enabled);
      p.end();
      return canvas;
    };
    // DrawCheckBoxImage must match the stored images pixel for pixel, in the order
    // checked/enabled, unchecked/enabled, checked/disabled, unchecked/disabled.
    QCOMPARE(drawn(true, true), lists.ilCheckBoxes.Image(0));
    QCOMPARE(drawn(false, true), lists.ilCheckBoxes.Image(1));
    QCOMPARE(drawn(true, false), lists.ilCheckBoxes.Image(2));
    QCOMPARE(drawn(false, false), lists.ilCheckBoxes.Image(3));
  }

  void setsArrowGlyphs() {
    TfrGeneral lists;
    QToolButton button;
    lists.GetArrow(&button, arLeft);
    // Horizontal arrows take a 5 by 11 icon size and vertical ones 11 by 5.
    QCOMPARE(button.iconSize(), QSize(5, 11));
    lists.GetArrow(&button, arDown);
    QCOMPARE(button.iconSize(), QSize(11, 5));
    // A null button must be tolerated without a crash.
    lists.GetArrow(nullptr, arUp);
  }
};

QTEST_MAIN(SystemIconsTest)
#include "system_icons_test.moc"
