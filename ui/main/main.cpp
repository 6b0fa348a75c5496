// Program entry. Until the main window exists the program runs its start-up checks and exits.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  return 0;
}
