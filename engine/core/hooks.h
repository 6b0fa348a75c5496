#pragma once
// The small interfaces through which the engine reaches the user. The user interface installs them at
// start-up; tests install scripted fakes. Every hook may be empty: an empty hook is skipped.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct TFile;

// Lets pending window messages run. Long loops call it after every unit of work; the user interface
// installs a time-throttled version, tests a no-op or a scripted one (e.g. one that clears CanAnalyse).
extern std::function<void()> PumpEventsHook;
void PumpEvents();

// Message service for the few messages the engine shows itself.
enum class TMessageKind : uint8_t { mkInformation, mkWarning, mkError, mkYesNo, mkYesNoCancel, mkOkCancel };
enum class TMessageAnswer : uint8_t { maNone, maOk, maYes, maNo, maCancel };
extern std::function<TMessageAnswer(TMessageKind kind, const std::string& text)> OnShowMessage;
TMessageAnswer ShowEngineMessage(TMessageKind kind, const std::string& text);

// Entry `index` of a section of the language tables (e.g. "e_General", 17); empty when there is none.
// A set OnGetEngineText answers instead of the tables (tests script texts with it).
extern std::function<std::string(const std::string& section, int index)> OnGetEngineText;
std::string EngineText(const std::string& section, int index);

// Caption of a file type for an extension with its dot (".jpg"); empty when the system knows none.
extern std::function<std::string(const std::string& extWithDot)> OnGetFileTypeCaption;

// Indexes of the shared icon lists that the engine stores in found entries. The user interface sets them
// once its image lists are built; the defaults are the indexes of a freshly built list.
struct TEngineIcons {
  int MyComputer = 3;
  int RecycleBin = 4;
  int FileNormal = 6;
  int FileDeleted = 7;
  int FolderNormal = 8;
  int FolderDeleted = 9;
  int DiskNormal = 10;
  int DiskDeleted = 11;
  int DiskMounted = 10;
  int DeepAnalyse = 14;
};
extern TEngineIcons EngineIcons;
// Icon index for a file name by its extension; -1 when the icon lists cannot answer.
extern std::function<int(const std::string& name, bool deleted)> OnGetFileIcon;
// Icon index of a folder given by its full path; -1 when unknown.
extern std::function<int(const std::string& path, bool deleted)> OnGetFolderIconByFullPath;

// One line of preview details.
struct TDetail {
  bool IsGroup = false;
  std::string Caption;
  std::string Value;
};
using TDetails = std::vector<TDetail>;

// What a thumbnail request asks the viewers for: the picture or text (the file list), the details list
// (the Properties dialog). TPreviewReceivedType is a set of these bits.
enum TPreviewReceivedFlag : uint8_t { rtContent = 1, rtDetails = 2 };
using TPreviewReceivedType = uint8_t;

// Global hooks, set by the main window.
extern std::function<void(double newPosition)> OnAnalyseProgressChanged;
extern std::function<void(int driveNumber, bool analysing)> OnAnalyseStateChanged;
extern std::function<void(int64_t bytes)> OnSaveFileProgress;
extern std::function<void(int64_t bytes)> OnSaveFileSizeAdded;
extern std::function<void(uint8_t state)> OnTaskbarProgressState;
extern std::function<void(int value)> OnTaskbarProgressValue;
extern std::function<void()> OnTimePause;
extern std::function<void()> OnTimeContinue;
extern std::function<void()> OnChangePreview;
extern std::function<void(TDetails& details, int fileNumber)> OnGetPreviewDetails;
extern std::function<void(std::string& text, const TFile& file)> OnGetFileLocation;

// Relays that swallow failures of their handlers.
void SetTaskbarProgressState(uint8_t state);
void SetTaskbarProgressValue(int value);
// Reports a reader's own fraction done; the progress page adds base and weight (see analysis.h).
void AnalyseProgressChanged(double fraction);
