#include "driver/stored_options.h"

#include <memory>
#include <new>

#include "config/sfx_config.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/stream.h"

void readStoredOptions(char* out, size_t size) {
    out[0] = '\0';
    char path[MAX_PATH_SIZE];
    if (platformModuleFileName(path, sizeof path - 1) != 0) return;
    FileStream stream(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (!stream.isOpen()) return;
    std::unique_ptr<SfxConfig> config(new (std::nothrow) SfxConfig);
    if (!config) return;
    config->readConfiguration(&stream);
    copyText(out, size, config->defaultOptions());
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

size_t splitStoredWords(char* text, char** words, size_t capacity) {
    size_t count = 0;
    char* p = text;
    while (count < capacity) {
        while (isBlank(*p)) ++p;
        if (*p == '\0') break;
        char* word = p;
        char* out = p;
        bool quoted = false;
        for (; *p != '\0' && (quoted || !isBlank(*p)); ++p) {
            if (*p == '"')
                quoted = !quoted;
            else
                *out++ = *p;
        }
        const bool more = *p != '\0';
        if (more) ++p;
        *out = '\0';
        words[count++] = word;
        if (!more) break;
    }
    return count;
}
