#pragma once
// The icons of files, folders and drives, and the image lists all windows share.
//
// TfrGeneral (one instance, `frGeneral`) holds the shared lists: the file-type icons at 16, 20, 32 and 48
// pixels, the folder list of the tree, the check-box pictures, the language flags and the small menu arrows.
// TSystemIcons (one instance, `SystemIcons`) fills the file-type lists on demand from the desktop's icon
// theme and the MIME database: it turns a file name, a path or a folder into an index into those lists,
// adds a deleted variant (the icon with the deleted mark) when asked, and caches both its answers and the
// icons it already copied. The same index names the same picture in the four file-type lists.
#include <QImage>
#include <QString>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "foundation/ui/image_list.h"

class QAbstractButton;
class QPainter;

// Where icons come from. The default source asks the icon theme and the MIME database; tests give their
// own.
class IIconSource {
 public:
  virtual ~IIconSource() = default;
  // The icon a file of this name shows, decided by the name alone (nothing on disk is opened); empty when
  // there is none.
  virtual std::string IconKeyForFileName(const std::string& name) = 0;
  // The icon of an existing folder; a folder with an icon of its own (the desktop, documents, pictures ...)
  // gets that.
  virtual std::string IconKeyForFolder(const std::string& path) = 0;
  // The picture of an icon at a square size; a null image when the source has none.
  virtual QImage IconImage(const std::string& key, int size) = 0;
};

// Icon theme and MIME database. When the current theme lacks the standard icons, "Adwaita" serves as the
// fallback theme; a plain drawn picture stands in for any icon no theme has.
class TThemeIconSource : public IIconSource {
 public:
  TThemeIconSource();
  std::string IconKeyForFileName(const std::string& name) override;
  std::string IconKeyForFolder(const std::string& path) override;
  QImage IconImage(const std::string& key, int size) override;
};

// Theme names of the standard icons.
namespace iconkey {
inline constexpr char kUp[] = "go-up";
inline constexpr char kDesktop[] = "user-desktop";
inline constexpr char kComputer[] = "computer";
inline constexpr char kRecycleBin[] = "user-trash";
inline constexpr char kSearch[] = "system-search";
inline constexpr char kFile[] = "text-x-generic";
inline constexpr char kFolder[] = "folder";
inline constexpr char kDisk[] = "drive-harddisk";
inline constexpr char kRemovable[] = "drive-removable-media";
}  // namespace iconkey

// The deleted mark at a square size: a red disc with a white cross in the lower-left quarter, on
// transparency, so it can be drawn over an icon of the same size.
QImage DeletedMark(int size);

// Arrow glyphs of the small menu buttons.
enum TArrow { arLeft = 0, arRight = 1, arUp = 2, arDown = 3 };

class TfrGeneral {
 public:
  TfrGeneral();

  TImageList ilCheckBoxes{13, 13};  // 0 checked, 1 unchecked, 2 checked disabled, 3 unchecked disabled
  TImageList ilFiles16{16, 16};
  TImageList ilFiles20{20, 20};  // the 16-pixel pictures centred with a 2-pixel margin
  TImageList ilFiles32{32, 32};
  TImageList ilFiles48{48, 48};
  TImageList ilFolders20{20, 20};  // copy of ilFiles20 for the folder tree
  TImageList ilLanguage{16, 16};   // flags in the order of the language captions table
  TImageList ilMenuVertArrows{5, 11};  // pointing left, pointing right
  TImageList ilMenuHorArrows{11, 5};   // pointing up, pointing down

  // Image 0/1 (checked/unchecked) when enabled, else 2/3, at (x, y).
  void DrawCheckBoxImage(QPainter& painter, int x, int y, bool checked, bool enabled) const;
  // The button's icon becomes the arrow picture. Nothing for no button.
  void GetArrow(QAbstractButton* button, TArrow arrow) const;
};

class TSystemIcons {
 public:
  explicit TSystemIcons(std::unique_ptr<IIconSource> source = nullptr);

  // Builds the standard icons into `lists`' file-type lists (which must be empty) and resets the caches.
  // The lists are remembered; later requests add to them.
  void CreateSystemImageList(TfrGeneral& lists);

  // Index for a file name, by its extension (case does not matter).
  int GetFileIcon(const std::string& name, bool deleted);
  // Index for a path, by its whole name; nothing on disk is opened.
  int GetFileIconByFullPath(const std::string& path, bool deleted);
  // Index for an existing folder, from the folder itself.
  int GetFolderIconByFullPath(const std::string& path, bool deleted);
  // Makes ilFolders20 a copy of ilFiles20 when their counts differ.
  void UpdateFolderList();

  // How many answers are cached (one per distinct text and deleted flag), for tests.
  int CachedAnswers() const { return static_cast<int>(answers_.size()); }
  IIconSource& Source() { return *source_; }

  int Up = -1;
  int Deleted = -1;
  int Desktop = -1;
  int MyComputer = -1;
  int RecycleBin = -1;
  int Search = -1;
  int DeepAnalyse = -1;
  int FileNormal = -1;
  int FileDeleted = -1;
  int FolderNormal = -1;
  int FolderDeleted = -1;
  int DiskNormal = -1;
  int DiskDeleted = -1;
  int DiskRemovable = -1;
  int DiskRemovableDeleted = -1;
  int DiskMounted = -1;

 private:
  int AddSystemIcon(const std::string& key, bool deleted);
  int Answer(const std::string& cacheKey, bool deleted, int fallback, const std::string& iconKey);
  void AddToAllLists(const std::string& key, const QImage& overlay16, const QImage& overlay32,
                     const QImage& overlay48);

  std::unique_ptr<IIconSource> source_;
  TfrGeneral* lists_ = nullptr;
  std::map<std::pair<std::string, bool>, int> answers_;
  std::unordered_map<std::string, int> copiedNormal_;
  std::unordered_map<std::string, int> copiedDeleted_;
};

// The shared instances, made on first use (a QGuiApplication must exist). CreateSharedIcons builds the
// standard icons once.
TfrGeneral& frGeneral();
TSystemIcons& SystemIcons();
void CreateSharedIcons();
