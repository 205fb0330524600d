#pragma once
// The configuration block that the archive builder may embed between the program and the archive.
#include <cstdint>

constexpr uint32_t CONFIG_ERROR_LOG = 0x0020;

class SfxConfig {
public:
    virtual ~SfxConfig() = default;
    // Reads the block from the program's own file; an archive without one leaves every flag clear.
    virtual void read(const char* programPath);
    uint32_t flags() const { return flags_; }

private:
    uint32_t flags_ = 0;
};

// The configuration of the archive in hand (the last one read), or null before the first.
SfxConfig* currentConfig();
void setCurrentConfig(SfxConfig* config);
