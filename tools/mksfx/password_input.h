// The password of an encrypted secret key: the first line of a file, or typed on the terminal without echo.
#pragma once

#include "minisign_secret_key.h"

#include <string>

namespace mksfx {

// From passwordFile when it is given (not empty), else asked for on /dev/tty. Throws MksfxError when there is
// neither, or the password is longer than PASSWORD_LIMIT - 1 bytes.
void readPassword(const std::string& passwordFile, const std::string& keyFile, Password& password);

}  // namespace mksfx
