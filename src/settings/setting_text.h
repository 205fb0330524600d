#pragma once
// A text the options gave (a password, a device), owned by the settings; none until one is given. Two are
// equal when both are none or both hold the same characters, so the settings compare by what they say.
#include <cstring>
#include <memory>

class SettingText {
public:
    SettingText() = default;
    SettingText(std::nullptr_t) {}
    SettingText(std::unique_ptr<char[]> text) : text_(std::move(text)) {}

    const char* get() const { return text_.get(); }
    explicit operator bool() const { return text_ != nullptr; }

    bool operator==(const SettingText& other) const {
        if (!text_ || !other.text_) return !text_ && !other.text_;
        return std::strcmp(text_.get(), other.text_.get()) == 0;
    }

private:
    std::unique_ptr<char[]> text_;
};
