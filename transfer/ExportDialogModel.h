// What the export dialog decides without a window: its settings, defaults, offered scopes and result.
#pragma once

#include <array>
#include <string>

class SettingsStore;

// The export scopes, the values of the dialog's radio group.
enum ExportScope : int {
    kExportSelectedFiles = 0,
    kExportFolderFiles = 1,
    kExportFolderTree = 2,
    kExportArchive = 3,
};

// The dialog's answer after OK, as the export command reads it.
struct ExportDialogResult {
    int scope = kExportSelectedFiles;
    bool useFolderNames = false;
    bool overwrite = false;
    bool onlyType = false;
    std::string fileType;    // UTF-8, as typed
    std::string targetPath;  // a disk directory, as typed or browsed
};

class ExportDialogModel {
public:
    static constexpr const char* kTitle = "PAK Export";
    static constexpr const char* kBrowsePrompt =
        "Please select the folder where you want the exported file(s) to be saved.";
    // Radio buttons 1001..1004 in scope order ("&&" shows as one "&").
    static constexpr std::array<const char*, 4> kScopeTexts{
        " selected files only ",
        " all files in the selected folder ",
        " all files && folders in the selected folder ",
        " entire archive (all files && folders) ",
    };
    // The type list's initial entries; the list shows them sorted.
    static constexpr std::array<const char*, 21> kFileTypes{
        "pic", "tga", "bmp", "wav", "odf", "cfg", "inf", "ini", "txt", "des", "otf",
        "wat", "mrq", "ter", "trn", "sky", "hgt", "lgt", "mat", "xsi", "msh",
    };
    // Shown in the type field when the settings hold no type.
    static constexpr const char* kDefaultFileType = "bmp";

    explicit ExportDialogModel(SettingsStore& settings);

    // Set by the caller before OnInitDialog (the preset); then the user's choice.
    int m_nScope = kExportSelectedFiles;
    bool m_bUseFolderNames = false;
    bool m_bOverwrite = false;
    bool m_bOnlyType = false;
    std::string m_strFileType;
    std::string m_strTargetPath;

    // Reads the target, the two options and the type from the settings; remembers m_nScope as
    // the preset; "only files of type" starts off.
    void OnInitDialog();
    // The dialog offers no scope below the preset.
    bool IsScopeEnabled(int scope) const { return scope >= m_nPresetScope; }
    // The type list is enabled exactly while "only files of type" is on.
    bool IsTypeListEnabled() const { return m_bOnlyType; }
    // A folder picked with Browse becomes the target (nothing is written until OK).
    void OnBrowseChosen(const std::string& path) { m_strTargetPath = path; }
    // Writes the target, the two options and the type; Cancel simply never calls this.
    void OnOK();
    ExportDialogResult GetResult() const;

private:
    SettingsStore& m_settings;
    int m_nPresetScope = kExportSelectedFiles;
};
