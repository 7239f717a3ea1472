// talkstaff: the SNMP communicator. Single get, get-next and set requests through the OPC server.
//   talkstaff            /RegServer and /UnregServer write or remove its AppID entry and end.

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

#include "communicator/registration.h"
#include "communicator/tag_tree.h"
#include "communicator/talkstaff_resources.h"
#include "communicator/ui/talkstaff_window.h"
#include "platform/sink/message_sink.h"

int main(int argc, char** argv) {
    using namespace orvalis::communicator;
    const StartAction action = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (action != StartAction::Run) {
        const HRESULT hr = RegisterTalkstaff(action == StartAction::Unregister);
        if (FAILED(hr))
            std::fprintf(stderr, "talkstaff: registration failed (0x%08x)\n", static_cast<unsigned>(hr));
        return FAILED(hr) ? 1 : 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Talkstaff");
    QApplication::setDesktopFileName("talkstaff");
    // What the libraries report is shown to the user as a message box.
    orvalis::sink::SetHandler([](const orvalis::sink::Message& m) {
        QMessageBox::warning(nullptr, QString::fromStdString(m.caption.empty() ? "Talkstaff" : m.caption),
                             QString::fromStdString(m.text));
    });
    CTalkstaffDoc doc;
    if (!doc.Open())
        orvalis::sink::Report(Text(Ids::StoreUnavailable), "Talkstaff", orvalis::sink::Severity::Warning);
    ui::TalkstaffWindow window(doc, std::make_unique<CTalkstaffForm>());
    window.show();
    const int rc = app.exec();
    orvalis::sink::SetHandler({});
    return rc;
}
