/*
 * Builds the program's shared image lists: fixed drawn pictures (check boxes, menu arrows,
 * language flags) in TfrGeneral, and file, folder and drive icons from the desktop icon theme in
 * TSystemIcons. TThemeIconSource maps file names and folders to theme icon names and renders them,
 * falling back to simple drawn shapes. TSystemIcons adds each icon in 16, 20, 32 and 48 pixel
 * sizes to four parallel lists, so one index serves every size, optionally with a red deleted mark
 * over it. Lookups are cached by extension, full path or folder path, separately for deleted
 * items. CreateSharedIcons must run before the index fields and file lists are used.
 */
#include "foundation/ui/system_icons.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStandardPaths>
#include <algorithm>

namespace {

// The transparent premultiplied canvas every picture here starts from.
QImage Blank(int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A plain stand-in when no theme has an icon: a folder shape for folders, a drive box for drives and a
// page for everything else.
QImage DrawnIcon(const std::string& key, int size) {
  QImage image = Blank(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal s = size;
  // rfind at position 0 tests for a prefix, so any key starting with "folder" gets the folder
  // shape.
  if (key.rfind("folder", 0) == 0 || key == iconkey::kDesktop) {
    p.setPen(QColor(160, 120, 30));
    p.setBrush(QColor(240, 200, 90));
    p.drawRect(QRectF(s * 0.08, s * 0.25, s * 0.84, s * 0.62));
    p.drawRect(QRectF(s * 0.08, s * 0.15, s * 0.35, s * 0.12));
  } else if (key.rfind("drive", 0) == 0 || key == iconkey::kComputer) {
    p.setPen(QColor(80, 80, 80));
    p.setBrush(QColor(190, 190, 190));
    p.drawRoundedRect(QRectF(s * 0.08, s * 0.3, s * 0.84, s * 0.42), s * 0.08, s * 0.08);
    p.setBrush(QColor(60, 200, 60));
    p.drawEllipse(QRectF(s * 0.72, s * 0.45, s * 0.1, s * 0.1));
  } else {
    p.setPen(QColor(120, 120, 120));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(s * 0.2, s * 0.08, s * 0.6, s * 0.84));
    p.setPen(QColor(170, 170, 170));
    for (int i = 1; i <= 4; ++i) p.drawLine(QPointF(s * 0.3, s * (0.2 + 0.15 * i)), QPointF(s * 0.7, s * (0.2 + 0.15 * i)));
  }
  return image;
}

// Draws `overlay` centred over `icon` on a picture of the list's size (alpha-blended).
QImage Compose(const QImage& icon, const QImage& overlay, int width, int height) {
  QImage out = Blank(width, height);
  QPainter p(&out);
  // Integer centring: a 16-pixel icon on a 20-pixel canvas sits at (2, 2); a larger icon gets
  // negative offsets and is cropped.
  if (!icon.isNull()) p.drawImage((width - icon.width()) / 2, (height - icon.height()) / 2, icon);
  if (!overlay.isNull()) p.drawImage((width - overlay.width()) / 2, (height - overlay.height()) / 2, overlay);
  return out;
}

// The search icon made smaller and set at the lower right, as the overlay of the deep-analysis folder.
QImage SearchOverlay(const QImage& search) {
  if (search.isNull()) return search;
  const int size = search.width();
  // At least 6 pixels: a 16-pixel icon gives a 10-pixel copy at (6, 6), a 32-pixel one 21 pixels
  // at (11, 11).
  const int small = std::max(6, size * 2 / 3);
  QImage out = Blank(size, size);
  QPainter p(&out);
  p.drawImage(QRect(size - small, size - small, small, small),
              search.scaled(small, small, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  return out;
}

// Only A to Z change; bytes of other scripts stay as they are.
std::string LowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The extension with its dot: the text from the last dot after the last separator; empty without one.
std::string ExtensionOf(const std::string& name) {
  // Examples: "a.TXT" gives ".TXT", "dir.v2/readme" gives empty because the last hit is '/', and
  // "C:file" gives empty.
  const size_t pos = name.find_last_of("./\\:");
  if (pos == std::string::npos || name[pos] != '.') return std::string();
  return name.substr(pos);
}

QImage CheckBoxPicture(bool checked, bool enabled) {
  // The frame covers pixels 0 through 12; TfrGeneral adds the four states in the order
  // DrawCheckBoxImage relies on.
  QImage image = Blank(13, 13);
  QPainter p(&image);
  p.setPen(enabled ? QColor(51, 51, 51) : QColor(188, 188, 188));
  p.setBrush(enabled ? QColor(Qt::white) : QColor(230, 230, 230));
  p.drawRect(0, 0, 12, 12);
  if (checked) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(enabled ? QColor(30, 30, 30) : QColor(160, 160, 160), 1.8));
    QPainterPath tick;
    tick.moveTo(2.8, 6.5);
    tick.lineTo(5.2, 9.0);
    tick.lineTo(10.2, 3.5);
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
  }
  return image;
}

QImage ArrowPicture(TArrow arrow) {
  // Left and right arrows are 5 wide and 11 high, up and down 11 wide and 5 high.
  const bool vertical = arrow == arLeft || arrow == arRight;
  QImage image = Blank(vertical ? 5 : 11, vertical ? 11 : 5);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 60, 60));
  QPolygonF shape;
  switch (arrow) {
    case arLeft: shape << QPointF(5, 0.5) << QPointF(0, 5.5) << QPointF(5, 10.5); break;
    case arRight: shape << QPointF(0, 0.5) << QPointF(5, 5.5) << QPointF(0, 10.5); break;
    case arUp: shape << QPointF(0.5, 5) << QPointF(5.5, 0) << QPointF(10.5, 5); break;
    case arDown: shape << QPointF(0.5, 0) << QPointF(5.5, 5) << QPointF(10.5, 0); break;
  }
  p.drawPolygon(shape);
  return image;
}

