#pragma once

#include <QString>

class QIcon;

// The icon of one of the program's pictures (":/images/..."), made once per
// application object and shared: a QIcon made from a file reads and decodes
// the file, which a list that shows an icon on every row cannot afford.
// Window thread only.
const QIcon &ProgramIcon(const QString &resourcePath);
