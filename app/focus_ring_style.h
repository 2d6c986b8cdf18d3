#pragma once

#include <QProxyStyle>

// Fusion with a focus ring that shows: a two-pixel line in the palette's link colour around the
// control that has the keyboard focus, where Fusion's own outline is a faint tint.
class FocusRingStyle : public QProxyStyle {
    Q_OBJECT

public:
    FocusRingStyle();

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget = nullptr) const override;
    void polish(QWidget* widget) override;
    void unpolish(QWidget* widget) override;
    using QProxyStyle::polish;
    using QProxyStyle::unpolish;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