// Flags of the languages of the captions table, in its order, as 16 x 11 pictures on 16 x 16.
QImage FlagPicture(int index) {
  QImage image = Blank(16, 16);
  QPainter p(&image);
  const QRect r(0, 3, 16, 11);
  // Band edges fall at i * length / n with integer division: three horizontal bands of 11 rows get
  // heights 3, 4 and 4.
  auto bands = [&](std::initializer_list<QColor> colours, bool vertical) {
    const int n = static_cast<int>(colours.size());
    int i = 0;
    for (const QColor& c : colours) {
      if (vertical)
        p.fillRect(QRect(r.left() + r.width() * i / n, r.top(), r.width() * (i + 1) / n - r.width() * i / n, r.height()), c);
      else
        p.fillRect(QRect(r.left(), r.top() + r.height() * i / n, r.width(), r.height() * (i + 1) / n - r.height() * i / n), c);
      ++i;
    }
  };
  const QColor red(206, 17, 38), white(Qt::white), blue(0, 57, 166), green(0, 122, 61), black(Qt::black);
  switch (index) {
    case 0:  // Arabic
      bands({green, white, black}, false);
      p.fillRect(QRect(r.left(), r.top(), 4, r.height()), red);
      break;
    case 1:  // Chinese
      p.fillRect(r, QColor(222, 41, 16));
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(255, 222, 0));
      p.drawEllipse(QPointF(4, 6), 1.8, 1.8);
      break;
    case 2: bands({black, QColor(221, 0, 0), QColor(255, 206, 0)}, false); break;           // Deutsch
    case 3: bands({QColor(174, 28, 40), white, QColor(33, 70, 139)}, false); break;           // Dutch
    case 4:                                                                                    // English
      p.fillRect(r, QColor(1, 33, 105));
      p.setPen(QPen(white, 2));
      p.drawLine(r.topLeft(), r.bottomRight());
      p.drawLine(r.bottomLeft(), r.topRight());
      p.fillRect(QRect(6, r.top(), 4, r.height()), white);
      p.fillRect(QRect(r.left(), 7, r.width(), 3), white);
      p.fillRect(QRect(7, r.top(), 2, r.height()), QColor(200, 16, 46));
      p.fillRect(QRect(r.left(), 8, r.width(), 1), QColor(200, 16, 46));
      break;
    case 5: bands({QColor(0, 85, 164), white, QColor(239, 65, 53)}, true); break;             // French
    case 6: bands({QColor(0, 146, 70), white, QColor(206, 43, 55)}, true); break;             // Italian
    case 7:                                                                                    // Japanese
      p.fillRect(r, white);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(188, 0, 45));
      p.drawEllipse(QPointF(8, 8.5), 3, 3);
      break;
    case 8: bands({white, QColor(220, 20, 60)}, false); break;                                // Polish
    case 9: bands({white, blue, QColor(213, 43, 30)}, false); break;                          // Russian
    // Four bands get heights 2, 3, 3 and 3, so the two middle bands together cover 6 of 11 rows.
    case 10: bands({QColor(170, 21, 27), QColor(241, 191, 0), QColor(241, 191, 0), QColor(170, 21, 27)}, false); break;  // Spanish
    case 11: bands({QColor(0, 87, 183), QColor(255, 215, 0)}, false); break;                   // Ukrainian
    // Any other index gets only the frame drawn below.
    default: break;
  }
  p.setPen(QColor(0, 0, 0, 60));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r.adjusted(0, 0, -1, -1));
  return image;
}

