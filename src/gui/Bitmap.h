// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's pictures. Each is a vector drawing (":/images/bmpNNN.svg"),
// rendered at the device pixel ratio, so it stays sharp at any scaling.

#include <QPixmap>
#include <QSize>
#include <QWidget>

namespace ui
{

// Path of a bitmap resource, such as ":/images/bmp137.svg".
QString BitmapPath(int nId);
bool HasBitmap(int nId);
// The picture rendered into a pixmap of logical size `size` at `dDevicePixelRatio`.
QPixmap RenderBitmap(int nId, QSize size, qreal dDevicePixelRatio);

// A static picture control: draws its bitmap scaled to its own rectangle.
class CBitmapControl : public QWidget
{
    Q_OBJECT
public:
    CBitmapControl(int nImage, QWidget* pParent);
    int ImageId() const { return m_nImage; }

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    int m_nImage;
};

} // namespace ui
