/*
 * Defines the hook variables and the wrappers around them; each wrapper returns at once when its
 * hook is empty and catches any exception its handler throws, so a failing user interface handler
 * never unwinds into the engine.
 */
#include "engine/core/hooks.h"

#include "foundation/language.h"

std::function<void()> PumpEventsHook;
std::function<TMessageAnswer(TMessageKind, const std::string&)> OnShowMessage;
std::function<std::string(const std::string&, int)> OnGetEngineText;
std::function<std::string(const std::string&)> OnGetFileTypeCaption;
TEngineIcons EngineIcons;
std::function<int(const std::string&, bool)> OnGetFileIcon;
std::function<int(const std::string&, bool)> OnGetFolderIconByFullPath;

std::function<void(double)> OnAnalyseProgressChanged;
std::function<void(int, bool)> OnAnalyseStateChanged;
std::function<void(int64_t)> OnSaveFileProgress;
std::function<void(int64_t)> OnSaveFileSizeAdded;
std::function<void(uint8_t)> OnTaskbarProgressState;
std::function<void(int)> OnTaskbarProgressValue;
std::function<void()> OnTimePause;
std::function<void()> OnTimeContinue;
std::function<void()> OnChangePreview;
std::function<void(TDetails&, int)> OnGetPreviewDetails;
std::function<void(std::string&, const TFile&)> OnGetFileLocation;

void PumpEvents() {
  if (!PumpEventsHook) return;
  try {
    PumpEventsHook();
  } catch (...) {
  }
}

TMessageAnswer ShowEngineMessage(TMessageKind kind, const std::string& text) {
  // maNone stands for no answer both when no message service is set and when its handler throws.
  if (!OnShowMessage) return TMessageAnswer::maNone;
  try {
    return OnShowMessage(kind, text);
  } catch (...) {
    return TMessageAnswer::maNone;
  }
}

std::string EngineText(const std::string& section, int index) {
  if (OnGetEngineText) {
    try {
      return OnGetEngineText(section, index);
    } catch (...) {
      // A throwing text hook yields empty text; it does not fall back to the language tables.
      return {};
    }
  }
  // Common sections are searched before interface sections, and the first section with a matching
  // name decides: an index outside 0..Count-1, such as 17 in a section of 10 entries, gives empty
  // text without looking further.
  for (const auto* sections : {&CommonLanguageSections(), &InterfaceLanguageSections()})
    for (const auto& s : *sections)
      if (section == s.Name) return index >= 0 && index < s.Count ? s.Entries[index] : std::string();
  return {};
}

void SetTaskbarProgressState(uint8_t state) {
  if (!OnTaskbarProgressState) return;
  try {
    OnTaskbarProgressState(state);
  } catch (...) {
  }
}

void SetTaskbarProgressValue(int value) {
  if (!OnTaskbarProgressValue) return;
  try {
    OnTaskbarProgressValue(value);
  } catch (...) {
  }
}

void AnalyseProgressChanged(double fraction) {
  if (!OnAnalyseProgressChanged) return;
  try {
    OnAnalyseProgressChanged(fraction);
  } catch (...) {
  }
}
