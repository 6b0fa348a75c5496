/*
 * Checks the global file list's filter and its type and size helpers. The tests cover the
 * extension group lists' lengths and which entries pass a TFileFilter by deleted state, folder
 * flag and extension group. They also check how type captions are fetched from the provider hook
 * and cached per exact extension, and how size, attribute and on-disk size values are formed. Each
 * fixture test starts from lists reset by FileListTest, so file numbers follow the order of the
 * Add calls.
 */
#include <gtest/gtest.h>

#include "engine/core/file_groups.h"
#include "tests/engine/core/files_fixture.h"

namespace {

using FileFilter = FileListTest;

// Pins the length of each extension group, so any edit to a list's length fails here; the numbers
// are only compared.
TEST(FileFilterGroups, ListsHoldTheirDocumentedCounts) {
  EXPECT_EQ(ArchiveExts().size(), 321u);
  EXPECT_EQ(AudioExts().size(), 320u);
  EXPECT_EQ(DatabaseExts().size(), 100u);
  EXPECT_EQ(DocumentExts().size(), 371u);
  EXPECT_EQ(ImageExts().size(), 1038u);
  EXPECT_EQ(VideoExts().size(), 487u);
}

// Seven entries, numbered 0 to 6 by the order of Add, cover a live and a deleted folder, an
// upper-case extension, no extension, a deleted file and an extension that sits in two groups.
TEST_F(FileFilter, TruthTable) {
  Files.Add(FolderRecord(0, "live dir", 10), fcRootDir, true);                 // 0
  Files.Add(FileRecord(0, "photo.JPG", false, 11), fcRootDir, true);           // 1
  Files.Add(FileRecord(0, "notes.txt", false, 12), fcRootDir, true);           // 2
  Files.Add(FileRecord(0, "noext", false, 13), fcRootDir, true);               // 3
  Files.Add(FileRecord(0, "gone.jpg", true, 14), fcRootDir, true);             // 4
  Files.Add(FileRecord(0, "x.tif", false, 15), fcRootDir, true);               // 5
  TFileInfo deadDir = FolderRecord(0, "dead dir", 16);
  deadDir.blnDeleted = true;
  Files.Add(deadDir, fcRootDir, true);                                          // 6

  // Builds a filter from the three state flags and up to two type groups; the other groups keep
  // TFileFilter's defaults.
  auto filter = [](bool existing, bool deleted, bool all, bool image = false, bool document = false) {
    TFileFilter f;
    f.Existing = existing;
    f.Deleted = deleted;
    f.AllFiles = all;
    f.Image = image;
    f.Document = document;
    return f;
  };
  // parentDeleted is the state of the entry's folder, passed to IsFiltered apart from the entry's
  // own flag: file 1 is live, yet with parentDeleted set it passes a deleted-only filter.
  struct Case {
    TFileFilter filter;
    int file;
    bool parentDeleted;
    bool passes;
  } cases[] = {
      {filter(false, true, true), 0, false, true},    // an existing folder may hold deleted files
      {filter(false, true, true), 1, false, false},   // an existing file does not pass "deleted only"
      {filter(false, true, true), 1, true, true},     // inside a deleted folder everything is deleted
      {filter(true, false, true), 4, false, false},
      {filter(true, false, true), 6, false, false},   // a deleted folder with only "existing"
      {filter(true, false, false, true), 1, false, true},   // .JPG is lower-cased first
      {filter(true, false, false, true), 2, false, false},
      {filter(true, false, false, true), 0, false, true},   // folders pass the type test
      {filter(true, true, false, true), 3, false, false},   // no extension: only with AllFiles
      {filter(true, true, true), 3, false, true},
      {filter(true, true, false, false, true), 5, false, true},  // tif is a document
      {filter(true, true, false, true), 5, false, true},         // and an image
      {filter(true, true, false), 5, false, false},              // no group chosen
      {filter(true, true, true), 99, false, false},              // a wrong number
  };
  // The failure message clamps the index to the last entry, so the out-of-range case 99 does not
  // read past the list.
  for (const auto& c : cases)
    EXPECT_EQ(Files.IsFiltered(c.file, c.parentDeleted, c.filter), c.passes)
        << Files.List[std::min<size_t>(c.file, Files.List.size() - 1)].FileInfo.strName << " case " << (&c - cases);
}

// AddParent makes file 0 for the custom folder node; because a TCustomFolder names that number,
// IsFiltered lets it through this filter.
TEST_F(FileFilter, ACustomFolderAlwaysPasses) {
  TMemoryTreeView tree;
  Folders.AssignTreeView(&tree);
  Folders.AddParent("Documents", 0, fcCustomFolder, 1, nullptr);
  TCustomFolder cf;
  cf.FileIndex = 0;
  Folders.CustomFolders.push_back(cf);
  EXPECT_TRUE(Files.IsFiltered(0, false, TFileFilter{false, false, true}));
}

// GetType asks OnGetFileTypeCaption once per extension string and keeps the answer. An empty
// answer falls back to e_General[7] with the extension, dot dropped, put in for %s ("a.XYZ" gives
// "XYZ file"). A name with no extension gets e_General[5].
TEST_F(FileFilter, TypeCaptionsComeFromTheProviderAndAreCached) {
  int asked = 0;
  OnGetFileTypeCaption = [&](const std::string& ext) {
    ++asked;
    return ext == ".txt" || ext == ".TXT" ? std::string("Plain text document") : std::string();
  };
  // The fixture fills every language entry with its section name and index, so the two formats
  // GetType uses are set to readable text here.
  lang::e_General[7] = "%s file";
  lang::e_General[5] = "File";
  EXPECT_EQ(Files.GetType("a.XYZ"), "XYZ file");
  EXPECT_EQ(Files.GetType("b.XYZ"), "XYZ file");
  EXPECT_EQ(asked, 1);  // the second call answers from the cache
  EXPECT_EQ(Files.GetType("readme"), "File");
  EXPECT_EQ(Files.GetType("a.txt"), "Plain text document");
  EXPECT_EQ(Files.GetType("B.TXT"), "Plain text document");
  EXPECT_EQ(Files.FileTypesCount(), 4u);  // .XYZ, "", .txt, .TXT: the cache compares exactly
  // Clears the provider so no later code calls a lambda that captured this test's local counter.
  OnGetFileTypeCaption = nullptr;
}

// A 1536-byte file is 1.5 KB and shows as "2 KB". A folder and a number past the list both give an
// empty string.
TEST_F(FileFilter, SizesAndAttributes) {
  lang::e_General[1] = "KB";
  lang::e_Files[6] = "Hidden";
  lang::e_Files[8] = "Archive";
  TFileInfo f = FileRecord(0, "a", false, 1);
  f.aSize = 1536;
  f.Atributes.blnHidden = true;
  f.Atributes.blnArchive = true;
  Files.Add(f, fcRootDir, true);
  Files.Add(FolderRecord(0, "d", 2), fcRootDir, true);
  EXPECT_EQ(Files.GetSizeInKB(0), "2 KB");
  EXPECT_EQ(Files.GetSizeInKB(1), "");
  EXPECT_EQ(Files.GetSizeInKB(7), "");
  // Attribute names come from e_Files[6] and e_Files[8], joined with a comma and a space, hidden
  // listed before archive.
  EXPECT_EQ(TFiles::GetProperties(Files.List[0]), "Hidden, Archive");
  EXPECT_EQ(Files.GetSizeOnDisk(Files.List[0]), 1536);  // fsUnknown: the size itself
  // With an unknown file system the on-disk size is the size itself. After a FAT12 reader is
  // registered and drive 0 is marked FAT12, the reader's hook answers with 4096.
  TReaderOps fat;
  fat.GetSizeOnDisk = [](const TFile&) -> int64_t { return 4096; };
  RegisterReader(static_cast<int>(TFileSystem::fsFAT12), fat);
  Drives.List[0].FileSystem = TFileSystem::fsFAT12;
  EXPECT_EQ(Files.GetSizeOnDisk(Files.List[0]), 4096);
  EXPECT_EQ(Files.GetMountPath(Files.List[0]), "");
}

}  // namespace