// Matches the twelve cases of FlagPicture; the TfrGeneral constructor adds exactly this many
// flags.
constexpr int kFlagCount = 12;

}  // namespace

QImage DeletedMark(int size) {
  QImage image = Blank(size, size);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // A disc half the size, at least 6 pixels, at the lower left: for 16 it is 8 pixels starting at
  // (0.5, 7.5), for 48 it is 24 pixels.
  const qreal d = std::max(6.0, size * 0.5);
  const QRectF disc(0.5, size - d - 0.5, d, d);
  p.setPen(QPen(Qt::white, std::max(1.0, size / 24.0)));
  p.setBrush(QColor(214, 40, 40));
  p.drawEllipse(disc);
  const qreal inset = d * 0.3;
  p.setPen(QPen(Qt::white, std::max(1.2, d / 7.0), Qt::SolidLine, Qt::RoundCap));
  p.drawLine(disc.topLeft() + QPointF(inset, inset), disc.bottomRight() - QPointF(inset, inset));
  p.drawLine(disc.topRight() + QPointF(-inset, inset), disc.bottomLeft() + QPointF(inset, -inset));
  return image;
}

TThemeIconSource::TThemeIconSource() {
  // Nothing changes when there is no application or the current theme already has a folder icon.
  if (!QCoreApplication::instance() || QIcon::hasThemeIcon(iconkey::kFolder)) return;
  // Without a desktop platform theme (a bare X server, the offscreen platform) Qt knows neither the icon
  // folders nor a theme: add the XDG icon folders and let Adwaita stand in.
  QStringList paths = QIcon::themeSearchPaths();
  for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
    const QString icons = QDir(data).filePath("icons");
    if (!paths.contains(icons) && QFileInfo(icons).isDir()) paths << icons;
  }
  if (!paths.contains("/usr/share/icons") && QFileInfo("/usr/share/icons").isDir()) paths << "/usr/share/icons";
  QIcon::setThemeSearchPaths(paths);
  // The theme name is replaced only when empty or hicolor, so a configured theme is kept.
  if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
  const QString fallback = QIcon::fallbackThemeName();
  if (fallback.isEmpty() || fallback == "hicolor") QIcon::setFallbackThemeName("Adwaita");
}

