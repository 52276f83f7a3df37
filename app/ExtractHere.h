// "Extract Here" from a file manager: the whole archive into a new folder beside it.
#pragma once

#include <filesystem>
#include <string>

class NameCodec;
class ProgressSink;
class Prompter;

namespace ExtractHere {

// The folder a run tries as its `attempt`th (from 1): the archive's name less its extension
// beside it ("mod.pak" gives "mod"), then "mod (2)", "mod (3)" and so on. A name that is all
// extension (".pak") is kept whole.
std::filesystem::path CandidateFolder(const std::filesystem::path& archive, unsigned attempt);

// Makes the first candidate folder that does not exist yet. Each is made with one mkdir, which
// fails on anything already there, so an existing folder is never written into. Empty, with
// `error` set, when none could be made (after 1000 tries, or for another reason than a name
// already in use).
std::filesystem::path MakeFolder(const std::filesystem::path& archive, std::string& error);

enum class Result { Extracted, Cancelled, Failed };

// Opens the archive, makes its folder and writes every entry into it below its folder's
// directory, with the progress window (whose Cancel stops the run; what was written stays).
// Anything that went wrong, and a cancel, is told through the prompter with an exclamation
// icon: an archive that cannot be opened (nothing is made then), a folder that cannot be made,
// entries that could not be written.
Result Run(const std::filesystem::path& archive, ProgressSink& progress, Prompter& prompter,
           const NameCodec& codec);

}  // namespace ExtractHere
