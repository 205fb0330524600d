#pragma once
#include <csignal>

// Set by the Ctrl-C / Ctrl-\ handler, examined and cleared before every read and write.
extern volatile std::sig_atomic_t breakPending;
