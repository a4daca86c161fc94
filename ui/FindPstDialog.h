#pragma once

#include <functional>

class QDialog;
class QWidget;

// Makes the Find PST dialog that the start dialog opens. The dialog emits
// SendPathOfSelectedFile(QString) when a file is chosen and HideFindWindow()
// when it is closed without a choice. Tests replace the factory.
namespace FindPstDialog {

using Factory = std::function<QDialog *(QWidget *parent)>;

// A new dialog with parent as its parent; null when none can be made.
QDialog *create(QWidget *parent);

// Replaces the factory; an empty one puts the real dialog back.
void setFactory(Factory factory);

} // namespace FindPstDialog
