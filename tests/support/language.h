#pragma once
// The program's English texts, as interface tests compare captions and messages against them.

namespace testsupport {

// Loads the common and interface English language files from the source tree and makes English the
// current language; false when either file does not load.
bool LoadEnglishTexts();

}  // namespace testsupport
