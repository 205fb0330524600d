#pragma once
// What the user answered during a run that holds for the rest of it, over every archive the run reads:
// the password typed at the first encrypted entry, and an A or V answer to an overwrite question. The
// driver keeps it for the run; each archive's extractor works on it.
#include <optional>

#include "settings/run_settings.h"

struct RunAnswers {
    char passwordBuffer[100] = {};
    bool passwordTyped = false;  // passwordBuffer holds the password the user typed
    // An A or V answer to an overwrite question, which holds for the rest of the run over OVERWRITE.
    std::optional<OverwriteMode> overwriteAnswer;
};
