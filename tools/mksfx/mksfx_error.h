// A refusal or failure of the builder: the message is printed as one line, and nothing is left.
#pragma once

#include <stdexcept>
#include <string>

namespace mksfx {

class MksfxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command line the builder cannot follow: the message is printed with the usage line.
struct UsageError {
    std::string message;
};

}  // namespace mksfx
