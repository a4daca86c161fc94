#include "about/AboutDlg.h"

#include "about/LinkPlist.h"
#include "about/SystemInfo.h"

AboutDlg::AboutDlg(QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    FitLabels();
    SetAboutPixmap();
    ShowSystemInfo();
    SetupLinks();
    FitLinkLabels();
}

AboutDlg *AboutDlg::Open(QWidget *window)
{
    auto *box = new AboutDlg(window);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
    return box;
}

void AboutDlg::FitLabels()
{
    // The form is placed for a narrow Mac font; where the font at hand is
    // wider, a caption grows to its text and its value moves along.
    const auto grow = [](QLabel *label) {
        label->resize(std::max(label->width(), label->sizeHint().width()), label->height());
    };
    for (QLabel *heading : {label_18, label_20, label_16})
        grow(heading);
    const QList<QPair<QLabel *, QLabel *>> fields{
        {label_7, label_21}, {label_6, label_17}, {label_22, OSLabel}, {label_15, VersionLabel}};
    for (const auto &[caption, value] : fields) {
        grow(caption);
        const int x = std::max(value->x(), caption->geometry().right() + 1);
        value->setGeometry(x, value->y(), std::min(value->width(), frame->width() - x - 4), value->height());
    }
}

void AboutDlg::FitLinkLabels()
{
    // The links get their font only now; a caption wider than its label
    // widens it about its centre, within the panel.
    for (QLabel *link : {TicketLabel, ChatLabel}) {
        const int width = std::min(std::max(link->width(), link->sizeHint().width()), frame->width());
        const int x = std::clamp(link->geometry().center().x() - width / 2, 0, frame->width() - width);
        link->setGeometry(x, link->y(), width, link->height());
    }
}

void AboutDlg::SetAboutPixmap()
{
    LabelPixmap->setPixmap(QPixmap(QStringLiteral(":/images/img_AboutDlg.png")));
}

void AboutDlg::ShowSystemInfo()
{
    const SystemInfo info = ReadSystemInfo();
    // Read from a file: shown as it stands, never as markup.
    OSLabel->setTextFormat(Qt::PlainText);
    VersionLabel->setTextFormat(Qt::PlainText);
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
