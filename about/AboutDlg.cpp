#include "about/AboutDlg.h"

#include "about/LinkPlist.h"
#include "about/SystemInfo.h"

AboutDlg::AboutDlg(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    SetAboutPixmap();
    ShowSystemInfo();
    SetupLinks();
}

AboutDlg *AboutDlg::Open(QWidget *window)
{
    auto *box = new AboutDlg(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    return box;
}

void AboutDlg::SetAboutPixmap()
{
    LabelPixmap->setPixmap(QPixmap(QStringLiteral(":/images/img_AboutDlg.png")));
}

void AboutDlg::ShowSystemInfo()
{
    const SystemInfo info = ReadSystemInfo();
    OSLabel->setText(info.name);
    VersionLabel->setText(info.version);
}

void AboutDlg::SetupLinks()
{
    SetSupportLink();
    SetChatLink();
    connect(LicenseButton, &QPushButton::clicked, this, &AboutDlg::OpenLicense);
}

void AboutDlg::SetSupportLink()
{
    const QStringList values =
        LinkPlist::ReadKeys({QStringLiteral("SupportName"), QStringLiteral("ViewSupportHelpLink")});
    LinkPlist::MakeLinkLabel(TicketLabel, LinkPlist::ResourceLink(values.at(1)), values.at(0));
}

void AboutDlg::SetChatLink()
{
    const QStringList values = LinkPlist::ReadKeys({QStringLiteral("ChatName"), QStringLiteral("ChatLink")});
    LinkPlist::MakeLinkLabel(ChatLabel, LinkPlist::WebLink(values.at(1)), values.at(0));
}

void AboutDlg::OpenLicense()
{
    LinkPlist::OpenUrl(LinkPlist::ResourceLink(QStringLiteral("/Eula.pdf")));
}
