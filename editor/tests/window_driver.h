#pragma once
// What the main window's offscreen tests share: the application, a driver that answers the modal
// dialogs as they open, and small helpers to fill and photograph them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <QTimer>
#include <cstdlib>
#include <deque>
#include <functional>

namespace orvalis::editor::test {

inline QApplication* App() {
    static int argc = 1;
    static char name[] = "editor_window_tests";
    static char* argv[] = {name, nullptr};
    if (!qApp) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        new QApplication(argc, argv);
    }
    return qApp;
}

// Answers the modal dialogs that open, in order: each step fills the dialog it expects.
class DialogDriver {
  public:
    using Step = std::function<void(QDialog*)>;
    void Expect(const QString& objectName, Step step) { m_steps.push_back({objectName, std::move(step)}); }
    void Start() {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
    }
    bool Done() const { return m_steps.empty(); }
    QStringList seen;

  private:
    // Acts from a fresh event (not inside the timer's slot), so that a dialog's own message box
    // opened by the action is answered too.
    void Poll() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == m_acting)
            return;
        m_acting = dialog;
        seen << dialog->objectName();
        Step step;
        if (!m_steps.empty() && dialog->objectName() == m_steps.front().first) {
            step = std::move(m_steps.front().second);
            m_steps.pop_front();
        } else if (qobject_cast<QMessageBox*>(dialog)) {
            step = [](QDialog* d) { d->accept(); };  // the dialogs' own notes
        } else {
            step = [](QDialog* d) { d->reject(); };
        }
        QPointer<QDialog> target(dialog);
        QTimer::singleShot(0, [this, target, step] {
            if (target)
                step(target);
            m_acting = nullptr;
        });
    }
    std::deque<std::pair<QString, Step>> m_steps;
    QTimer m_timer;
    QPointer<QDialog> m_acting;
};

inline void SetText(QDialog* d, const char* name, const QString& text) {
    QWidget* w = d->findChild<QWidget*>(name);
    ASSERT_TRUE(w) << name;
    if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w))
        c->setCurrentText(text);
    else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        p->setPlainText(text);
    else if (auto* t = qobject_cast<QTextEdit*>(w))
        t->setPlainText(text);
}

// Saves a picture of a widget when KITEFORM_SCREENSHOTS names a folder.
inline void Shoot(QWidget* w, const char* name) {
    if (const char* dir = std::getenv("KITEFORM_SCREENSHOTS"))
        w->grab().save(QString(dir) + "/" + name + ".png");
}

}  // namespace orvalis::editor::test
