// The program: the main window on the data file named by the command line.
//
//   tabwright [PATH...]                      the whole command line is the first data file's path
//   tabwright --screenshot OUT.png [--page N] [--size WxH] [PATH...]
//                                            starts as usual, saves the window as a PNG and exits
//   tabwright --make-sample PATH [--sites N] writes a sample field-data file and exits

#include <QApplication>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "engine/error.h"
#include "mainwindow/frm_maintenance.h"
#include "tools/sample.h"
#include "ui/dialogs.h"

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
};

/// Takes "--screenshot OUT.png [--page N] [--size WxH]" off the front of the arguments; `first`
/// moves past them.
std::optional<Screenshot> screenshotRequest(int argc, char** argv, int& first) {
    if (argc < 3 || std::string(argv[1]) != "--screenshot") return std::nullopt;
    Screenshot shot{QString::fromLocal8Bit(argv[2])};
    first = 3;
    while (first + 1 < argc) {
        const std::string option = argv[first];
        if (option == "--page") {
            shot.page = std::atoi(argv[first + 1]);
        } else if (option == "--size") {
            std::sscanf(argv[first + 1], "%dx%d", &shot.width, &shot.height);
        } else {
            break;
        }
        first += 2;
    }
    return shot;
}

/// Dialogs for a screenshot run, where nobody could answer a box: messages go to stderr.
class UnattendedDialogs : public ui::Dialogs {
public:
    ui::Answer message(const QString& text, ui::Buttons, ui::Icon, const QString&) override {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return ui::Answer::Ok;
    }
    std::optional<QString> file(const ui::FileRequest&) override { return std::nullopt; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--make-sample") return makeSample(argc, argv);

    int first = 1;
    const std::optional<Screenshot> shot = screenshotRequest(argc, argv, first);
    if (shot && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    QApplication app(argc, argv);
    QApplication::setApplicationName("Tabwright");
    ui::QtDialogs interactive;
    UnattendedDialogs unattended;
    mainwindow::Frm_Maintenance window(shot ? static_cast<ui::Dialogs&>(unattended) : interactive);
    interactive.setParent(&window);
    window.Form_Load(mainwindow::commandLine(argumentsFrom(argc, argv, first)));
    window.show();
    if (!shot) return app.exec();

    if (shot->width > 0 && shot->height > 0) window.resize(shot->width, shot->height);
    window.showPage(shot->page);
    QTimer::singleShot(0, &window, [&] {
        const bool saved = window.grab().save(shot->out, "PNG");
        if (!saved) std::fprintf(stderr, "cannot write %s\n", shot->out.toLocal8Bit().constData());
        app.exit(saved ? 0 : 1);
    });
    return app.exec();
}
