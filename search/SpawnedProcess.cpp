/*
 * Starts a child with posix_spawnp. Its standard output goes into a pipe whose read end this
 * object keeps; its standard input and standard error go to /dev/null. The output is read to end
 * of file. waitForExit() then waits with WNOWAIT, leaving the child unreaped so its pid cannot be
 * reused until reap() collects it. The destructor closes a pipe not yet read and reaps.
 */
#include "search/SpawnedProcess.h"

#include <QFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char **environ;

namespace {

// Keeps the spawn file actions and attributes alive for the call and destroys them on every way
// out of start.
struct SpawnSetup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnSetup()
    {
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
};

} // namespace

SpawnedProcess::~SpawnedProcess()
{
    if (m_readFd >= 0)
        ::close(m_readFd);
    reap();
}

bool SpawnedProcess::start(const QString &program, const QStringList &arguments)
{
    // One child per object: a second start while a pid is still held fails.
    if (m_pid != 0)
        return false;
    int fds[2];
    // Close-on-exec keeps children spawned meanwhile by other threads from inheriting the write
    // end, which would hold off end of file.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;

    // argv points into the encoded bytes kept in words, so both must stay alive until posix_spawnp
    // returns.
    std::vector<QByteArray> words;
    words.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    SpawnSetup setup;
    // The pipe's ends are close-on-exec; dup2 gives the child plain copies.
    posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&setup.actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
    // A thread may run with signals blocked; the child must not inherit that.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&setup.attributes, &none);
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, argv[0], &setup.actions, &setup.attributes,
                                      argv.data(), environ);
    ::close(fds[1]);
    if (failed != 0) {
        ::close(fds[0]);
        return false;
    }
    m_pid = pid;
    m_readFd = fds[0];
    return true;
}

QByteArray SpawnedProcess::readAllOutput()
{
    QByteArray output;
    if (m_readFd < 0)
        return output;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(m_readFd, buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, got);
        else if (got == 0 || errno != EINTR)
            break;
    }
    ::close(m_readFd);
    m_readFd = -1;
    return output;
}

void SpawnedProcess::waitForExit()
{
    if (m_pid == 0)
        return;
    siginfo_t info{};
    // WNOWAIT leaves the child waitable, so its pid stays taken for StopFind's signal until
    // reap().
    while (::waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

void SpawnedProcess::reap()
{
    if (m_pid == 0)
        return;
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    // Back to 0, so later waits, reaps and the destructor do nothing.
    m_pid = 0;
}
