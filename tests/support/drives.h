#pragma once
// Drives over fixture images, added to the engine's drive list the way tests need them.
#include <string>

class ITreeView;

namespace testsupport {

// An engine with no drive, file or folder, its folder tree shown in `tree`, every message answered OK and
// the analysing flag following the analysis, as an analysis run from a test needs it.
void ResetEngineForAnalysis(ITreeView& tree);

// An empty drive and file list with no device open, for reader tests that add their own drives.
void ResetReaderEngine();

// A drive over an image of one FAT volume (no partition table), its file system taken from the boot
// sector as the program's detection does. Returns the drive's number, or -1 when the image holds no FAT
// volume (nothing is added then).
int AddFatImageDrive(const std::string& path);

}  // namespace testsupport
