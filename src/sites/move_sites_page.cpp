#include "sites/move_sites_page.h"

#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include "ui/widgets.h"

namespace sites {

namespace {

/// A frame of option buttons, the first one selected.
template <int N>
QGroupBox* optionFrame(QWidget* parent, const QString& name, const QString& caption, QRadioButton* (&options)[N],
                       const QString& optionName, const char* const (&captions)[N]) {
    auto* frame = ui::named(new QGroupBox(caption, parent), name);
    auto* column = new QVBoxLayout(frame);
    for (int i = 0; i < N; ++i) {
        options[i] = ui::named(new QRadioButton(captions[i], frame), QString("%1(%2)").arg(optionName).arg(i));
        column->addWidget(options[i]);
    }
    options[0]->setChecked(true);
    return frame;
}

}  // namespace

MoveSitesPage::MoveSitesPage(database::MainContext& context, QWidget* parent) : QWidget(parent), ctx_(context) {
    setObjectName("page_MoveSites");
    const char* const moveCaptions[2] = {">>Sites>>", "<<<Sites<<"};
    QVBoxLayout* sides[2];
    for (int i = 0; i < 2; ++i) {
        Lst_Sites[i] = ui::named(new QListWidget(this), QString("Lst_Sites(%1)").arg(i));
        Lst_Sites[i]->setSelectionMode(QAbstractItemView::ExtendedSelection);
        lbl_LastDate[i] = ui::makeLabel(this, QString("lbl_LastDate(%1)").arg(i), "-");
        cmd_LoadSites[i] = ui::makeButton(this, QString("cmd_LoadSites(%1)").arg(i), "Refresh");
        cmd_MoveSite[i] = ui::makeButton(this, QString("cmd_MoveSite(%1)").arg(i), moveCaptions[i]);
        sides[i] = new QVBoxLayout;
        sides[i]->addWidget(Lst_Sites[i], 1);
        auto* under = new QHBoxLayout;
        under->addWidget(lbl_LastDate[i], 1);
        under->addWidget(cmd_LoadSites[i]);
        sides[i]->addLayout(under);
    }
    Frame1 = optionFrame(this, "Frame1", "Site Order", Opt_SiteOrder, "Opt_SiteOrder", {"Number", "Name", "Farm"});
    Frame2 = optionFrame(this, "Frame2", "Move or Copy", Opt_Move, "Opt_Move", {"Move", "Copy"});
    Frame3 = optionFrame(this, "Frame3", "Readings", Opt_ReadingsData, "Opt_ReadingsData", {"All", "Full, Refill, PWP"});

    auto* middle = new QVBoxLayout;
    middle->addWidget(cmd_MoveSite[0]);
    middle->addWidget(cmd_MoveSite[1]);
    middle->addWidget(Frame1);
    middle->addWidget(Frame2);
    middle->addWidget(Frame3);
    middle->addStretch(1);

    auto* page = new QHBoxLayout(this);
    page->addLayout(sides[0], 1);
    page->addLayout(middle);
    page->addLayout(sides[1], 1);

    for (int i = 0; i < 2; ++i) {
        connect(Lst_Sites[i], &QListWidget::itemSelectionChanged, this, [this, i] { Lst_Sites_Click(i); });
        connect(cmd_LoadSites[i], &QPushButton::clicked, this, [this, i] { cmd_LoadSites_Click(i); });
        connect(cmd_MoveSite[i], &QPushButton::clicked, this, [this, i] { cmd_MoveSite_Click(i); });
    }
}

// The site lists and the site transfer arrive with the Move Sites page's behaviour.
void MoveSitesPage::ResetSiteTable() {}
void MoveSitesPage::LoadSites(int) {}
void MoveSitesPage::Lst_Sites_Click(int) {}
void MoveSitesPage::cmd_LoadSites_Click(int) {}
void MoveSitesPage::cmd_MoveSite_Click(int) {}

}  // namespace sites
