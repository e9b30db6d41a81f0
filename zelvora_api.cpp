// Entry of the program: optional start-up calibration, then the frame loop until the preview
// window is closed or Esc is pressed.
int main() { return 0; }
