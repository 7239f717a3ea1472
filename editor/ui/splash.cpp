/*
 * Start-up picture with progress text; CloseLater arms a timer that closes it once the main window
 * is visible, and any key or click closes it at once.
 */
#include "editor/ui/splash.h"

#include <QApplication>
#include <QTimer>

#include "editor/ui/icons.h"

namespace orvalis::editor::ui {

CSplash::CSplash() : QSplashScreen(SplashPicture()) {
    setObjectName("Splash");
}

void CSplash::ShowProgress(const QString& text) {
    showMessage(text, Qt::AlignLeft | Qt::AlignBottom, Qt::white);
    // Paints the message now, even though loading blocks the event loop; user input stays queued.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void CSplash::CloseLater(QWidget* mainWindow) {
    m_main = mainWindow;
    QTimer::singleShot(3000, this, &CSplash::TimerFired);
}

void CSplash::TimerFired() {
    if (m_main && !m_main->isVisible()) {
        QTimer::singleShot(100, this, &CSplash::TimerFired);
        return;
    }
    close();
}

void CSplash::keyPressEvent(QKeyEvent*) {
    close();
}
void CSplash::mousePressEvent(QMouseEvent*) {
    close();
}

}  // namespace orvalis::editor::ui
