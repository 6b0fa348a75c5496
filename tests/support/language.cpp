/*
 * Loads the English common and interface language files from the source tree's resources folder.
 * English becomes current only after both files load.
 */
#include "tests/support/language.h"

#include <string>

#include "foundation/language.h"
#include "foundation/settings.h"

namespace testsupport {

bool LoadEnglishTexts() {
  const std::string folder = std::string(KESTROVA_SOURCE_DIR) + "/resources/Language";
  if (!LoadLanguageFileFrom(folder, "English") || !LoadInterfaceLanguageFileFrom(folder, "English")) return false;
  CurrentLanguage = "English";
  return true;
}

}  // namespace testsupport
