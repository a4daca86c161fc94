#pragma once

#include <QIcon>
#include <QString>

// The icon of one of the program's pictures (":/images/..."), made once per
// application object and shared: a QIcon made from a file reads and decodes
// the file, which a list that shows an icon on every row cannot afford.
// A copy shares the picture. Window thread only.
QIcon ProgramIcon(const QString &resourcePath);
