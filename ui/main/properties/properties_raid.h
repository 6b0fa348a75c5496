#pragma once
// The RAID page's decisions without a window: the rotate-parity field's value and stepping, the
// block-order chooser's separator lines, and the commit of the chosen parameters into a drive record.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/raid/raid.h"

// The value of the rotate-parity field: a positive 32-bit integer, anything else (letters, 0, negative,
// empty, the none text, a disabled field) counts as none, that is 0.
int32_t RaidRotateParityValue(const std::string& text, bool enabled);
// Up (+1) or Down (-1), ten times with Ctrl: the value the field shows next (0 = none). From none, Up
// gives 2 and Ctrl+Up 11; Down from 1 gives none.
int32_t RaidRotateParityStep(int32_t current, bool up, bool ctrl);

// The block-order chooser moved to `index`: the index it stays at. A separator line (value -1 after the
// first item) brings back the previous choice.
int32_t RaidBlockOrderChoice(const std::vector<TBlockOrderItem>& items, int32_t index, int32_t previous);

// What the page has chosen when OK is pressed.
struct TRaidPageChoice {
  TRaidType RaidType = TRaidType::rtAuto;
  TRaidBlockOrder BlockOrder = TRaidBlockOrder::rboNone;
  int32_t BlockSize = -1;  // -1: none or unknown
  bool DisksInGroupEnabled = false;
  int32_t DisksInGroup = 0;
  bool ParityGroupOffsetEnabled = false;
  bool ParityGroupOffset = false;
  bool RotateParityEnabled = false;
  int32_t RotateParity = 0;
  std::vector<TRaidDisk> Disks;  // in list order
  bool Changed = false;
  bool StatusShown = false;
  int32_t BytesPerSector = 0;  // the physical-disk page's choice; 0 when it has none
};

// Writes the choice into `drive` (a copy of the record): its RaidInfo, its sector count when the members'
// sizes changed, and every Storage Spaces or LVM segment.
void CommitRaidChoice(const TRaidPageChoice& choice, TDriveInfo& drive, bool isWSS, bool isLVM, const TRaid& raid);

// The volumes found on an array are RAID drives of their own, each reading through a copy of the array's
// description. Every drive reached from `drives[array]` through its volumes and sub-drives (and theirs) that
// still carries the description `before` takes `after`, keeping its own status, so that what was found on
// the array is read with the corrected parameters too. Returns how many drives were updated.
int CarryRaidToVolumes(std::deque<TDriveInfo>& drives, int array, const TRaidInfo& before, const TRaidInfo& after,
                       const TRaid& raid);

// The parity-group-offset items for a type: {false, true} when the type has the setting, else none.
std::vector<bool> RaidParityGroupOffsetItems(const TRaid& raid, TRaidType type);

// What the member list allows for the selected member (-1 for none) of `count` members.
struct TRaidMemberActions {
  bool Menu = false;  // a Storage Spaces drive's members have no menu
  bool EditInfo = false;
  bool Up = false;
  bool Down = false;
};
TRaidMemberActions RaidMemberActionsFor(bool raidCanEdit, bool isWSS, int selected, int count);
// Moves member `index` one place up or down; the member's new index, or -1 when it cannot move.
int RaidMoveMember(std::vector<TRaidDisk>& disks, int index, bool up);
