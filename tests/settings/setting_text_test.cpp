// Settings compare by what their texts say, not by where the texts are kept.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "settings/setting_text.h"

namespace {

SettingText text(const char* value) {
    if (!value) return SettingText();
    std::unique_ptr<char[]> copy(new char[std::strlen(value) + 1]);
    std::strcpy(copy.get(), value);
    return SettingText(std::move(copy));
}

}  // namespace

TEST(SettingText, EqualWhenBothAreNoneOrHoldTheSameCharacters) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {nullptr, nullptr, true}, {"PRN", "PRN", true},   {"", "", true},       {nullptr, "", false},
        {"", nullptr, false},     {"PRN", "prn", false}, {"PRN", "PRN2", false}, {"PRN", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a ? c.a : "none") + " / " + (c.b ? c.b : "none"));
        EXPECT_EQ(text(c.a) == text(c.b), c.equal);
    }
}
