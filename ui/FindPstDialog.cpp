#include "ui/FindPstDialog.h"

#if __has_include("search/QSearchPSTFile.h")
#include "search/QSearchPSTFile.h"
#define TARNWICK_HAVE_SEARCH_DIALOG 1
#endif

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
#ifdef TARNWICK_HAVE_SEARCH_DIALOG
    return new QSearchPSTFile(parent);
#else
    (void)parent;
    return nullptr;
#endif
}

void setFactory(Factory f)
{
    factory() = std::move(f);
}

} // namespace FindPstDialog
