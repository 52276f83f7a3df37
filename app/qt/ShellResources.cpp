// Loads and renders the shell's compiled-in pictures.
#include "app/qt/ShellResources.h"

#include <QPainter>
#include <QSvgRenderer>

// The resource object lives in a static library: naming its initialiser keeps the linker from
// dropping it.
static void InitShellResources() { Q_INIT_RESOURCE(shell); }

namespace ShellResources {

QPixmap RenderPicture(const QString& name, QSize size, qreal devicePixelRatio) {
    InitShellResources();
    QSvgRenderer renderer(QStringLiteral(":/shell/") + name);
    if (!renderer.isValid()) return {};
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

}  // namespace ShellResources
