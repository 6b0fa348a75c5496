/*
 * Holds the one table of dialog and tool entries that units fill in, and reports for each command
 * that opens one whether its entry is set now.
 */
#include "ui/main/main_dialogs.h"

TMainDialogs& MainDialogs() {
  // A function-local static, built on the first call, so every unit reads and writes the same
  // table.
  static TMainDialogs dialogs;
  return dialogs;
}

std::vector<std::pair<std::string, bool>> DialogActionsAvailability() {
  const TMainDialogs& d = MainDialogs();
  std::vector<std::pair<std::string, bool>> out;
  auto need = [&](bool available, std::initializer_list<const char*> actions) {
    for (const char* a : actions) out.emplace_back(a, available);
  };
  // Find File needs both entries, the dialog and the search: with ShowFind set but RunFileSearch
  // empty, actFindFile gets false.
  need(d.ShowFind && d.RunFileSearch, {"actFindFile"});
  need(bool(d.ShowAbout), {"actAbout"});
  // One entry answers for both the file-list command and its folder-tree twin, in that order.
  need(bool(d.ShowProperties), {"actProperties", "actFoldersProperties"});
  need(bool(d.ShowHexViewer), {"actHexViewer", "actFoldersHexViewer"});
  need(bool(d.ShowPreviewFullWindow), {"actPreviewFullScreen"});
  need(bool(d.ShowSaveImage), {"actCreateImage", "actFoldersCreateImage"});
  need(bool(d.ShowMountImage), {"actMountImage", "actFoldersMountImage"});
  need(bool(d.ShowFindPartitions), {"actFindPartitions", "actFoldersFindPartitions"});
  need(bool(d.ShowCreateVirtualPartition), {"actCreateVirtualPartition", "actFoldersCreateVirtualPartition"});
  need(bool(d.ShowSettings), {"actSettings"});
  need(bool(d.ShowWhere), {"actWhere"});
  need(bool(d.ShowCommunity), {"actCommunity"});
  need(bool(d.AddToRecoveryList), {"actAddToRecoveryList"});
  need(bool(d.SaveAnalysisInfo), {"actSaveAnalysisInfo"});
  need(bool(d.LoadAnalysisInfo), {"actLoadAnalysisInfo"});
  need(bool(d.RaidWriteBlocksCreateMenu), {"actEngineerRaidWriteBlocks"});
  need(bool(d.RaidReadBlocks), {"actEngineerRaidReadBlocks"});
  need(bool(d.RaidShowInfo), {"actEngineerRaidsInfo"});
  return out;
}
