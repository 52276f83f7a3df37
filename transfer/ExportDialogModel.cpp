/*
 * Carries the export dialog's values from the settings into the model's fields and back.
 * OnInitDialog must run first, the dialog then edits the fields, and OnOK stores them except for
 * the scope and the type switch. GetResult only copies the fields.
 */
#include "transfer/ExportDialogModel.h"

#include "document/SettingsKeys.h"

ExportDialogModel::ExportDialogModel(SettingsStore& settings) : m_settings(settings) {}

void ExportDialogModel::OnInitDialog() {
    m_strTargetPath = Settings::ExportTargetPath.Read(m_settings);
    // The user's choice later overwrites m_nScope, so IsScopeEnabled needs the opening value kept
    // apart.
    m_nPresetScope = m_nScope;
    m_bUseFolderNames = Settings::ExportUseFolderNames.ReadFlag(m_settings);
    m_bOverwrite = Settings::ExportOverwriteExisting.ReadFlag(m_settings);
    m_strFileType = Settings::ExportFileType.Read(m_settings);
    if (m_strFileType.empty()) m_strFileType = kDefaultFileType;
    m_bOnlyType = false;
}

void ExportDialogModel::OnOK() {
    Settings::ExportTargetPath.Write(m_settings, m_strTargetPath);
    Settings::ExportUseFolderNames.WriteFlag(m_settings, m_bUseFolderNames);
    Settings::ExportOverwriteExisting.WriteFlag(m_settings, m_bOverwrite);
    Settings::ExportFileType.Write(m_settings, m_strFileType);
}

ExportDialogResult ExportDialogModel::GetResult() const {
    ExportDialogResult result;
    result.scope = m_nScope;
    result.useFolderNames = m_bUseFolderNames;
    result.overwrite = m_bOverwrite;
    result.onlyType = m_bOnlyType;
    result.fileType = m_strFileType;
    result.targetPath = m_strTargetPath;
    return result;
}
