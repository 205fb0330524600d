#pragma once
// The banner, the help screen, the version line and the licence information.

void showBanner();
void showHelp();
void showLicense();
constexpr const char VERSION_LINE[] = "Version 2.52";
