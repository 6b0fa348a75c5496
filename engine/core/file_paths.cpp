/*
 * Builds display paths for folder-tree nodes and found files, and resolves a path back to a file
 * number. Tree paths climb node parents through GetTreeNodePathPart. File paths climb
 * ParentCluster links through the global Files list, with a shortcut when the tree's selected node
 * is the file's parent. FindFileNumberByPath walks down instead, through each drive's parent index
 * in drivelink. Each builder puts a "/" after every component, and TrimTrailingDelimiter removes
 * the last one unless only a drive part such as "C:/" is left.
 */
#include "engine/core/file_paths.h"

#include <unordered_set>

#include "engine/core/drive_link.h"
#include "engine/core/hooks.h"

namespace {

// Drops the last character, which the builders make a delimiter: "C:/Docs/" becomes "C:/Docs",
// while "C:/" (its second-to-last character is ':') and anything shorter than three characters
// stay as they are.
void TrimTrailingDelimiter(std::string& path) {
  if (path.size() >= 3 && path[path.size() - 2] != ':') path.pop_back();
}

}  // namespace

std::string GetTreeNodePathPart(const TFolders& tree, TTreeNode node, bool& isFileNode, bool customFolder) {
  isFileNode = false;
  ITreeView* tv = tree.TreeView();
  if (!tv || !node) return {};
  std::string part = tv->Caption(node);
  const int data = tv->Data(node);
  // For a custom folder, its stored path stands in for the node's caption.
  if (customFolder)
    for (const auto& cf : tree.CustomFolders)
      if (cf.FileIndex == data) {
        isFileNode = true;
        return cf.Path;
      }
  // A node whose data is no file number gives its caption and marks no file, which ends
  // GetTreeNodePath's climb.
  if (data < 0 || Files.IsWrongNumber(data)) return part;
  isFileNode = true;
  const TFileInfo& f = Files.List[data].FileInfo;
  // A drive's root shows its letter: alone for a sub-drive, with ":" for a volume; any other root
  // keeps its caption.
  if (TFiles::IsRootDir(f)) {
    const std::string letter = drivelink::DriveLetter(f.aDriveNumber);
    if (!letter.empty()) {
      if (drivelink::IsSubDrive(f.aDriveNumber)) return letter;
      if (drivelink::IsVolume(f.aDriveNumber)) return letter + ":";
    }
  }
  return part;
}

std::string GetTreeNodePath(const TFolders& tree, TTreeNode node, bool customFolder) {
  ITreeView* tv = tree.TreeView();
  std::string path;
  int steps = 0;
  // The step cap bounds the climb if parent links ever form a cycle.
  while (tv && node && steps++ < 100000) {
    bool isFile = false;
    std::string part = GetTreeNodePathPart(tree, node, isFile, customFolder);
    // A node that is not a file may only be the first one; met higher up, it ends the path without
    // being added. For nodes C: > Docs > a the loop builds "a/", "Docs/a/", "C:/Docs/a/", trimmed
    // to "C:/Docs/a".
    if (part.empty() || !(path.empty() || isFile)) break;
    path = part + kDisplayPathDelimiter + path;
    if (!isFile) break;
    node = tv->Parent(node);
  }
  TrimTrailingDelimiter(path);
  return path;
}

