// Opens a file with the desktop's program for its type (GIO), or lets the user choose one.
#pragma once

#include "ui/FileOpener.h"

#include <QPointer>
#include <QWidget>

class DesktopFileOpener : public FileOpener {
public:
    // The chooser is modal over parent.
    explicit DesktopFileOpener(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }

    FileOpenResult OpenWithDefault(const std::filesystem::path& file,
                                   const std::string& contentType) override;
    void ChooseProgram(const std::filesystem::path& file, const std::string& contentType) override;

private:
    QPointer<QWidget> m_parent;
};
