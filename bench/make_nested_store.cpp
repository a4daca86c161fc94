// tarnwick-make-nested-store DEPTH OUT.pst [ansi] [--mails-per-folder N]
// [--appointments-per-folder N] [--contacts-per-folder N] [--flat]: writes a
// synthetic store whose folders form one chain DEPTH levels deep below "Top
// of Personal Folders" (each folder inside the one before; with --flat,
// DEPTH folders side by side in that one folder instead), with N small mails
// in every folder (1 by default) and as many appointments and contacts as
// asked (none by default), for the benchmarks of deep and wide folder trees.
// The folder names are "Level 1", "Level 2" ..., so a chain of a few hundred
// levels already makes paths longer than PATH_MAX.

#include "tests/engine/SyntheticStore.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Items of every folder.
struct PerFolder {
    long mails = 1;
    long appointments = 0;
    long contacts = 0;
};

template <class F>
int make(long depth, const PerFolder &items, bool flat, const char *out)
{
    SyntheticStore<F> store;
    const QString body = QStringLiteral("Hello Bob,\r\n\r\nthe figures are in the folder.\r\n\r\nRegards,\r\nAnn\r\n");
    quint32 parent = SyntheticStore<F>::kTopNid;
    for (long level = 1; level <= depth; ++level) {
        const quint32 folder = store.addFolder(parent, QStringLiteral("Level %1").arg(level));
        if (!flat)
            parent = folder;
        for (long mail = 1; mail <= items.mails; ++mail)
            store.addMail(folder, QStringLiteral("Mail %1 of level %2").arg(mail).arg(level), body);
        // An hour from 09:00 UTC on 2 January 2024, a day later for each further one.
        for (long appointment = 0; appointment < items.appointments; ++appointment) {
            const quint64 start = 133486596000000000ull + quint64(appointment) * 864000000000ull;
            store.addAppointment(folder, QStringLiteral("Meeting %1 of level %2").arg(appointment + 1).arg(level),
                                 start, start + 36000000000ull);
        }
        for (long contact = 1; contact <= items.contacts; ++contact)
            store.addContact(folder, QStringLiteral("Ann"), QStringLiteral("Level%1-%2").arg(level).arg(contact),
                             QStringLiteral("ann.%1.%2@example.org").arg(level).arg(contact));
    }
    if (!store.writeTo(QString::fromLocal8Bit(out))) {
        std::fprintf(stderr, "tarnwick-make-nested-store: cannot write %s\n", out);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    bool ansi = false;
    bool flat = false;
    PerFolder items;
    bool ok = argc >= 3;
    for (int i = 3; ok && i < argc; ++i) {
        const auto count = [&](long &n) {
            if (i + 1 >= argc)
                return false;
            n = std::strtol(argv[++i], nullptr, 10);
            return n >= 0 && n <= 1000;
        };
        if (std::strcmp(argv[i], "ansi") == 0)
            ansi = true;
        else if (std::strcmp(argv[i], "--flat") == 0)
            flat = true;
        else if (std::strcmp(argv[i], "--mails-per-folder") == 0)
            ok = count(items.mails);
        else if (std::strcmp(argv[i], "--appointments-per-folder") == 0)
            ok = count(items.appointments);
        else if (std::strcmp(argv[i], "--contacts-per-folder") == 0)
            ok = count(items.contacts);
        else
            ok = false;
    }
    const long depth = ok ? std::strtol(argv[1], nullptr, 10) : 0;
    if (!ok || depth <= 0 || depth > 1000000) {
        std::fprintf(stderr, "usage: tarnwick-make-nested-store DEPTH OUT.pst [ansi] [--mails-per-folder N] "
                             "[--appointments-per-folder N] [--contacts-per-folder N] [--flat]\n");
        return 2;
    }
    return ansi ? make<Format2002>(depth, items, flat, argv[2]) : make<Format2003>(depth, items, flat, argv[2]);
}
