#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// A child process started with an argument list (no shell), its standard
// output going into a pipe of ours; its standard input and standard error
// are /dev/null, so no message can land inside the output. Unlike
// QProcess it can wait for the child's end without reaping it, so another
// thread may signal the process id until the owner lets it go.
class SpawnedProcess
{
public:
    SpawnedProcess() = default;
    ~SpawnedProcess();
    SpawnedProcess(const SpawnedProcess &) = delete;
    SpawnedProcess &operator=(const SpawnedProcess &) = delete;

    // Looks the program up in PATH. False when it could not be started.
    bool start(const QString &program, const QStringList &arguments);

    // The running or ended but not yet reaped child; 0 before start and
    // after reap().
    pid_t pid() const { return m_pid; }

    // Everything the child writes to its standard output, read until it and
    // its heirs close the pipe.
    QByteArray readAllOutput();

    // Blocks until the child has ended; its id stays taken until reap().
    void waitForExit();

    void reap();

private:
    pid_t m_pid = 0;
    int m_readFd = -1;
};