std::string TThemeIconSource::IconKeyForFileName(const std::string& name) {
  static QMimeDatabase database;
  // MatchExtension decides by the name alone and reads no file, so names of files that do not
  // exist work too.
  const QMimeType type = database.mimeTypeForFile(QString::fromStdString(name), QMimeDatabase::MatchExtension);
  if (!type.isValid()) return std::string();
  // The specific icon name is tried first, then the generic one, then the plain file key.
  if (QIcon::hasThemeIcon(type.iconName())) return type.iconName().toStdString();
  if (QIcon::hasThemeIcon(type.genericIconName())) return type.genericIconName().toStdString();
  return iconkey::kFile;
}

std::string TThemeIconSource::IconKeyForFolder(const std::string& path) {
  // Both sides are cleaned before comparing, so a trailing slash or "a/./b" still matches; the
  // comparison is case-sensitive.
  const QString folder = QDir::cleanPath(QString::fromStdString(path));
  struct Special {
    QStandardPaths::StandardLocation Location;
    const char* Icon;
  };
  static const Special kSpecial[] = {
      {QStandardPaths::DesktopLocation, "user-desktop"},   {QStandardPaths::DocumentsLocation, "folder-documents"},
      {QStandardPaths::MusicLocation, "folder-music"},     {QStandardPaths::MoviesLocation, "folder-videos"},
      {QStandardPaths::PicturesLocation, "folder-pictures"}, {QStandardPaths::DownloadLocation, "folder-download"},
      {QStandardPaths::HomeLocation, "user-home"},
  };
  for (const Special& special : kSpecial) {
    const QString location = QStandardPaths::writableLocation(special.Location);
    // A special icon counts only when the theme has it; otherwise the plain folder key is
    // returned.
    if (!location.isEmpty() && QDir::cleanPath(location) == folder && QIcon::hasThemeIcon(special.Icon))
      return special.Icon;
  }
  return iconkey::kFolder;
}

QImage TThemeIconSource::IconImage(const std::string& key, int size) {
  // An empty key or a size below 1 gives a null image.
  if (key.empty() || size < 1) return QImage();
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    const QIcon icon = QIcon::fromTheme(QString::fromStdString(key));
    if (!icon.isNull()) {
      const QImage image = icon.pixmap(size, size).toImage();
      if (!image.isNull())
        return image.size() == QSize(size, size) ? image
                                                 : image.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
  }
  // Without a GUI application, or without the icon in the theme, a drawn shape is returned.
  return DrawnIcon(key, size);
}

TfrGeneral::TfrGeneral() {
  // The order gives indexes 0 checked, 1 unchecked, 2 disabled checked and 3 disabled unchecked.
  ilCheckBoxes.Add(CheckBoxPicture(true, true));
  ilCheckBoxes.Add(CheckBoxPicture(false, true));
  ilCheckBoxes.Add(CheckBoxPicture(true, false));
  ilCheckBoxes.Add(CheckBoxPicture(false, false));
  for (int i = 0; i < kFlagCount; ++i) ilLanguage.Add(FlagPicture(i));
  // Index 0 holds left or up and index 1 right or down, as GetArrow expects.
  ilMenuVertArrows.Add(ArrowPicture(arLeft));
  ilMenuVertArrows.Add(ArrowPicture(arRight));
  ilMenuHorArrows.Add(ArrowPicture(arUp));
  ilMenuHorArrows.Add(ArrowPicture(arDown));
}

void TfrGeneral::DrawCheckBoxImage(QPainter& painter, int x, int y, bool checked, bool enabled) const {
  ilCheckBoxes.Draw(painter, x, y, enabled ? (checked ? 0 : 1) : (checked ? 2 : 3));
}

