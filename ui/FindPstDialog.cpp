/*
 * Creates the Find PST dialog through a replaceable factory kept in a function-local static; with
 * no factory set, it makes a QSearchPSTFile with the given parent.
 */
#include "ui/FindPstDialog.h"

#include "search/QSearchPSTFile.h"

#include <QDialog>

namespace FindPstDialog {
namespace {
Factory &factory()
{
    static Factory f;
    return f;
}
} // namespace

QDialog *create(QWidget *parent)
{
    if (factory())
        return factory()(parent);
    return new QSearchPSTFile(parent);
}

void setFactory(Factory f)
{
    factory() = std::move(f);
}

} // namespace FindPstDialog
