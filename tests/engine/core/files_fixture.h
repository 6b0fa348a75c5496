/*
 * Gives tests fresh global state. FileRecord and FolderRecord build a TFileInfo from ClearInfo's
 * defaults. FileListTest resets the file list, folder tree, drive links, readers, analysis flags
 * and hooks before and after each test. Every language entry is filled with its section name, '#'
 * and index, so a caption like e_General#18 names the entry it came from; TearDown empties them
 * again.
 */
#pragma once
// Shared set-up for tests of the file list and the folder tree: empty global lists, a few fake drives.
#include <gtest/gtest.h>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "foundation/language.h"

// ClearInfo leaves blnFolder true, so a file record has to switch it off.
inline TFileInfo FileRecord(int drive, const std::string& name, bool deleted, int64_t cluster) {
  TFileInfo f;
  TFiles::ClearInfo(f, drive);
  f.blnFolder = false;
  f.blnDeleted = deleted;
  f.strName = name;
  f.FirstCluster = cluster;
  return f;
}

inline TFileInfo FolderRecord(int drive, const std::string& name, int64_t cluster) {
  TFileInfo f;
  TFiles::ClearInfo(f, drive);
  f.strName = name;
  f.FirstCluster = cluster;
  return f;
}

class FileListTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetAll(); }
  void TearDown() override {
    ResetAll();
    for (const auto* sections : {&CommonLanguageSections(), &InterfaceLanguageSections()})
      for (const auto& s : *sections)
        for (int i = 0; i < s.Count; ++i) s.Entries[i].clear();
  }
  static void ResetAll() {
    Files = TFiles{};
    Folders = TFolders{};
    drivelink::ResetForTests(4);
    ClearReadersForTests();
    PartRecAnalyseInfo = TPartRecAnalyseInfo{};
    IsLoadingAnalysisInfo = false;
    CanAnalyse = true;
    PumpEventsHook = nullptr;
    for (const auto* sections : {&CommonLanguageSections(), &InterfaceLanguageSections()})
      for (const auto& s : *sections)
        for (int i = 0; i < s.Count; ++i) s.Entries[i] = std::string(s.Name) + "#" + std::to_string(i);
    // Runs after the loop, so this entry gets a real format in place of its placeholder.
    lang::e_General[8] = "Folder %s";
    OnAnalyseStateChanged = nullptr;
    OnAnalyseProgressChanged = nullptr;
    OnShowMessage = nullptr;
    OnGetEngineText = nullptr;
  }
};
