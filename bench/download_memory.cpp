// tarnwick-download-memory [MIB] [length|nolength]: the resident memory of
// the program while the Software Update dialog downloads a package of MIB
// mebibytes (512 by default) from a loopback server, sent without a length
// unless "length" is given. Prints the resident set before the download
// (idle), its peak during the download and what is left after the dialog
// has finished, in MB. Not a timing: the figures are sizes.
#include "about/QDownloadApp.h"
#include "about/UpdatePaths.h"
#include "shell/BundlePaths.h"
#include "shell/DialogSeams.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Resident set of this process in bytes; peak=true gives the high-water mark.
qint64 Resident(bool peak)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = peak ? "VmHWM:" : "VmRSS:";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

void ResetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

bool SendAll(int socket, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= size_t(sent);
    }
    return true;
}

// Answers every connection with 200 and `bytes` bytes, on a thread of its
// own with blocking sockets, so it holds one chunk at a time.
class StreamingServer {
public:
    StreamingServer(qint64 bytes, bool sendLength) : m_bytes(bytes), m_sendLength(sendLength)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_listener, 4) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("no loopback port");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~StreamingServer()
    {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    void run()
    {
        while (!m_stop) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            char request[4096];
            QByteArray head;
            while (!head.contains("\r\n\r\n")) {
                const ssize_t got = ::recv(client, request, sizeof request, 0);
                if (got <= 0)
                    break;
                head.append(request, got);
            }
            QByteArray answer = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
            if (m_sendLength)
                answer += "Content-Length: " + QByteArray::number(m_bytes) + "\r\n";
            answer += "\r\n";
            std::vector<char> chunk(1 << 20, 'x');
            bool open = SendAll(client, answer.constData(), size_t(answer.size()));
            for (qint64 left = m_bytes; open && left > 0; left -= qint64(chunk.size()))
                open = SendAll(client, chunk.data(), size_t(std::min<qint64>(left, qint64(chunk.size()))));
            ::shutdown(client, SHUT_WR);
            ::close(client);
        }
    }

    qint64 m_bytes;
    bool m_sendLength;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void WriteLinkList(const QString &resources, int port)
{
    QDir().mkpath(resources);
    g_strResourcesPath = resources;
    g_strLinkPlistPath = resources + QStringLiteral("/TarnwickLink.plist");
    QFile list(g_strLinkPlistPath);
    if (!list.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the link list");
    list.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "  <key>UpdateLink</key>\n  <string>http://127.0.0.1:"
               + QByteArray::number(port) + "/updates/</string>\n</dict>\n</plist>\n");
}

double Mb(qint64 bytes)
{
    return double(bytes) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir work;
    if (!work.isValid())
        qFatal("no work folder");
    // The update folders go under the work folder, never a shared one.
    qputenv("TMPDIR", QFile::encodeName(work.path()));
    QApplication app(argc, argv);

    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 512;
    const bool sendLength = argc > 2 && QByteArray(argv[2]) == "length";
    StreamingServer server(mib * 1024 * 1024, sendLength);
    WriteLinkList(work.path() + QStringLiteral("/Resources"), server.port());
    UpdatePaths::setInstalledBundle(work.path() + QStringLiteral("/Applications/Tarnwick.app"),
                                    work.path() + QStringLiteral("/Resources/UpdateKey.pem"));
    QString reported;
    MessageBoxes::setHandler([&reported](const MessageBoxes::Request &request) {
        reported = request.text;
        return QMessageBox::Ok;
    });

    // Idle: the application and one dialog of the same kind, shown and gone.
    {
        QDownloadApp warmUp(nullptr);
        warmUp.show();
        warmUp.close();
        QCoreApplication::processEvents();
    }
    const qint64 idle = Resident(false);
    ResetPeak();

    std::atomic<qint64> sampledPeak{0};
    std::atomic<bool> sampling{true};
    std::thread sampler([&] {
        while (sampling) {
            sampledPeak = std::max<qint64>(sampledPeak, Resident(false));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    QDownloadApp dialog(nullptr);
    dialog.show();
    // The dialog is done once it shows OK or a failure.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (dialog.OkButton->isVisible() || dialog.DownLoadProgressLabel->text().startsWith(QLatin1String("Failed"))
            || (dialog.ExeDownLoadProgressBar->isHidden() && dialog.InfoLabel->text() == QLatin1String(" ")))
            app.quit();
    });
    poll.start(50);
    app.exec();
    sampling = false;
    sampler.join();
    const qint64 peak = std::max(Resident(true), qint64(sampledPeak));
    const qint64 after = Resident(false);

    std::printf("download of %lld MiB %s\n", mib, sendLength ? "with a length" : "without a length");
    std::printf("idle: %.1f MB\npeak: %.1f MB (%.1f MB above idle)\nafter: %.1f MB (%.1f MB above idle)\n",
                Mb(idle), Mb(peak), Mb(peak - idle), Mb(after), Mb(after - idle));
    std::printf("dialog: %s\n", qPrintable(dialog.DownLoadProgressLabel->text()));
    if (!reported.isEmpty())
        std::printf("message: %s\n", qPrintable(reported));
    return 0;
}
