// kestrel-window-picture [--workdir DIR] OUTPUT.png: draws the main window as an operator sees it
// after start-up on the built-in demo machine, with the start-up boxes answered, into a PNG. Runs
// without a display (QT_QPA_PLATFORM=offscreen); scripts/screenshot.sh makes docs/window.png.

#include <iostream>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <CLI/CLI.hpp>

#include "app/PlatformFactory.h"
#include "gui/KestrelWindow.h"
#include "gui/StationWindow.h"

using namespace kestrel;

namespace {

// Answers the start-up boxes as the operator would, by their OK button.
void AnswerBoxes(QTimer& timer) {
    QObject::connect(&timer, &QTimer::timeout, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (auto* ok = box->button(QMessageBox::Ok)) ok->click();
        }
    });
    timer.start(0);
}

// Offscreen there is no window manager to draw the frame: the picture gets a plain caption bar
// with the window's icon and caption, so that it shows what the operator sees.
QPixmap WithCaptionBar(QWidget& window) {
    const QPixmap client = window.grab();
    const int bar = 28;
    QPixmap framed(client.width(), client.height() + bar);
    framed.fill(QColor(0x2b, 0x2b, 0x2b));
    QPainter p(&framed);
    window.windowIcon().paint(&p, QRect(6, 6, 16, 16));
    p.setPen(Qt::white);
    p.drawText(QRect(28, 0, client.width() - 34, bar), Qt::AlignVCenter | Qt::AlignLeft, window.windowTitle());
    p.drawPixmap(0, bar, client);
    return framed;
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    std::string workDir = ".";
    std::string output;
    std::string scenario(app::DemoScenarioName);
    bool selfDriver = false;
    CLI::App cli{"Draws the Kestrel ISP window on an emulated machine into a PNG file", "kestrel-window-picture"};
    cli.add_option("--workdir", workDir, "Directory of DEVICE.TXT, SERIAL.TXT and the images");
    cli.add_option("--emulate", scenario, "The emulated machine: a scenario file, or demo (the default)");
    cli.add_flag("--self-driver", selfDriver, "Check SelfDriverSel before the picture is taken");
    bool station = false;
    cli.add_flag("--station", station, "Draw the production bench after every reader had its job");
    cli.add_option("output", output, "PNG file to write")->required();
    CLI11_PARSE(cli, argc, argv);

    app::StartOptions start;
    start.scenario = scenario;
    start.workDir = workDir;
    start.console = [](std::string_view) {};
    std::string error;
    auto running = app::MakePlatform(start, error);
    if (!running.platform) {
        std::cerr << "kestrel-window-picture: " << error << '\n';
        return 2;
    }

    if (station) {
        gui::StationWindow bench(*running.platform, {workDir, std::nullopt});
        bench.show();
        bench.Start(true);
        while (!bench.Idle()) QApplication::processEvents(QEventLoop::AllEvents, 10);
        QApplication::processEvents();
        if (!WithCaptionBar(bench).save(QString::fromStdString(output), "PNG")) {
            std::cerr << "kestrel-window-picture: cannot write " << output << '\n';
            return 1;
        }
        return 0;
    }

    gui::KestrelWindow window(*running.platform, workDir, {.selfDriverBoxEnabled = selfDriver, .replug = running.replug});
    QTimer answer;
    AnswerBoxes(answer);
    if (!window.Start()) return 1;
    if (selfDriver) {
        window.Dialog().findChild<QAbstractButton*>("1035")->click();
    }
    answer.stop();

    window.Dialog().show();
    QApplication::processEvents();
    if (!WithCaptionBar(window.Dialog()).save(QString::fromStdString(output), "PNG")) {
        std::cerr << "kestrel-window-picture: cannot write " << output << '\n';
        return 1;
    }
    return 0;
}
