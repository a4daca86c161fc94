// tarnwick-make-mail-store MAILS OUT.pst [ansi] [--attachment-kb KB]: writes
// a synthetic store of MAILS mails, a thousand per folder, for the
// benchmarks: a whole store, with the store's own index, allocation maps and
// tables, that other PST readers open as well. Every mail has a subject, a short body, a sender and one
// recipient; with --attachment-kb also one attachment of KB kilobytes of
// incompressible bytes (different for every mail).

#include "bench/BenchMailStore.h"

#include <QRandomGenerator>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <class F>
int make(long mails, const char *out, long attachmentKb)
{
    BenchMailStore<F> store;
    if (!store.open(QString::fromLocal8Bit(out))) {
        std::fprintf(stderr, "tarnwick-make-mail-store: cannot write %s\n", out);
        return 1;
    }
    const QString body = QStringLiteral(
        "Hello Bob,\r\n\r\nthe figures for this week are in the shared folder. Let me know "
        "whether anything is missing before Friday.\r\n\r\nRegards,\r\nAnn\r\n");
    QRandomGenerator random(20261214);
    QByteArray attachment(qsizetype(attachmentKb) * 1024, Qt::Uninitialized);
    for (long i = 0; i < mails; ++i) {
        if (i % 1000 == 0)
            store.addFolder(QStringLiteral("Folder %1").arg(i / 1000 + 1));
        const QString subject = QStringLiteral("Weekly figures %1").arg(i + 1);
        if (attachmentKb == 0) {
            store.addMail(subject, body);
            continue;
        }
        random.fillRange(reinterpret_cast<quint32 *>(attachment.data()), attachment.size() / 4);
        store.addMail(subject, body, QStringLiteral("figures-%1.bin").arg(i + 1), attachment);
    }
    if (!store.finish()) {
        std::fprintf(stderr, "tarnwick-make-mail-store: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bool ansi = false;
    long attachmentKb = 0;
    bool ok = argc >= 3;
    for (int i = 3; ok && i < argc; ++i) {
        if (std::strcmp(argv[i], "ansi") == 0)
            ansi = true;
        else if (std::strcmp(argv[i], "--attachment-kb") == 0 && i + 1 < argc)
            attachmentKb = std::strtol(argv[++i], nullptr, 10);
        else
            ok = false;
    }
    const long mails = ok ? std::strtol(argv[1], nullptr, 10) : 0;
    if (!ok || mails <= 0 || attachmentKb < 0 || attachmentKb > 64 * 1024) {
        std::fprintf(stderr, "usage: tarnwick-make-mail-store MAILS OUT.pst [ansi] [--attachment-kb KB]\n");
        return 2;
    }
    return ansi ? make<Format2002>(mails, argv[2], attachmentKb) : make<Format2003>(mails, argv[2], attachmentKb);
}
