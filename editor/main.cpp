// kiteform: the configuration editor. Shows the splash, opens the document on the configuration
// store (and the OPC server's control interface), builds the tree and runs the main window.

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "editor/kiteform_resources.h"
#include "editor/ui/main_window.h"
#include "editor/ui/small_dialogs.h"
#include "editor/ui/splash.h"
#include "platform/sink/message_sink.h"

#ifdef ORVALIS_EDITOR_HAS_PASSWORD
#include "editor/password/editor_password.h"
#include "editor/password/password_file.h"
#include "editor/password/ui/password_dialogs.h"
#endif
#ifdef ORVALIS_EDITOR_HAS_DISCOVERY
#include "editor/external/editor_instance.h"
#include "editor/external/ui/window_hooks.h"
#endif

int main(int argc, char** argv) {
    using namespace orvalis::editor;
#ifdef ORVALIS_EDITOR_HAS_DISCOVERY
    // "RegServer" / "UnregServer" register the automation class and end; a second start brings
    // the running editor forward and ends; otherwise SNMPExternal is served from here on.
    if (auto exitCode = external::RunRegistrationCommand({argv + 1, argv + argc}))
        return *exitCode;
    external::CEditorInstance instance;
    if (instance.Start() == external::CEditorInstance::Outcome::OtherEditorRuns)
        return 0;
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName("Kiteform");
    QApplication::setOrganizationName("Quillon");

    // Libraries' reports (the store's file errors) appear as message boxes.
    orvalis::sink::SetHandler([](const orvalis::sink::Message& m) {
        const QString caption = m.caption.empty() ? QString("Kiteform") : QString::fromStdString(m.caption);
        const auto icon = m.severity == orvalis::sink::Severity::Error     ? QMessageBox::Critical
                          : m.severity == orvalis::sink::Severity::Warning ? QMessageBox::Warning
                                                                           : QMessageBox::Information;
        QMessageBox(icon, caption, QString::fromStdString(m.text)).exec();
    });

#ifdef ORVALIS_EDITOR_HAS_PASSWORD
    // The password check comes before anything of the configuration is opened. A password file
    // that cannot be trusted keeps the editor closed rather than open without its check.
    namespace pw = orvalis::editor::password;
    const std::string programPath = pw::OwnProgramPath();
    {
        const pw::StoredPassword stored = pw::ReadPasswordFile(pw::PasswordFileFor(programPath));
        if (!stored.error.empty()) {
            QMessageBox::critical(nullptr, "Kiteform", QString::fromStdString(stored.error));
            return 1;
        }
        pw::ApplicationPassword().Reset(stored.value);
        const pw::ui::Asker ask = [](QMessageBox::Icon icon, const QString& text,
                                     QMessageBox::StandardButtons b) {
            return static_cast<QMessageBox::StandardButton>(QMessageBox(icon, "Kiteform", text, b).exec());
        };
        if (!pw::ui::StartupCheck(pw::ApplicationPassword(), ask))
            return 1;
    }
#endif

    ui::CSplash splash;
    splash.show();
    QApplication::processEvents();

    CKiteformDoc doc;
    DocumentOptions options;
    options.connectServer = !app.arguments().contains("--no-server");
    {
        // The store reports unreadable files while loading; they are collected and shown once.
        orvalis::sink::Capture quiet;
        doc.Open(options);
    }
    ui::CMainFrame frame(doc);
    frame.BuildTree([&](const std::string& text) { splash.ShowProgress(QString::fromStdString(text)); });
    splash.CloseLater(&frame);
    frame.show();
#ifdef ORVALIS_EDITOR_HAS_DISCOVERY
    instance.SetHooks(
        external::ui::WindowHooks(&frame, [&frame] { frame.Command(ID_AUTO_DISCOVERY, false); }));
#endif

    if (!doc.Store())
        QMessageBox::critical(&frame, "Kiteform", ui::Q(Text(IDS_NO_STORE)));
    if (!doc.SkippedFiles().empty()) {
        QString text = ui::Q(Text(IDS_SKIPPED_FILES)) + "\n";
        for (const auto& s : doc.SkippedFiles())
            text += "\n" + QString::fromStdString(s);
        QMessageBox::warning(&frame, "Kiteform", text);
    }
    if (!doc.ServerMessage().empty())
        QMessageBox::warning(&frame, "Kiteform", QString::fromStdString(doc.ServerMessage()));
    const int result = app.exec();
#ifdef ORVALIS_EDITOR_HAS_PASSWORD
    // A changed password is stored by the helper once the editor has ended.
    const pw::ExitResult exit = pw::RunExitStep(pw::ApplicationPassword(), programPath);
    if (exit.outcome == pw::ExitResult::Outcome::HelperStarted)
        return 0;
    if (exit.outcome == pw::ExitResult::Outcome::Failed)
        QMessageBox(QMessageBox::NoIcon, "Kiteform", QString::fromStdString(exit.message)).exec();
#endif
#ifdef ORVALIS_EDITOR_HAS_DISCOVERY
    instance.ClearHooks();
#endif
    return result;
}
