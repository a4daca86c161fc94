#pragma once

#include <QColor>

class QWidget;

// Gives widget the background colour in the Base and Window roles of every
// colour group, as the dialogs' forms ask for.
void SetBackgroundColour(QWidget *widget, const QColor &colour);
