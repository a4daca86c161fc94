#include "ui/QMboxPstPreviewWindow.h"

#include "about/LinkPlist.h"

// The Help menu's entries: the help page in the bundle and the support
// addresses of the link list, read afresh at every click.

QString QMboxPstPreviewWindow::GetGenerateTicket()
{
    return LinkPlist::ReadKey(QStringLiteral("SubmitEnquiryLink"));
}

QString QMboxPstPreviewWindow::GetViewSupport()
{
    return LinkPlist::ReadKey(QStringLiteral("ViewSupportLink"));
}

QString QMboxPstPreviewWindow::GetKnowledgebase()
{
    return LinkPlist::ReadKey(QStringLiteral("KBLink"));
}

QString QMboxPstPreviewWindow::GetEmailSupport()
{
    return QStringLiteral("mailto:") + LinkPlist::ReadKey(QStringLiteral("EmailToSupport"));
}

void QMboxPstPreviewWindow::OpenHelp()
{
    LinkPlist::OpenUrl(LinkPlist::ResourceLink(QStringLiteral("/help/Tarnwick.htm")));
}

void QMboxPstPreviewWindow::OnEmailSupport()
{
    LinkPlist::OpenUrl(LinkPlist::WebLink(GetEmailSupport()));
}

void QMboxPstPreviewWindow::OnViewSupport()
{
    LinkPlist::OpenUrl(LinkPlist::WebLink(GetViewSupport()));
}

void QMboxPstPreviewWindow::OnGenerateTicket()
{
    LinkPlist::OpenUrl(LinkPlist::WebLink(GetGenerateTicket()));
}

void QMboxPstPreviewWindow::OnKnowledgeBase()
{
    LinkPlist::OpenUrl(LinkPlist::WebLink(GetKnowledgebase()));
}
