// Program entry.
#include "ui/main/startup.h"

// Hands the command line unchanged to ProgramMain and returns its result as the process exit code.
int main(int argc, char** argv) { return ProgramMain(argc, argv); }
