// Program entry. Until the main window exists the program runs its start-up checks and exits.
#include "foundation/format.h"
#include "foundation/paths.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  // Nothing else may happen before this check: the language files cannot be read from inside an
  // archive, so its message is fixed English.
  if (IsRunFromArchive(true)) return 1;
  SetCurrentDirToProgram();
  // Numbers and dates follow the user's locale as it is at start-up.
  SetFormatSettings(FormatSettingsForLocale(""));
  return 0;
}
