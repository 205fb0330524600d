// A refusal or failure of the builder: the message is printed as one line, and nothing is left.
#pragma once

#include <stdexcept>
#include <string>

namespace mksfx {

class MksfxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace mksfx
