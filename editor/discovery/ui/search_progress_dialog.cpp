/*
 * Builds the search's progress window and routes every way of stopping through the one stopPressed
 * signal. Stop disables itself before it emits. reject, reached by Escape or the close box, only
 * clicks Stop while Stop is still enabled and never closes the window itself, so the window stays
 * open until its owner removes it.
 */
#include "editor/discovery/ui/search_progress_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "editor/discovery/discovery_texts.h"

namespace orvalis::editor::discovery::ui {

namespace {

// A string_view need not end in a null, so its length is passed explicitly.
QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

}  // namespace

CSearchProgressDialog::CSearchProgressDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("dialog202");
    setWindowTitle(Q(text::kProgressCaption));
    m_status = new QLabel(Q(text::kStarting));
    m_status->setObjectName("201");
    m_address = new QLabel("0.0.0.0");
    m_address->setObjectName("202");
    m_stop = new QPushButton(Q(text::kStop));
    m_stop->setObjectName("1");
    m_stop->setDefault(true);
    connect(m_stop, &QPushButton::clicked, this, [this] {
        // Disabling first means stopPressed goes out once, however often Stop or Escape is
        // pressed.
        m_stop->setEnabled(false);
        emit stopPressed();
    });
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(Q(text::kScanningLabel)), 0, 0);
    grid->addWidget(m_status, 0, 1);
    grid->addWidget(new QLabel(Q(text::kAddressLabel)), 1, 0);
    grid->addWidget(m_address, 1, 1);
    grid->addWidget(m_stop, 2, 0, 1, 2, Qt::AlignHCenter);
    grid->setColumnStretch(1, 1);
    setMinimumWidth(320);
}

void CSearchProgressDialog::Show(const QString& status, const QString& address) {
    // An empty argument keeps the label's current text, so a caller can update the status alone or
    // the address alone.
    if (!status.isEmpty())
        m_status->setText(status);
    if (!address.isEmpty())
        m_address->setText(address);
}

void CSearchProgressDialog::reject() {
    if (m_stop->isEnabled())
        m_stop->click();
}

}  // namespace orvalis::editor::discovery::ui
