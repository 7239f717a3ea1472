/*
 * Turns the main window into EditorHooks. Each hook holds a QPointer, so a hook that runs after
 * the window is gone does nothing, and the work itself is queued onto the window's thread.
 * openDiscovery and bringForward return at once, while describeDialog waits until the
 * user-interface thread has read the active modal dialog.
 */
#include "editor/external/ui/window_hooks.h"

#include <QApplication>
#include <QPointer>
#include <QVariant>
#include <QWidget>

namespace orvalis::editor::external::ui {

namespace {

// The dialog the user sees: its caption and the fields named "field<number>", one line each.
std::string DescribeActiveDialog() {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog)
        return {};
    QString text = dialog->windowTitle();
    for (QWidget* child : dialog->findChildren<QWidget*>()) {
        if (!child->objectName().startsWith("field"))
            continue;
        text += "\n" + child->objectName().mid(5) + "=" + child->property("text").toString();
    }
    return text.toStdString();
}

}  // namespace

EditorHooks WindowHooks(QWidget* mainWindow, std::function<void()> openDiscovery) {
    QPointer<QWidget> window(mainWindow);
    EditorHooks hooks;
    hooks.openDiscovery = [window, openDiscovery] {
        if (window)
            QMetaObject::invokeMethod(window, openDiscovery, Qt::QueuedConnection);
    };
    hooks.bringForward = [window] {
        if (!window)
            return;
        QMetaObject::invokeMethod(
            window,
            [window] {
                // Checked again because the window may be destroyed between queuing the call and
                // running it.
                if (!window)
                    return;
                if (window->isMinimized())
                    window->showNormal();
                QWidget* top =
                    QApplication::activeModalWidget() ? QApplication::activeModalWidget() : window.data();
                top->raise();
                top->activateWindow();
            },
            Qt::QueuedConnection);
    };
    hooks.describeDialog = [window] {
        std::string text;
        // The blocking connection makes the caller wait for the text. That is sound only because
        // the hooks are called from server threads, never from the window's own thread, where it
        // would wait on itself.
        if (window)
            QMetaObject::invokeMethod(
                window, [&text] { text = DescribeActiveDialog(); }, Qt::BlockingQueuedConnection);
        return text;
    };
    return hooks;
}

}  // namespace orvalis::editor::external::ui
