// Draws the start screen of a fresh run (empty song, empty hit table) into an
// in-memory display and writes it as a 640 x 480 binary PPM:
//
//   start_screen_ppm OUT.ppm
//
// The end-to-end tests compare screenshots of the real window with it.
#include <iostream>

#include "platform/Display.h"
#include "platform/Snapshot.h"
#include "screen/HitTable.h"
#include "screen/StartScreen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: start_screen_ppm OUT.ppm\n";
    return 2;
  }
  zivolo::Display display;
  zivolo::HitTable hitTable;
  display.SetDisplayMode();
  // A fresh song: every slot empty, the cursor on slot 1.
  zivolo::DrawStartScreen({}, 1, hitTable, display);
  if (!zivolo::WritePpm(display, argv[1])) {
    std::cerr << "start_screen_ppm: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
