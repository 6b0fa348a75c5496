#pragma once
// The route every viewer's password prompt takes (PDF, workbooks, archives). The window half shows the
// modal dialog; a program without windows (previewdump) sets the hook to answer every prompt itself.
#include <functional>
#include <string>

// Answers a prompt in place of the dialog when set: true and the password, or false for a cancelled
// prompt (the password then stays as it was).
extern std::function<bool(std::string& password)> OnPreviewPasswordPrompt;

// The hook's answer; without a hook and without a dialog (no window half linked), a cancelled prompt.
// The dialog's ShowPreviewPasswordDialog asks the hook first too.
bool AnswerPreviewPasswordPrompt(std::string& password);
