// Settings compare by what their texts say, not by where the texts are kept.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "settings/setting_text.h"

namespace {

// A fresh copy each time, so that no two texts share their characters.
SettingText text(const char* value) {
    if (!value) return SettingText();
    std::unique_ptr<char[]> copy(new char[std::strlen(value) + 1]);
    std::strcpy(copy.get(), value);
    return SettingText(std::move(copy));
}

}  // namespace

TEST(SettingText, EqualOnlyToTheSameCharactersOrBothNone) {
    // Every two of these differ; each equals a copy of itself. Empty is a text, not none.
    const char* const values[] = {nullptr, "", "PRN", "prn", "PRN2", "PR"};
    for (const char* a : values) {
        for (const char* b : values) {
            SCOPED_TRACE(std::string(a ? a : "(none)") + " / " + (b ? b : "(none)"));
            EXPECT_EQ(text(a) == text(b), a == b);
        }
    }
}
