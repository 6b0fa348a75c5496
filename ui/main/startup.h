#pragma once
// The program's start-up. main() calls ProgramMain; tests run the same pieces inside their own process
// (see tests/ui/main/program_harness.h): OpenInstance decides the role, StartFirstInstance builds the
// first instance up to its message loop, FinishFirstInstance tears it down after the loop.
#include <memory>
#include <string>

#include "platform/single_instance.h"

// Points every enumeration of the computer (sysfs, device nodes, mount table, os-release, cpuinfo) below
// `root`, so a run never looks at this machine's own disks; empty leaves the real system. The program
// takes it from the environment variable KESTROVA_SYSTEM_ROOT, which only tests set.
void ApplySystemRoot(const std::string& root);

// A "dsk_file " command names a file of the caller's current folder: the first instance changes its
// current folder, and a later instance's folder means nothing to the first one, so the path is made
// absolute (against `currentFolder`) before the command goes anywhere. Other texts stay as they are.
std::string AbsoluteCommand(const std::string& command, const std::string& currentFolder);

// The folder of the single-instance channel (private, checked); empty when it cannot be made private.
std::string PrepareInstanceFolder();

// Decides this process's role on the channel in `folder`. A later instance hands `command` over here.
// For the first instance `channel` holds the open channel afterwards.
platform::TInstanceRole OpenInstance(const std::string& folder, const std::string& command,
                                     std::unique_ptr<platform::TInstanceChannel>& channel);

// Everything the first instance does before its message loop (a QApplication must exist): splash,
// current folder, settings, shared icons, engine hooks, termination signals, the main window, shown.
void StartFirstInstance(std::unique_ptr<platform::TInstanceChannel> channel, const std::string& command);
// After the message loop: the main window, the channel and the splash go.
void FinishFirstInstance();

// The whole program: argv[1] is the command. Returns the process's exit code.
int ProgramMain(int argc, char** argv);
