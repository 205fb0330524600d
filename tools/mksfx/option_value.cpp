/*
 * Matches argv[i] against one option name in both forms, moving i onto a separate value.
 */
#include "option_value.h"

#include "mksfx_error.h"

namespace mksfx {

bool optionValue(int argc, char** argv, int& i, std::string_view name, std::string& value) {
    std::string_view arg = argv[i];
    if (arg == name) {
        if (i + 1 == argc) throw UsageError{std::string(name) + " needs a value"};
        value = argv[++i];
        return true;
    }
    // "--name=" gives an empty value; "--names" does not match, since '=' must follow.
    if (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=') {
        value = arg.substr(name.size() + 1);
        return true;
    }
    return false;
}

} // namespace mksfx
