// Entry of the program: optional start-up calibration, then the frame loop until the preview
// window is closed or Esc is pressed.
#include "scripts/zelvora_api.h"

int main() { return zv::zelvora_main(); }
