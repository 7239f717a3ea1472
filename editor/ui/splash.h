#pragma once
// CSplash: the start-up picture. It closes itself after three seconds, or at once on a key press
// or a mouse click; while the document loads it shows which device is being read.

#include <QSplashScreen>

namespace orvalis::editor::ui {

class CSplash : public QSplashScreen {
    Q_OBJECT
  public:
    CSplash();
    void ShowProgress(const QString& text);
    // Starts the three seconds; when they end before `mainWindow` is shown, it waits on in
    // steps of 100 ms.
    void CloseLater(QWidget* mainWindow);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void TimerFired();
    QWidget* m_main = nullptr;
};

}  // namespace orvalis::editor::ui
