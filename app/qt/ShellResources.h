// The pictures of the shell's small windows, compiled in from res/shell.qrc.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace ShellResources {

// Renders one of the SVG pictures at the given size in logical pixels, sharp at the screen's
// device pixel ratio. A null pixmap when the picture is missing.
QPixmap RenderPicture(const QString& name, QSize size, qreal devicePixelRatio);

}  // namespace ShellResources