void TfrGeneral::GetArrow(QAbstractButton* button, TArrow arrow) const {
  if (!button) return;
  const TImageList& list = (arrow == arLeft || arrow == arRight) ? ilMenuVertArrows : ilMenuHorArrows;
  const int index = (arrow == arLeft || arrow == arUp) ? 0 : 1;
  const QImage image = list.Image(index);
  button->setIcon(QIcon(QPixmap::fromImage(image)));
  button->setIconSize(image.size());
}

TSystemIcons::TSystemIcons(std::unique_ptr<IIconSource> source) : source_(std::move(source)) {
  if (!source_) source_ = std::make_unique<TThemeIconSource>();
}

void TSystemIcons::AddToAllLists(const std::string& key, const QImage& overlay16, const QImage& overlay32,
                                 const QImage& overlay48) {
  // The 16-pixel image also serves the 20-pixel list, centred with a 2-pixel margin.
  const QImage small = source_->IconImage(key, 16);
  lists_->ilFiles16.Add(Compose(small, overlay16, 16, 16));
  lists_->ilFiles20.Add(Compose(small, overlay16, 20, 20));
  lists_->ilFiles32.Add(Compose(source_->IconImage(key, 32), overlay32, 32, 32));
  QImage large = source_->IconImage(key, 48);
  // A missing 48-pixel image falls back to the 32-pixel one, centred on the 48 canvas.
  if (large.isNull()) large = source_->IconImage(key, 32);
  lists_->ilFiles48.Add(Compose(large, overlay48, 48, 48));
}

int TSystemIcons::AddSystemIcon(const std::string& key, bool deleted) {
  // Before CreateSystemImageList there are no lists; -1 makes Answer use its fallback.
  if (!lists_) return -1;
  auto& copied = deleted ? copiedDeleted_ : copiedNormal_;
  const auto found = copied.find(key);
  if (found != copied.end()) return found->second;
  if (deleted)
    AddToAllLists(key, DeletedMark(16), DeletedMark(32), DeletedMark(48));
  else
    AddToAllLists(key, QImage(), QImage(), QImage());
  // The index is read from the 16-pixel list; AddToAllLists adds one picture to each list, so all
  // four agree.
  const int index = lists_->ilFiles16.Count() - 1;
  copied.emplace(key, index);
  return index;
}

void TSystemIcons::CreateSystemImageList(TfrGeneral& lists) {
  lists_ = &lists;
  // Caches are cleared with the lists because their indexes point into them.
  answers_.clear();
  copiedNormal_.clear();
  copiedDeleted_.clear();
  for (TImageList* list : {&lists.ilFiles16, &lists.ilFiles20, &lists.ilFiles32, &lists.ilFiles48, &lists.ilFolders20})
    list->Clear();
  // The lists start empty, so Up gets index 0 and the bare deleted mark index 1; the rest follow
  // in call order.
  Up = AddSystemIcon(iconkey::kUp, false);
  // The mark itself, as an icon of its own.
  lists.ilFiles16.Add(DeletedMark(16));
  lists.ilFiles20.Add(DeletedMark(16));
  lists.ilFiles32.Add(DeletedMark(32));
  lists.ilFiles48.Add(DeletedMark(48));
  Deleted = lists.ilFiles16.Count() - 1;
  Desktop = AddSystemIcon(iconkey::kDesktop, false);
  MyComputer = AddSystemIcon(iconkey::kComputer, false);
  RecycleBin = AddSystemIcon(iconkey::kRecycleBin, false);
  Search = AddSystemIcon(iconkey::kSearch, false);
  FileNormal = AddSystemIcon(iconkey::kFile, false);
  FileDeleted = AddSystemIcon(iconkey::kFile, true);
  FolderNormal = AddSystemIcon(iconkey::kFolder, false);
  FolderDeleted = AddSystemIcon(iconkey::kFolder, true);
  DiskNormal = AddSystemIcon(iconkey::kDisk, false);
  DiskDeleted = AddSystemIcon(iconkey::kDisk, true);
  DiskRemovable = AddSystemIcon(iconkey::kRemovable, false);
  DiskRemovableDeleted = AddSystemIcon(iconkey::kRemovable, true);
  DiskMounted = DiskNormal;
  // The deep-analysis folder: the folder with the search icon over it.
  const QImage search16 = SearchOverlay(source_->IconImage(iconkey::kSearch, 16));
  const QImage search32 = SearchOverlay(source_->IconImage(iconkey::kSearch, 32));
  QImage search48 = source_->IconImage(iconkey::kSearch, 48);
  if (search48.isNull()) search48 = source_->IconImage(iconkey::kSearch, 32);
  // Added directly rather than through AddSystemIcon, so the cache keeps FolderNormal under the
  // folder key.
  AddToAllLists(iconkey::kFolder, search16, search32, SearchOverlay(search48));
  DeepAnalyse = lists.ilFiles16.Count() - 1;
  // The folder list is a copy of the 20-pixel file list; UpdateFolderList copies it again after
  // later additions.
  lists.ilFolders20.Assign(lists.ilFiles20);
}

