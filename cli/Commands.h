// The pak subcommands as plain functions over the engine; Main.cpp fills their options.
#pragma once

#include "document/NameCodec.h"

#include <stdexcept>
#include <string>
#include <vector>

class PakArchive;
class PakFile;

// A command that could not do its work; Main prints "pak: " and the text and exits with 1.
class CommandFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CommonOptions {
    std::string codePage = kDefaultCodePage;
    bool quiet = false;
};

struct ListOptions {
    std::string archive;
    bool showSizes = false;
    bool asJson = false;
};

struct InfoOptions {
    std::string archive;
};

struct CatOptions {
    std::string archive;
    std::string path;
};

struct RepackOptions {
    std::string archive;
    std::string output;  // empty: in place
};

struct VerifyOptions {
    std::string archive;
};

// Each gives the exit status: 0 success, 1 failure. Failures with a reason throw CommandFailure.
int RunList(const CommonOptions& common, const ListOptions& options);
int RunInfo(const CommonOptions& common, const InfoOptions& options);
int RunCat(const CommonOptions& common, const CatOptions& options);
int RunRepack(const CommonOptions& common, const RepackOptions& options);
int RunVerify(const CommonOptions& common, const VerifyOptions& options);

// Opens `path` into `archive` or throws with the engine's reason.
void OpenArchiveOrThrow(PakArchive& archive, const std::string& path);
// Saves to `path` with a progress bar on a terminal, or throws with the engine's reason.
void SaveArchiveOrThrow(PakArchive& archive, const std::string& path, const CommonOptions& common);
// "folder\name", or "name" for a root entry, as archive bytes.
std::string GetEntryPath(const PakFile* file);
// An argument typed as UTF-8 turned into archive bytes, or a failure naming what it was for.
std::string ToArchiveName(const NameCodec& codec, const std::string& utf8, const char* what);
