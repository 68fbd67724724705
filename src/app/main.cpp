// The program: the main window on the data file named by the command line.
//
//   tabwright [FIRST [SECOND]]               the data files' paths, each argument as given
//   tabwright --help | --version             prints the usage or the version and exits
//   tabwright --screenshot OUT.png [--page N] [--size WxH] [--second PATH] [--table NAME]
//             [--answer yes] [--viewer TABLE] [--click BUTTON] [--select LIST=ROW[,ROW...]]... [PATH...]
//                                            starts as usual, saves the window as a PNG and exits:
//                                            --second fills the second data file's box, --table
//                                            selects a table of the first file; then in the order
//                                            given, --viewer opens the table viewer on a table of
//                                            the first file (the picture is then the viewer's),
//                                            --click presses a button or box and --select picks
//                                            rows of a list, each named by its control name
//                                            (a click that opens the readings chart makes the
//                                            picture the chart's);
//                                            --answer yes answers Yes to every question (made for
//                                            sample files: a clicked Compact then compacts)
//                                            --menu CONTROL draws a control's context menu
//                                            open over the picture; --action ITEM chooses a menu
//                                            item by its control name (Check File... makes the
//                                            picture the check's window)
//   tabwright --make-sample PATH [--sites N] writes a sample field-data file and exits

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/error.h"
#include "mainwindow/frm_maintenance.h"
#include "tools/sample.h"
#include "ui/dialogs.h"
#include "ui/widgets.h"
#include "viewer/frm_edit_query.h"

namespace {

QStringList argumentsFrom(int argc, char** argv, int first) {
    QStringList parts;
    for (int i = first; i < argc; ++i) parts << QString::fromLocal8Bit(argv[i]);
    return parts;
}

int makeSample(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s --make-sample PATH [--sites N]\n", argv[0]);
        return 2;
    }
    int sites = 6;
    if (argc >= 5 && std::string(argv[3]) == "--sites") sites = std::atoi(argv[4]);
    if (sites < 1) {
        std::fprintf(stderr, "--sites wants a number of 1 or more\n");
        return 2;
    }
    try {
        tools::makeSample(argv[2], sites);
    } catch (const engine::Error& e) {
        std::fprintf(stderr, "%s: %s\n", argv[2], e.description().c_str());
        return 1;
    }
    std::printf("%s: %d sites\n", argv[2], sites);
    return 0;
}

struct Screenshot {
    QString out;
    int page = 0;
    int width = 0, height = 0;  ///< 0: the window's own size
    QString second;             ///< the second data file's path, when given
    QString table;              ///< a table of the first file to select
    /// What to do once the window shows its page, in order: {"--viewer", TABLE},
    /// {"--click", BUTTON} or {"--select", "LIST=ROW[,ROW...]"}.
    std::vector<std::pair<std::string, QString>> steps;
    bool viewer = false;  ///< the picture is the viewer's
    bool yes = false;     ///< questions are answered Yes, not left unanswered
    QString menu;         ///< a control whose context menu is drawn open over the picture
};

/// Takes "--screenshot OUT.png" and its options off the front of the arguments; `first` moves
/// past them.
std::optional<Screenshot> screenshotRequest(int argc, char** argv, int& first) {
    if (argc < 3 || std::string(argv[1]) != "--screenshot") return std::nullopt;
    Screenshot shot;
    shot.out = QString::fromLocal8Bit(argv[2]);
    first = 3;
    while (first + 1 < argc) {
        const std::string option = argv[first];
        if (option == "--page") {
            shot.page = std::atoi(argv[first + 1]);
        } else if (option == "--size") {
            std::sscanf(argv[first + 1], "%dx%d", &shot.width, &shot.height);
        } else if (option == "--second") {
            shot.second = QString::fromLocal8Bit(argv[first + 1]);
        } else if (option == "--table") {
            shot.table = QString::fromLocal8Bit(argv[first + 1]);
        } else if (option == "--menu") {
            shot.menu = QString::fromLocal8Bit(argv[first + 1]);
        } else if (option == "--answer") {
            shot.yes = std::string(argv[first + 1]) == "yes";
        } else if (option == "--viewer" || option == "--click" || option == "--select" || option == "--action") {
            shot.steps.emplace_back(option, QString::fromLocal8Bit(argv[first + 1]));
            if (option == "--viewer") shot.viewer = true;
        } else {
            break;
        }
        first += 2;
    }
    return shot;
}

/// Dialogs for a screenshot run, where nobody could answer a box: messages go to stderr, and a
/// question gets No (the Ok of the box) unless the run asked for Yes.
class UnattendedDialogs : public ui::Dialogs {
public:
    bool yes = false;
    ui::Answer message(const QString& text, ui::Buttons buttons, ui::Icon, const QString&) override {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        const bool question = buttons == ui::Buttons::YesNo || buttons == ui::Buttons::YesNoCancel;
        return question && yes ? ui::Answer::Yes : ui::Answer::Ok;
    }
    std::optional<QString> file(const ui::FileRequest&) override { return std::nullopt; }
    std::optional<QString> parameterValue(const QString& name) override {
        std::fprintf(stderr, "no value for the parameter %s\n", name.toLocal8Bit().constData());
        return std::nullopt;
    }
};