int TSystemIcons::Answer(const std::string& cacheKey, bool deleted, int fallback, const std::string& iconKey) {
  // An empty icon key or no lists gives the fallback without caching, so the next call asks the
  // source again.
  if (iconKey.empty() || !lists_) return fallback;
  const int index = AddSystemIcon(iconKey, deleted);
  if (index < 0) return fallback;
  answers_.emplace(std::make_pair(cacheKey, deleted), index);
  return index;
}

int TSystemIcons::GetFileIcon(const std::string& name, bool deleted) {
  const int fallback = deleted ? FileDeleted : FileNormal;
  // Lower-cased so "A.TXT" and "b.txt" share the cache entry (".txt", deleted).
  const std::string ext = LowerAscii(ExtensionOf(name));
  if (ext.empty()) return fallback;
  const auto found = answers_.find({ext, deleted});
  if (found != answers_.end()) return found->second;
  // The source gets a made-up name such as "file.txt", since only the extension decides the type.
  return Answer(ext, deleted, fallback, source_->IconKeyForFileName("file" + ext));
}

int TSystemIcons::GetFileIconByFullPath(const std::string& path, bool deleted) {
  const int fallback = deleted ? FileDeleted : FileNormal;
  if (path.empty()) return fallback;
  const std::string key = LowerAscii(path);
  const auto found = answers_.find({key, deleted});
  if (found != answers_.end()) return found->second;
  return Answer(key, deleted, fallback, source_->IconKeyForFileName(key));
}

int TSystemIcons::GetFolderIconByFullPath(const std::string& path, bool deleted) {
  const int fallback = deleted ? FolderDeleted : FolderNormal;
  if (path.empty()) return fallback;
  const std::string key = LowerAscii(path);
  // Folder answers share the cache with file paths only by accident of spelling; keep them apart.
  const std::string cacheKey = "\x01" + key;
  const auto found = answers_.find({cacheKey, deleted});
  if (found != answers_.end()) return found->second;
  // The original path, not the lower-cased key, goes to IconKeyForFolder, which compares with the
  // standard locations case-sensitively.
  return Answer(cacheKey, deleted, fallback, source_->IconKeyForFolder(path));
}

void TSystemIcons::UpdateFolderList() {
  if (!lists_) return;
  // The counts differ only after icons were added since the last copy; the whole list is then
  // copied again.
  if (lists_->ilFolders20.Count() != lists_->ilFiles20.Count()) lists_->ilFolders20.Assign(lists_->ilFiles20);
}

TfrGeneral& frGeneral() {
  static TfrGeneral lists;
  return lists;
}

TSystemIcons& SystemIcons() {
  static TSystemIcons icons;
  return icons;
}

void CreateSharedIcons() {
  // Only the first call builds the lists; later calls keep the existing lists and indexes.
  static bool created = false;
  if (created) return;
  created = true;
  SystemIcons().CreateSystemImageList(frGeneral());
}
