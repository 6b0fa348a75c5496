#pragma once
// Display paths of found files and folder-tree nodes, and the way back from a path to a file number.
// Found files carry no path: a file names its folder only by ParentCluster, so the path is climbed.
#include <string>

#include "engine/core/files.h"
#include "engine/core/folders.h"

// Separator of display paths.
constexpr char kDisplayPathDelimiter = '/';

std::string GetTreeNodePathPart(const TFolders& tree, TTreeNode node, bool& isFileNode, bool customFolder);
std::string GetTreeNodePath(const TFolders& tree, TTreeNode node, bool customFolder);
// The path of the folder that holds `file`; empty when its parent chain is broken or cycles.
std::string GetFileFolderPath(const TFolders& tree, const TFile& file);
std::string GetFilePathByNumber(const TFolders& tree, int fileNumber);
// Follows the components of `path` (the first, the drive part, is skipped) from the drive's root;
// components are separated by "/" or "\" and compared exactly.
bool FindFileNumberByPath(int driveNumber, const std::string& path, int& fileNumber);
