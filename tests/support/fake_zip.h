// The builder with a fake of the outside zip it runs for --split: a script first on PATH plays the zip.
#pragma once

#include "support/temp_dir.h"

#include <set>
#include <string>

// Lays out in `dir` what a run needs: whole.zip (made by the real zip from tree/a.txt), the fake zip bin/zip
// holding `script`, a stand-in stub named "stub", and the empty directories out/ for the output and scratch/
// for TMPDIR.
void setUpFakeZip(const TempDir& dir, const std::string& script);
// The PATH with the fake zip's directory first.
std::string pathWithFakeZip(const TempDir& dir);
// Every path below `path`, relative to it: what a run left behind.
std::set<std::string> listing(const std::string& path);
