/*
 * Runs the program with its resources registered before the application object exists and released
 * after it is destroyed.
 */
#include "ui/ProgramResources.h"
#include "ui/StartUp.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    InitProgramResources();
    int status;
    {
        QApplication app(argc, argv);
        status = RunTarnwick(app);
    }
    CleanupProgramResources();
    return status;
}
