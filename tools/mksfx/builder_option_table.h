// The builder's options, one row each: its name, whether and how it takes a value, and its handler. An
// option is written "--name", or with its value "--name VALUE" or "--name=VALUE".
#pragma once

#include "builder_option_handlers.h"

#include <array>
#include <string>
#include <string_view>

namespace mksfx {

enum class OptionValue {
    None,      // a switch: "--name=..." is no use of it
    Text,      // may be empty; missing, it is refused with "NAME needs a value"
    FileName,  // "--name=" with nothing after it is no use of it; missing: "NAME needs a file name"
};

struct BuilderOption {
    std::string_view name;
    OptionValue value;
    void (*take)(CommandLineState& state, const std::string& value);
};

inline constexpr std::array<BuilderOption, 30> BUILDER_OPTIONS = {{
    {"--help", OptionValue::None, take::help},
    {"--list", OptionValue::FileName, take::list},
    {"--stub", OptionValue::FileName, take::stub},
    {"--small", OptionValue::None, take::small},
    {"--split", OptionValue::Text, take::split},
    {"--authenticity", OptionValue::Text, take::authenticity},
    {"--authenticity-note", OptionValue::Text, take::authenticityNote},
    {"--serial", OptionValue::Text, take::serial},
    {"--level", OptionValue::Text, take::level},
    {"--mtime", OptionValue::Text, take::mtime},
    {"--threads", OptionValue::Text, take::threads},
    {"--follow", OptionValue::None, take::follow},
    {"--links", OptionValue::None, take::links},
    {"--quiet", OptionValue::None, take::quiet},
    {"--run", OptionValue::Text, take::run},
    {"--run-unattended", OptionValue::None, take::runUnattended},
    {"--text", OptionValue::Text, take::text},
    {"--flags", OptionValue::Text, take::flags},
    {"--default-options", OptionValue::Text, take::defaultOptions},
    {"--no-default-options", OptionValue::None, take::noDefaultOptions},
    {"--target", OptionValue::Text, take::target},
    {"--error-log", OptionValue::None, take::errorLog},
    {"--earlier-form", OptionValue::None, take::earlierForm},
    {"--no-integrity", OptionValue::None, take::noIntegrity},
    {"--sign", OptionValue::FileName, take::sign},
    {"--sign-comment", OptionValue::Text, take::signComment},
    {"--sign-password-file", OptionValue::FileName, take::signPasswordFile},
    {"--new-key", OptionValue::FileName, take::newKey},
    {"--verify", OptionValue::FileName, take::verify},
    {"--key", OptionValue::Text, take::key},
}};

}  // namespace mksfx
