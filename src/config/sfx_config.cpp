#include "config/sfx_config.h"

namespace {

SfxConfig* current = nullptr;

}  // namespace

// Our builder writes no configuration block yet: every archive runs with the defaults.
void SfxConfig::read(const char*) { flags_ = 0; }

SfxConfig* currentConfig() { return current; }
void setCurrentConfig(SfxConfig* config) { current = config; }
