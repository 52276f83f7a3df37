// Steps the folder tree and the file list share in their edits: the delete question and label text.
#pragma once

#include "document/NameCodec.h"
#include "document/Prompter.h"
#include "document/SettingsKeys.h"

#include <optional>
#include <string>

// Asks the Yes/No question unless the flag setting is 0; true when the deletion may go ahead.
inline bool ConfirmDeletion(const IntSetting& confirmSetting, const char* question, SettingsStore& settings,
                            Prompter& prompter) {
    return !confirmSetting.ReadFlag(settings) ||
           prompter.Ask(question, PromptButtons::YesNo, PromptIcon::Question) == PromptAnswer::Yes;
}

// The archive bytes of an edited label typed as UTF-8 (none stays none: the edit was
// cancelled); false when the code page cannot hold the text, which refuses the edit.
inline bool ConvertEditedLabel(const std::optional<std::string>& utf8, const NameCodec& codec,
                               std::optional<std::string>& bytes) {
    bytes.reset();
    if (!utf8) return true;
    bytes = codec.FromUtf8(*utf8);
    return bytes.has_value();
}
