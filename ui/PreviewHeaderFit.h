#pragma once

#include "ui/ItemPreviewContent.h"

#include <QObject>

#include <functional>

// Keeps the From, To and Subject lines elided to the width their browsers
// have now: a splitter drag changes it as much as a resize of the window.
class PreviewHeaderFit : public QObject {
public:
    // views gives the browsers and the font to measure with at each change.
    PreviewHeaderFit(std::function<MailHeaderViews()> views, QObject *parent);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<MailHeaderViews()> m_views;
};
