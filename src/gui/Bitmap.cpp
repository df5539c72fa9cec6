// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Bitmap.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QSvgRenderer>

namespace ui
{

namespace
{
// QtSvg hands a font-family list to QFont as a single name; map the pictures' list onto its faces.
void RegisterPictureFonts()
{
    // The initialiser of a function-local static runs once, so the substitution is registered on
    // the first picture drawn and later calls cost nothing.
    static const bool s_bDone = [] {
        QFont::insertSubstitutions(QStringLiteral("Liberation Sans, Arial, sans-serif"),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
        return true;
    }();
    (void)s_bDone;
}
} // namespace

QString BitmapPath(int nId)
{
    return QStringLiteral(":/images/bmp%1.svg").arg(nId);
}

bool HasBitmap(int nId)
{
    return QFile::exists(BitmapPath(nId));
}

QPixmap RenderBitmap(int nId, QSize size, qreal dDevicePixelRatio)
{
    // The pixmap holds device pixels: a size of 100 x 50 at a ratio of 1.5 makes 150 x 75. With
    // the ratio set on it, the painter works in logical units, so the picture is drawn into `size`
    // itself.
    QPixmap pixmap(size * dDevicePixelRatio);
    pixmap.setDevicePixelRatio(dDevicePixelRatio);
    // A new pixmap's content is undefined, and this is also what the caller gets when the drawing
    // can't be loaded.
    pixmap.fill(Qt::transparent);
    RegisterPictureFonts();
    QSvgRenderer renderer(BitmapPath(nId));
    if (renderer.isValid())
    {
        QPainter painter(&pixmap);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    return pixmap;
}

CBitmapControl::CBitmapControl(int nImage, QWidget* pParent) : QWidget(pParent), m_nImage(nImage)
{
}

void CBitmapControl::paintEvent(QPaintEvent*)
{
    RegisterPictureFonts();
    QSvgRenderer renderer(BitmapPath(m_nImage));
    if (!renderer.isValid())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(rect()));
}

} // namespace ui
