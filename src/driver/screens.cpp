// Placeholder: the fixed screens replace this.
#include "driver/screens.h"

void showBanner() {}
void showHelp() {}
void showLicense() {}