std::string GetFileFolderPath(const TFolders& tree, const TFile& file) {
  try {
    ITreeView* tv = tree.TreeView();
    if (tv) {
      TTreeNode sel = tv->Selected();
      int data = sel ? tv->Data(sel) : -1;
      // When the selected node is the file's parent folder (same drive, and its first cluster is
      // the file's ParentCluster), that node's path is the answer and the list scan is skipped.
      if (sel && !Files.IsWrongNumber(data)) {
        const TFileInfo& s = Files.List[data].FileInfo;
        if (s.aDriveNumber == file.FileInfo.aDriveNumber && s.FirstCluster == file.ParentCluster)
          return GetTreeNodePath(tree, sel, true);
      }
    }
    if (Files.List.empty() || tree.List.empty()) return {};
    const int d = file.FileInfo.aDriveNumber;
    int64_t c = file.ParentCluster;
    std::string path;
    // A parent chain that comes back to a folder already passed is as broken as one that ends nowhere.
    std::unordered_set<int64_t> visited;
    while (c != fcRootDir) {
      if (!visited.insert(c).second) return {};
      int found = -1;
      // Each step scans the whole list for a folder on the drive with first cluster c, skipping
      // self-parented entries and custom folders, so a climb costs depth times list size.
      for (size_t i = 0; i < Files.List.size(); ++i) {
        const TFile& e = Files.List[i];
        if (e.FileInfo.aDriveNumber == d && e.FileInfo.blnFolder && e.FileInfo.FirstCluster == c &&
            e.ParentCluster != c && !Files.IsCustomFolder(static_cast<int>(i))) {
          found = static_cast<int>(i);
          break;
        }
      }
      if (found < 0) break;
      path = Files.List[found].FileInfo.strName + kDisplayPathDelimiter + path;
      c = Files.List[found].ParentCluster;
      PumpEvents();
    }
    // A chain that reaches the root gets the drive's root part in front, and for a sub-drive the
    // parent drive's root part before that. A root entry without a tree node adds nothing.
    if (c == fcRootDir) {
      auto rootPart = [&](int drive) -> std::string {
        for (const auto& fe : tree.List) {
          if (Files.IsWrongNumber(fe.Id)) continue;
          const TFileInfo& f = Files.List[fe.Id].FileInfo;
          if (!TFiles::IsRootDir(f) || f.aDriveNumber != drive) continue;
          if (!fe.TN) return {};
          bool isFile = false;
          return GetTreeNodePathPart(tree, fe.TN, isFile, false) + kDisplayPathDelimiter;
        }
        return {};
      };
      path = rootPart(d) + path;
      if (drivelink::IsSubDrive(d)) path = rootPart(drivelink::GetParentDriveForSubDrive(d)) + path;
    } else if (c != fcUnselected) {
      return {};
    }
    TrimTrailingDelimiter(path);
    return path;
  } catch (...) {
    return {};
  }
}

std::string GetFilePathByNumber(const TFolders& tree, int fileNumber) {
  for (const auto& cf : tree.CustomFolders)
    if (cf.FileIndex == fileNumber) return cf.Path;
  if (Files.IsWrongNumber(fileNumber)) return {};
  // This gives the path of the folder that holds the file, without the file's own name.
  return GetFileFolderPath(tree, Files.List[fileNumber]);
}

bool FindFileNumberByPath(int driveNumber, const std::string& path, int& fileNumber) {
  fileNumber = -1;
  try {
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : path) {
      if (ch == '/' || ch == '\\') {
        parts.push_back(cur);
        cur.clear();
      } else {
        cur += ch;
      }
    }
    parts.push_back(cur);
    // An empty path, or one with no delimiter, has only the drive part and finds nothing.
    if (parts.size() < 2) return false;
    int64_t cluster = fcRootDir;
    int last = -1;
    // For "C:/Docs/a.txt", "Docs" is looked up among the root's entries, then "a.txt" among the
    // entries under Docs's first cluster. At each level the first exact match wins. A trailing
    // delimiter leaves an empty last component, which matches only an entry with an empty name.
    for (size_t i = 1; i < parts.size(); ++i) {
      int hit = -1;
      for (int64_t n : drivelink::GetParentClusters(driveNumber, cluster))
        if (!Files.IsWrongNumber(static_cast<int>(n)) && Files.List[n].FileInfo.strName == parts[i]) {
          hit = static_cast<int>(n);
          break;
        }
      if (hit < 0) return false;
      last = hit;
      cluster = Files.List[hit].FileInfo.FirstCluster;
    }
    fileNumber = last;
    return true;
  } catch (...) {
    fileNumber = -1;
    return false;
  }
}
