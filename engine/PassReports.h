#pragma once

#include "browse/FolderRecords.h"
#include "engine/FolderTreeBuilder.h"

#include <QElapsedTimer>
#include <QList>

// How the reports of a pass cross from the worker to the window thread
// without a hand-over per node or per item.

// Lets the steps of a progress bar through about 60 times a second: the first
// step at once, later ones gathered until a sixtieth of a second has passed.
// Nothing is lost: take() hands over every step gathered.
class StepPacer {
public:
    // Counts one step; true when the gathered steps are due to go out.
    bool step()
    {
        ++m_pending;
        if (!m_clock.isValid())
            return true;
        return m_clock.nsecsElapsed() >= kInterval;
    }

    // The steps gathered since the last take; restarts the interval.
    int take()
    {
        m_clock.start();
        return std::exchange(m_pending, 0);
    }

    // Forgets the interval, so the next step goes out at once.
    void restart()
    {
        m_pending = 0;
        m_clock.invalidate();
    }

private:
    static constexpr qint64 kInterval = 1000000000 / 60;
    QElapsedTimer m_clock;
    int m_pending = 0;
};

// One report of a scan's walk, in walk order: a new row on a folder record
// (record and row null when the item has none), a climb to the parent, or a
// folder for the tree.
template <class F>
struct AnnouncedRow {
    enum class What : quint8 { Mail, Appointment, Contact, ParentChanged, Folder };
    What what = What::ParentChanged;
    FolderRecord<F> *record = nullptr;
    MailListEntry<F> *mail = nullptr;
    AppointmentListEntry<F> *appointment = nullptr;
    ContactListEntry<F> *contact = nullptr;
    FolderReport<F> folder;
};

template <class F>
using RowBatch = QList<AnnouncedRow<F>>;
using RowBatch2002 = RowBatch<Format2002>;
using RowBatch2003 = RowBatch<Format2003>;

// Gathers row reports into batches of at most 1024 reports, or of 5 ms,
// whichever is reached first: each batch costs the window a repaint, and
// the rows of a folder the walk spends a few milliseconds on still show
// before it moves on. A row never changes once announced, so the window may
// read it whenever its batch arrives; so does a folder's report.
template <class F>
class RowBatcher {
public:
    // Adds a report; true when the batch is due to go out.
    // A batch's first row has no age of its own: a thread held up between
    // starting the clock and reading it would send it out alone.
    bool add(const AnnouncedRow<F> &row)
    {
        const bool first = m_rows.isEmpty();
        if (first) {
            m_rows.reserve(kMaxRows);
            m_age.start();
        }
        m_rows.append(row);
        return m_rows.size() >= kMaxRows || (!first && due());
    }

    bool due() const { return !m_rows.isEmpty() && m_age.nsecsElapsed() >= kMaxAge; }
    bool isEmpty() const { return m_rows.isEmpty(); }
    RowBatch<F> take() { return std::exchange(m_rows, {}); }

private:
    static constexpr qsizetype kMaxRows = 1024;
    static constexpr qint64 kMaxAge = 5000000;
    RowBatch<F> m_rows;
    QElapsedTimer m_age;
};

Q_DECLARE_METATYPE(RowBatch2002)
Q_DECLARE_METATYPE(RowBatch2003)
