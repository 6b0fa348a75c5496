/*
 * Loads the engine's current file, hands its bytes to the contact reader by file type, and keeps
 * the contacts for a subclass's Display to show.
 */
#include "ui/preview/contact/contact_previewer.h"

#include <string_view>

bool TContactPreviewer::PreviewFile(const std::string& fileName, bool) {
  bool accepted = false;
  try {
    arInfo.clear();
    // An abort request or a failed prefill ends the preview before any data is read.
    if (engine_.CanPreviewAbort() || !engine_.PrefillPreviewedFile(0, 0, false)) return false;
    // The engine empties its buffer when the run ends: the contacts are read from it now.
    const std::vector<uint8_t>& data = engine_.PreviewedFile().Data;
    if (engine_.CanPreviewAbort() || data.empty()) return false;
    FShownType = GetFileType(fileName);
    accepted = ReadContacts(FShownType, std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                            arInfo);
  } catch (...) {
    accepted = false;
  }
  // A rejected or failed file leaves no contacts, and Display is not called for it.
  if (!accepted) arInfo.clear();
  if (accepted) Display();
  return accepted;
}

void TContactPreviewer::ClearPreview() {
  arInfo.clear();
  Display();
}
