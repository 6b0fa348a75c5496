// The description of every main-window action: category, shortcut, initial state, texts and icon.
#include <cstring>
#include <vector>

#include "ui/main/main_actions.h"

namespace {

// Builder for one table entry: the constructor fills the name, category, caption, caption text and
// icon, and each setter changes one aspect and returns *this so the calls chain inside the table.
struct TSpec {
  TMainActionSpec s;
  TSpec(const char* name, const char* category, const char* caption, TActionText text, const char* icon = "")
      : s{name, category, "", caption, text, "", {}, icon} {}
  // Shortcut in Qt's key-sequence text form, for example "Ctrl+Alt+R" or "Alt+Return"; entries
  // without Key keep the empty shortcut the constructor set.
  TSpec& Key(const char* shortcut) {
    s.Shortcut = shortcut;
    return *this;
  }
  // Without a second argument the hint gets an empty TActionText, as for actRefresh's "Go" or the
  // "Hex preview" hints.
  TSpec& Hint(const char* hint, TActionText text = {}) {
    s.Hint = hint;
    s.HintText = text;
    return *this;
  }
  TSpec& Disabled() {
    s.Enabled = false;
    return *this;
  }
  TSpec& Hidden() {
    s.Visible = false;
    return *this;
  }
  // Marks the action checkable, with its starting check state and group. The table uses group 1
  // for Preview, 2 for Recovery List, 3 for view styles, 4 for sort keys and 5 for sort direction;
  // plain filters and panels stay in group 0.
  TSpec& Check(bool checked = false, int group = 0) {
    s.Checkable = true;
    s.Checked = checked;
    s.Group = group;
    return *this;
  }
};

// Category names as stored in each spec; kNone is the empty category of the final block of
// actions.
const char* const kMain = "Main";
const char* const kDisk = "Disk";
const char* const kImage = "Image";
const char* const kEdit = "Edit";
const char* const kView = "View";
const char* const kSort = "Sort";
const char* const kFilter = "Filter";
const char* const kPanels = "Panels";
const char* const kNavigate = "Navigate";
const char* const kHelp = "Help";
const char* const kEngineer = "Engineer";
const char* const kNone = "";

// Shorthand for a text taken from the "Menu" section at index i, such as Menu(9) for both Recovery
// captions.
TActionText Menu(int i) { return {"Menu", i}; }

// Builds every spec once through the chained setters and copies them out in table order, which is
// the order MainActionSpecs exposes. Pairs such as actRecovery and actFoldersRecovery share
// caption and texts, but only the first one has the shortcut.
std::vector<TMainActionSpec> Build() {
  // Temporary builders; only their `s` members outlive Build.
  const TSpec specs[] = {
      // Main
      TSpec("actMaster", kMain, "Master", Menu(1), "system-search").Key("Ctrl+M").Hint("Start recovery master", Menu(2)),
      TSpec("actRecovery", kMain, "Recovery", Menu(9), "document-save")
          .Key("Ctrl+R").Hint("Recover lost files", Menu(10)).Disabled(),
      TSpec("actFoldersRecovery", kMain, "Recovery", Menu(9), "document-save")
          .Hint("Recover lost files", Menu(10)).Disabled(),
      TSpec("actAddToRecoveryList", kMain, "Add to Recovery list", Menu(67), "list-add"),
      TSpec("actRecoveryFromList", kMain, "Recovery from list", Menu(68), "document-save-as").Key("Ctrl+Alt+R"),
      TSpec("actOpen", kMain, "Open", Menu(3), "document-open"),
      TSpec("actReopen", kMain, "Reopen", Menu(4), "document-revert"),
      TSpec("actFoldersReopen", kMain, "Reopen", Menu(4), "document-revert"),
      TSpec("actStopAnalyse", kMain, "Stop Analyse", Menu(7), "process-stop").Hint("Stop Analyse", Menu(8)),
      TSpec("actSaveAnalysisInfo", kMain, "Save Analysis Information", {"s_SaveAnalysisInfo", 0}).Disabled(),
      TSpec("actLoadAnalysisInfo", kMain, "Load Analysis Information", {"s_SaveAnalysisInfo", 1},
            "document-open-recent"),
      TSpec("actAddCustomFolder", kMain, "Add Custom Folder", {"e_Controls", 33}, "folder-new"),
      TSpec("actRaidConstructor", kMain, "RAID Constructor", {"e_Raid", 30}, "drive-multidisk"),
      // Disk
      TSpec("actFindPartitions", kDisk, "Find Partitions", Menu(11), "drive-harddisk")
          .Key("Ctrl+P").Hint("Find lost partitions", Menu(12)).Disabled(),
      TSpec("actFoldersFindPartitions", kDisk, "Find Partitions", Menu(11), "drive-harddisk"),
      TSpec("actCreateVirtualPartition", kDisk, "Create Virtual Partition", Menu(72))
          .Key("Ctrl+N").Hint("Create virtual partition"),
      TSpec("actFoldersCreateVirtualPartition", kDisk, "Create Virtual Partition", Menu(72)),
      TSpec("actCloseDisk", kDisk, "Close disk", {"e_Controls", 34}, "media-eject"),
      TSpec("actFoldersCloseDisk", kDisk, "Close disk", {"e_Controls", 34}, "media-eject"),
      // Image
      TSpec("actCreateImage", kImage, "Create Image", Menu(52), "media-optical").Hint("Create disk image", Menu(53)),
      TSpec("actMountImage", kImage, "Mount Image", Menu(54), "drive-removable-media").Hint("Mount disc image", Menu(55)),
      TSpec("actUnmountImage", kImage, "Unmount Image", Menu(56), "media-eject")
          .Hint("Unmount disc image", Menu(57)).Disabled(),
      TSpec("actFoldersCreateImage", kImage, "Create Image", Menu(52), "media-optical"),
      TSpec("actFoldersMountImage", kImage, "Mount Image", Menu(54), "drive-removable-media"),
      // Edit
      TSpec("actSelectAll", kEdit, "Select All", Menu(16), "edit-select-all").Key("Ctrl+A"),
      TSpec("actInvertSelection", kEdit, "Invert Selection", Menu(17)),
      TSpec("actFindFile", kEdit, "Find File", Menu(18), "edit-find").Key("Ctrl+F").Hint("Find a specific file", Menu(19)),
      TSpec("actFoundFileLocation", kEdit, "File location", Menu(80), "folder-open").Hidden(),
      // View styles
      TSpec("actViewThumbnails", kView, "Thumbnails", Menu(83)).Check(false, 3),
      TSpec("actViewLargeIcons", kView, "Large icons", Menu(32)).Check(false, 3),
      TSpec("actViewIcons", kView, "Icons", Menu(33)).Check(false, 3),
      TSpec("actViewList", kView, "List", Menu(34)).Check(false, 3),
      TSpec("actViewDetails", kView, "Details", Menu(35)).Check(false, 3),
      TSpec("actViewTile", kView, "Tile", Menu(36)).Check(false, 3),
      // Sort
      TSpec("actSortByName", kSort, "Name", {"e_Files", 11}).Check(false, 4),
      TSpec("actSortByType", kSort, "Type", {"e_Files", 12}).Check(false, 4),
      TSpec("actSortBySize", kSort, "Size", {"e_Files", 13}).Check(false, 4),
      TSpec("actSortByFreeSize", kSort, "Free Size", {"e_Drives", 28}).Check(false, 4),
      TSpec("actSortByFileSystem", kSort, "File System", {"e_Drives", 29}).Check(false, 4),
      TSpec("actSortByStatus", kSort, "Status", {"e_Files", 14}).Check(false, 4),
      TSpec("actSortByModified", kSort, "Modified", {"e_Files", 15}).Check(false, 4),
      TSpec("actSortByCreated", kSort, "Created", {"e_Files", 16}).Check(false, 4),
      TSpec("actSortAscending", kSort, "Ascending", Menu(38), "view-sort-ascending").Check(true, 5),
      TSpec("actSortDescending", kSort, "Descending", Menu(39), "view-sort-descending").Check(false, 5),
      // Filter
      TSpec("actFilterExisting", kFilter, "Show existing files", Menu(78)).Check(true),
      TSpec("actFilterDeleted", kFilter, "Show deleted files", Menu(79)).Check(true),
      TSpec("actFilterAllFiles", kFilter, "All files", {"MasterFileTypes", 2}).Check(true),
      TSpec("actFilterArchive", kFilter, "Archives", {"MasterFileTypes", 5}).Check(),
      TSpec("actFilterAudio", kFilter, "Audio files", {"MasterFileTypes", 6}).Check(),
      TSpec("actFilterDatabase", kFilter, "Databases", {"MasterFileTypes", 7}).Check(),
      TSpec("actFilterDocument", kFilter, "Documents", {"MasterFileTypes", 8}).Check(),
      TSpec("actFilterImage", kFilter, "Images", {"MasterFileTypes", 9}).Check(),
      TSpec("actFilterVideo", kFilter, "Videos", {"MasterFileTypes", 10}).Check(),
      // Panels
      TSpec("actFindFileBar", kPanels, "Find File", Menu(18)).Check(),
      TSpec("actImageBar", kPanels, "Image Bar", Menu(25)).Check(),
      TSpec("actWhereBar", kPanels, "Where My Files", Menu(77)).Check(),
      TSpec("actPreview", kPanels, "Preview", Menu(26)).Hint("Preview selected files", Menu(27)).Check(false, 1),
      TSpec("actRecoveryList", kPanels, "Recovery List", Menu(28)).Hint("Show Recovery list", Menu(29)).Check(false, 2),
      // Navigate
      TSpec("actRefresh", kNavigate, "Refresh", Menu(70), "view-refresh").Hint("Go"),
      // Help
      TSpec("actHelp", kHelp, "Content", Menu(60), "help-contents").Key("F1").Hint("Documentation", Menu(61)),
      TSpec("actFeedback", kHelp, "Feedback", Menu(76), "mail-send"),
      TSpec("actCommunity", kHelp, "Our Community", {"s_Community", 0}, "system-users")
          .Hint("Join our social networks", {"s_Community", 1}),
      TSpec("actWhere", kHelp, "Where Are My Files", Menu(77), "help-faq").Hint("Where Are My Files", {"WhereFiles", 0}),
      TSpec("actAbout", kHelp, "About Kestrova", Menu(64), "help-about"),
      // Engineer (fixed English texts)
      TSpec("actEngineerRaidWriteBlocks", kEngineer, "Write blocks to RAID", {}),
      TSpec("actEngineerRaidReadBlocks", kEngineer, "Read blocks from RAID", {}),
      TSpec("actEngineerRaidsInfo", kEngineer, "Show RAID autodetected info", {}),
      // No category
      TSpec("actExpand", kNone, "Expand", {"Main", 0}),
      TSpec("actProperties", kNone, "Properties", Menu(13), "document-properties").Key("Alt+Return"),
      TSpec("actFoldersProperties", kNone, "Properties", Menu(13), "document-properties"),
      TSpec("actHexViewer", kNone, "Hex Viewer", Menu(73), "accessories-text-editor").Key("Ctrl+H").Hint("Hex preview"),
      TSpec("actFoldersHexViewer", kNone, "Hex Viewer", Menu(73), "accessories-text-editor").Hint("Hex preview"),
      TSpec("actExit", kNone, "Exit", Menu(14), "application-exit").Key("Alt+F4"),
      TSpec("actSettings", kNone, "Program Settings", Menu(58), "preferences-system"),
      TSpec("actPreviewFullScreen", kNone, "Preview in full screen", Menu(82), "view-fullscreen"),
  };
  // Each builder's finished spec is copied into the result; the builder array is discarded when
  // Build returns.
  std::vector<TMainActionSpec> out;
  for (const TSpec& spec : specs) out.push_back(spec.s);
  return out;
}

// Built on first use by a function-local static, which C++ initialises only once even with
// concurrent callers. The vector is never changed afterwards, so pointers into it stay valid for
// the rest of the program.
const std::vector<TMainActionSpec>& Specs() {
  static const std::vector<TMainActionSpec> specs = Build();
  return specs;
}

}  // namespace

// Points at the first of MainActionCount() consecutive specs.
const TMainActionSpec* MainActionSpecs() { return Specs().data(); }
int MainActionCount() { return static_cast<int>(Specs().size()); }

// Linear search by exact, case-sensitive name that returns the first match. A null name, or a name
// not in the table, returns nullptr.
const TMainActionSpec* FindMainActionSpec(const char* name) {
  for (const TMainActionSpec& spec : Specs())
    if (name != nullptr && std::strcmp(spec.Name, name) == 0) return &spec;
  return nullptr;
}
