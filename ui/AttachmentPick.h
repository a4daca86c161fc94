#pragma once

#include <QObject>

class QComboBox;

// Tells a deliberate pick in the attachment list from browsing it: a click
// on an entry of the open list, Return there, or Return on the closed box
// picks; wheel steps and arrow keys over the closed box only move its
// current entry (QComboBox reports all of them alike as activated).
class AttachmentPick : public QObject {
    Q_OBJECT

public:
    explicit AttachmentPick(QComboBox *list);

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The entry the user picked.
    void picked(int index);

private:
    void OnActivated(int index);

    QComboBox *m_list;
    // A click or Return in the open list is on its way to activated.
    bool m_pickInOpenList = false;
};
