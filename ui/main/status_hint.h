#pragma once
// The status bar's description of what is selected in the main window (or of the work running).
class TfMain;
void ChangeStatusHint(TfMain& window);
