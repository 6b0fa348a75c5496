#pragma once
// The KINDS argument of fsdump's search and recovery options: comma-separated kinds of file system, or "all".
#include <string>

#include "engine/core/drive_model.h"

// `systems` gets the file systems named (empty for "all"); `deep` whether "deep" was among them. False for
// an empty text, an unknown name or "all" beside other names.
bool ParseKinds(const std::string& text, TFileSystems& systems, bool& deep);
