// What the settings dialog ("Tolvane Settings") reads when it opens and writes on OK.
#pragma once

#include "document/SettingsStore.h"

// The dialog's members; controls show them and OK takes them back. Cancel writes nothing, so
// the dialog then simply does not call Write.
struct SettingsDialogModel {
    int m_nConfirmFileDelete = 1;    // check box 1025
    int m_nConfirmFolderDelete = 1;  // check box 1024
    int m_nShowTip = 1;              // check box 1023
    int m_nStartupChoice = 0;        // radio group 1001: 0 = 1001 (new archive), 1 = 1002 (reload the last)
    int m_nSaveInPlace = 0;          // check box 1026

    // "ConfirmFileDelete", "ConfirmFolderDelete", "ShowTip", "OpenLastArchive" in this order,
    // each defaulting to 1 and taken as 1 when not 0, then "SaveInPlace", defaulting to 0.
    void Read(SettingsStore& settings);
    // All five keys in the same order, each as 0 or 1, changed or not.
    void Write(SettingsStore& settings) const;
};
