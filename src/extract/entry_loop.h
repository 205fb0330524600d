#pragma once
// The per-archive loop: which entries take part, in which order, each handed to the extraction engine.
#include <cstdint>

class ArchiveContext;
struct CentralEntry;
struct RunAnswers;
struct RunSettings;

// Whether the run may walk a directory in storage order chunk by chunk rather than hold it: it visits
// the entries once, in that order, and needs no list of them all.
bool directoryMayStream(const RunSettings& settings);
// Extracts, tests, prints or shows the chosen entries of the loaded directory; the count of entries done.
// The answers carry over from one archive of the run to the next.
uint32_t extractArchive(ArchiveContext& context, const RunSettings& settings, RunAnswers& answers);
// The name patterns and the dates of the command line.
bool isEntrySelected(const ArchiveContext& context, const RunSettings& settings, const CentralEntry& entry);
// The scope (freshen, update) and the directory entries that only recreating directories extracts.
bool passesScopeCheck(const ArchiveContext& context, const RunSettings& settings, const CentralEntry& entry);