/// Selects the entry of `list` naming `table` (attached or not); false when there is none.
bool selectTable(QListWidget* list, const QString& table) {
    for (int row = 0; row < list->count(); ++row)
        if (database::GetTableName(list->item(row)->text()).compare(table, Qt::CaseInsensitive) == 0) {
            ui::selectRow(list, row);
            return true;
        }
    return false;
}

/// A control named `name` of the window or, once open, of the viewer.
template <class W>
W* control(mainwindow::Frm_Maintenance& window, const QString& name) {
    if (W* found = window.findChild<W*>(name)) return found;
    QWidget* viewer = viewer::frm_EditQuery::Loaded();
    return viewer ? viewer->findChild<W*>(name) : nullptr;
}

bool missing(const char* what, const QString& name) {
    std::fprintf(stderr, "no %s %s\n", what, name.toLocal8Bit().constData());
    return false;
}

/// Brings the window into the state the screenshot asks for; false (after saying why) when a
/// named table or control is not there.
bool prepare(mainwindow::Frm_Maintenance& window, const Screenshot& shot) {
    if (!shot.second.isEmpty()) window.txt_mdbfile(1)->setText(shot.second);
    window.showPage(shot.page);
    window.LoadMainList();
    if (!shot.table.isEmpty() && !selectTable(window.lst_tables(), shot.table)) return missing("table", shot.table);
    for (const auto& [option, value] : shot.steps) {
        if (option == "--viewer") {
            if (!selectTable(window.lst_tables(), value)) return missing("table", value);
            viewer::ViewTable(window, 0);
            if (!viewer::frm_EditQuery::Loaded()) return missing("viewer on", value);
        } else if (option == "--action") {
            auto* action = window.findChild<QAction*>(value);
            if (!action) return missing("menu item", value);
            action->trigger();
        } else if (option == "--click") {
            auto* button = control<QAbstractButton>(window, value);
            if (!button) return missing("button", value);
            button->click();
        } else {
            const QString name = value.section('=', 0, 0);
            auto* list = control<QListWidget>(window, name);
            if (auto* tree = list ? nullptr : control<QTreeWidget>(window, name)) {
                tree->setCurrentItem(tree->topLevelItem(value.section('=', 1).toInt()));
                continue;
            }
            if (!list) return missing("list", name);
            const QStringList rows = value.section('=', 1).split(',', Qt::SkipEmptyParts);
            for (int i = 0; i < rows.size(); ++i) {
                if (i == 0) ui::selectRow(list, rows[i].toInt());
                else if (QListWidgetItem* item = list->item(rows[i].toInt())) item->setSelected(true);
            }
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--make-sample") return makeSample(argc, argv);

    int first = 1;
    const std::optional<Screenshot> shot = screenshotRequest(argc, argv, first);
    const mainwindow::CommandLine line = mainwindow::parseCommandLine(argumentsFrom(argc, argv, first));
    const QString program = QString::fromLocal8Bit(argc > 0 ? argv[0] : "tabwright").section('/', -1);
    if (line.help) {
        std::fputs(mainwindow::usageText(program).toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (line.version) {
        const mainwindow::Version v = mainwindow::programVersion();
        std::printf("Tabwright %d.%d.%d\n", v.major, v.minor, v.revision);
        return 0;
    }
    if (!line.error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n%s", program.toLocal8Bit().constData(), line.error.toLocal8Bit().constData(),
                     mainwindow::usageText(program).toLocal8Bit().constData());
        return 2;
    }
    if (shot && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tabwright");
    ui::QtDialogs interactive;
    UnattendedDialogs unattended;
    unattended.yes = shot && shot->yes;
    mainwindow::Frm_Maintenance window(shot ? static_cast<ui::Dialogs&>(unattended) : interactive);
    interactive.setParent(&window);
    window.start(line);
    if (!shot) return app.exec();

    if (shot->width > 0 && shot->height > 0) window.resize(shot->width, shot->height);
    if (!prepare(window, *shot)) return 1;
    QWidget* subject = &window;
    // The readings chart and the check's window, once open, are the picture.
    QWidget* own = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if ((top->objectName() == "frm_Chart" || top->objectName() == "frm_Check") && top->isVisible()) own = top;
    if (shot->viewer || own) {
        subject = own ? own : viewer::frm_EditQuery::Loaded();
        if (shot->width > 0 && shot->height > 0) subject->resize(shot->width, shot->height);
    }
    // A moment for the lists' and the grid's queued work (row keys read between events) to land.
    QTimer::singleShot(300, subject, [&] {
        QPixmap picture = subject->grab();
        if (!shot->menu.isEmpty()) {
            QWidget* owner = subject->findChild<QWidget*>(shot->menu);
            if (!owner) {
                missing("control", shot->menu);
                app.exit(1);
                return;
            }
            // A popup is a window of its own that a grab of the window leaves out: it is drawn in,
            // where a right-click in the middle of the control would open it.
            QMenu menu;
            menu.addActions(owner->actions());
            menu.adjustSize();
            QPainter painter(&picture);
            painter.drawPixmap(owner->mapTo(subject, owner->rect().center()), menu.grab());
        }
        const bool saved = picture.save(shot->out, "PNG");
        if (!saved) std::fprintf(stderr, "cannot write %s\n", shot->out.toLocal8Bit().constData());
        app.exit(saved ? 0 : 1);
    });
    return app.exec();
}
