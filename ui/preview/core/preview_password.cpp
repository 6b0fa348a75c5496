/*
 * Routes a password prompt to the hook and writes the typed password back only when the hook
 * accepts.
 */
#include "ui/preview/core/preview_password.h"

std::function<bool(std::string& password)> OnPreviewPasswordPrompt;

bool AnswerPreviewPasswordPrompt(std::string& password) {
  try {
    if (!OnPreviewPasswordPrompt) return false;
    // The hook works on a copy, so a cancel or a throw leaves the caller's password as it was.
    std::string typed = password;
    if (!OnPreviewPasswordPrompt(typed)) return false;
    password = typed;
    return true;
  } catch (...) {
    return false;
  }
}
