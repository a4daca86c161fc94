#pragma once

#include <QProxyStyle>

// The application style of the trees, their scroll bars and the preview's
// body view: Fusion with the compact metrics of the Mac style the program was
// designed with (no default-button ring, narrow frames, mini check
// indicators, scroll bars and progress bars). Each styled widget gets its own
// instance (see ApplyMacStyle).
class MacStyle : public QProxyStyle {
    Q_OBJECT

public:
    MacStyle();

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption *option = nullptr,
                    const QWidget *widget = nullptr) const override;

    // Marks widget as drawn in the mini size.
    static void SetMiniSize(const QWidget *widget);
};

// Gives widget a MacStyle of its own, owned by the widget.
void ApplyMacStyle(QWidget *widget);

// The interface font "Lucida Grande" is not shipped on Linux: its texts are
// drawn in DejaVu Sans, which has similar proportions.
void SubstituteInterfaceFont();
