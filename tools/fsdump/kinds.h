#pragma once
// The KINDS argument of fsdump's search and recovery options: comma-separated kinds of file system, or "all".
#include <string>

#include "engine/core/analysis.h"
#include "engine/core/drive_model.h"

// `systems` gets the file systems named (empty for "all"); `deep` whether "deep" was among them. False for
// an empty text, an unknown name or "all" beside other names.
bool ParseKinds(const std::string& text, TFileSystems& systems, bool& deep);

// The kinds of the partition-recovery scan for --recover: every kind whose file systems are named, deep
// for "deep"; "all" chooses every kind. False as for ParseKinds.
bool RecoverTypes(const std::string& text, TPartRecAnalyseTypes& types);
