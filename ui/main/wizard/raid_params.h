#pragma once
// Whether a RAID's parameters are all known, asked before a RAID drive is offered for analysis. The RAID
// engine installs its own test when it starts; until then only a missing RAID type counts as unknown.
#include <functional>

#include "engine/core/drive_model.h"

extern std::function<bool(const TRaidInfo&)> OnRaidHasUndetectedFields;

inline bool HasUndetectedRaidFields(const TRaidInfo& info) {
  try {
    if (OnRaidHasUndetectedFields) return OnRaidHasUndetectedFields(info);
  } catch (...) {
  }
  return info.RaidType == TRaidType::rtAuto;
}
