/*
 * Moves five on/off settings between the store and the dialog's int members, going through each
 * setting's flag calls in both directions, so that Read leaves only 0 or 1 in the members.
 */
#include "app/SettingsDialogModel.h"

#include "document/SettingsKeys.h"

namespace {
// The first four keys default to 1 in the key table and "SaveInPlace" to 0, as the dialog wants them.
int ReadAsFlag(SettingsStore& settings, const IntSetting& setting) {
    return setting.ReadFlag(settings) ? 1 : 0;
}
}  // namespace

void SettingsDialogModel::Read(SettingsStore& settings) {
    m_nConfirmFileDelete = ReadAsFlag(settings, Settings::ConfirmFileDelete);
    m_nConfirmFolderDelete = ReadAsFlag(settings, Settings::ConfirmFolderDelete);
    m_nShowTip = ReadAsFlag(settings, Settings::ShowTip);
    // The flag serves directly as the radio group's index, which works only while the group has
    // two buttons.
    m_nStartupChoice = ReadAsFlag(settings, Settings::OpenLastArchive);
    m_nSaveInPlace = ReadAsFlag(settings, Settings::SaveInPlace);
}

void SettingsDialogModel::Write(SettingsStore& settings) const {
    Settings::ConfirmFileDelete.WriteFlag(settings, m_nConfirmFileDelete != 0);
    Settings::ConfirmFolderDelete.WriteFlag(settings, m_nConfirmFolderDelete != 0);
    Settings::ShowTip.WriteFlag(settings, m_nShowTip != 0);
    // Any index but 0 is stored as reopening the last archive.
    Settings::OpenLastArchive.WriteFlag(settings, m_nStartupChoice != 0);
    Settings::SaveInPlace.WriteFlag(settings, m_nSaveInPlace != 0);
}
