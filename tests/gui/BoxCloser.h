#pragma once
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

namespace kestrel::testing {

// Closes every modal message box the code under test opens, as the operator would: it reads the
// box and clicks its OK button. Runs inside the box's own event loop.
class BoxCloser {
public:
    struct Seen {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        QWidget* owner;
    };

    BoxCloser() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, [this] { CloseActiveBox(); });
        timer_.start();
    }

    std::vector<Seen> seen;

private:
    void CloseActiveBox() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box == last_ || !box->isVisible()) return;
        last_ = box;
        seen.push_back({box->windowTitle(), box->text(), box->icon(), box->parentWidget()});
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    }

    QTimer timer_;
    QPointer<QMessageBox> last_;
};

} // namespace kestrel::testing
