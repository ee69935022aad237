// qvpreviewclock FILE.pdf
//
// The benchmark's stopwatch for the previewer: opens the document in the previewer's
// display engine, in a window of the previewer's size, and ends as soon as the first
// page is drawn on the screen (dark pixels where the page is). Timed from outside as a
// whole process, like the command it is compared with. Prints {"drawn_ms":..} measured
// inside (from the start of main), exit status 1 when nothing was drawn in 30 s.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPdfView>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "Client/previewer/ui/QtPdfDisplay.h"

namespace {

// True when the picture holds something darker than the page's white and the
// view's grey around it: text or lines of the page.
bool drawn(const QImage& image) {
    for (int y = 0; y < image.height(); y += 2) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 2) {
            if (qGray(line[x]) < 96)
                return true;
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer clock;
    clock.start();
    if (argc != 2) {
        std::fprintf(stderr, "usage: qvpreviewclock FILE.pdf\n");
        return 2;
    }
    QApplication app(argc, argv);
    QWidget window;
    window.resize(800, 1000);
    qv::preview::QtPdfDisplay display(&window);
    display.widget()->setGeometry(0, 0, 800, 1000);
    QString error;
    if (!display.open(QString::fromLocal8Bit(argv[1]), 100, error)) {
        std::fprintf(stderr, "qvpreviewclock: %s\n", qPrintable(error));
        return 1;
    }
    window.show();
    int rc = 1;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* viewport = display.view()->viewport();
        if (drawn(viewport->grab().toImage().convertToFormat(QImage::Format_RGB32))) {
            std::printf("{\"drawn_ms\":%lld}\n", static_cast<long long>(clock.elapsed()));
            rc = 0;
            app.quit();
        } else if (clock.elapsed() > 30000) {
            app.quit();
        }
    });
    look.start(2);
    app.exec();
    return rc;
}
