/*
 * Runs the "Search Network" dialog: an address range, community and time-out, a list of found
 * hosts and a list of devices already known, with the search done on the server through
 * CServerSearch while the event loop keeps running. Begin checks the fields, shows the reminder
 * and starts the search. The search's end callback and a 200 ms timer both lead to SearchStep,
 * which refreshes the progress window or hands over to SearchEnded to fill the rows. A double
 * click turns the selected row into a device through the context. g_open keeps a single dialog,
 * which RunSearchNetwork raises instead of opening another.
 */
#include "editor/discovery/ui/search_network_dialog.h"

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "editor/discovery/discovery_texts.h"
#include "editor/discovery/ui/reminder_dialog.h"
#include "editor/discovery/ui/search_progress_dialog.h"

namespace orvalis::editor::discovery::ui {

namespace {

// Only sets how often the status and address texts refresh; the end of a search also arrives at
// once through the queued callback in Begin.
constexpr int kPollMs = 200;
// Set as the last step of the constructor and cleared by the destructor only while it still points
// at that dialog; Open returns it.
CNetWorkSearchDlg* g_open = nullptr;

QString Q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<int>(s.size()));
}

std::string S(const QString& s) {
    return s.toStdString();
}

// Read-only table with whole-row single selection, one column per heading and no row numbers; it
// has no parent until a layout takes it.
QTableWidget* MakeList(const char* name, const QStringList& headings) {
    auto* list = new QTableWidget(0, static_cast<int>(headings.size()));
    list->setObjectName(name);
    list->setHorizontalHeaderLabels(headings);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->verticalHeader()->hide();
    // Equal shares of the list's width: a quarter each for the found devices, a half for the others.
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return list;
}

// The row must already exist through setRowCount; columns past the end of texts keep whatever
// items they held.
void SetRow(QTableWidget* list, int row, const std::vector<std::string>& texts) {
    for (int column = 0; column < static_cast<int>(texts.size()); ++column)
        list->setItem(row, column, new QTableWidgetItem(Q(texts[column])));
}

}  // namespace

// ---- CIpAddressEdit ------------------------------------------------------------------------------

CIpAddressEdit::CIpAddressEdit(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (int i = 0; i < 4; ++i) {
        if (i > 0)
            row->addWidget(new QLabel("."));
        auto* field = new QLineEdit;
        // The validator limits typing to 0..255; Address still clamps with std::min for text that
        // reaches a field another way.
        field->setValidator(new QIntValidator(0, 255, field));
        field->setMaxLength(3);
        field->setAlignment(Qt::AlignCenter);
        field->setFixedWidth(field->fontMetrics().horizontalAdvance("0000") + 12);
        // textEdited comes only from user edits, not from setText, so SetAddress moves no focus
        // and emits no fieldChanged.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            // As the address control does: three digits move on to the next field.
            if (text.size() == 3 && i < 3) {
                m_fields[i + 1]->setFocus();
                m_fields[i + 1]->selectAll();
            }
            emit fieldChanged();
        });
        m_fields[i] = field;
        row->addWidget(field);
    }
    row->addStretch();
}

// A blank field counts as 0, and the result is empty only when all four are blank; for example
// "10", "", "5", "" gives 10.0.5.0. Text that is not a number also reads as 0.
std::optional<Ipv4> CIpAddressEdit::Address() const {
    bool blank = true;
    Ipv4 address{};
    for (int i = 0; i < 4; ++i) {
        const QString text = m_fields[i]->text().trimmed();
        if (text.isEmpty())
            continue;
        blank = false;
        address[i] = static_cast<std::uint8_t>(std::min(text.toInt(), 255));
    }
    if (blank)
        return std::nullopt;
    return address;
}

void CIpAddressEdit::SetAddress(const Ipv4& address) {
    for (int i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number(address[i]));
}

// Empty when all four fields are blank, otherwise the dotted form.
QString CIpAddressEdit::Text() const {
    const auto address = Address();
    return address ? Q(FormatIpv4(*address)) : QString();
}

// ---- CNetWorkSearchDlg ---------------------------------------------------------------------------

CNetWorkSearchDlg::CNetWorkSearchDlg(QWidget* parent, SearchDialogContext context)
    : QDialog(parent), m_context(std::move(context)) {
    setObjectName("dialog155");
    setWindowTitle(Q(text::kSearchCaption));
    // The wait cursor covers building the widgets and loading the templates below; it is restored
    // before the constructor ends.
    QApplication::setOverrideCursor(Qt::WaitCursor);

    auto* group = new QGroupBox(Q(text::kScanGroup));
    auto* grid = new QGridLayout(group);
    m_start = new CIpAddressEdit;
    m_start->setObjectName("field1067");
    m_end = new CIpAddressEdit;
    m_end->setObjectName("field1068");
    m_community = new QLineEdit;
    m_community->setObjectName("field1080");
    m_timeOut = new QLineEdit;
    m_timeOut->setObjectName("field1074");
    // Each grid row gets a label, a field and a greyed hint; Begin sits in row 4, under the
    // fields.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {text::kStartLabel, text::kStartHint},
        {text::kEndLabel, text::kEndHint},
        {text::kCommunityLabel, text::kCommunityHint},
        {text::kTimeOutLabel, text::kTimeOutHint}};
    QWidget* fields[] = {m_start, m_end, m_community, m_timeOut};
    for (int r = 0; r < 4; ++r) {
        grid->addWidget(new QLabel(Q(rows[r].first)), r, 0);
        grid->addWidget(fields[r], r, 1);
        auto* hint = new QLabel(Q(rows[r].second));
        hint->setEnabled(false);
        grid->addWidget(hint, r, 2);
    }
    m_begin = new QPushButton(Q(text::kBegin));
    m_begin->setObjectName("1069");
    grid->addWidget(m_begin, 4, 1, Qt::AlignLeft);

    m_discovered = MakeList(
        "1071", {Q(text::kIpAddress), Q(text::kDeviceType), Q(text::kDescription), Q(text::kSnmpVersion)});
    m_current = MakeList("1072", {Q(text::kIpAddress), Q(text::kDeviceName)});
    auto* close = new QPushButton(Q(text::kClose));
    close->setObjectName("2");
    auto* hiddenOk = new QPushButton("OK");
    hiddenOk->setObjectName("1");
    hiddenOk->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(new QLabel(Q(text::kDiscoveredLabel)));
    // Stretch factors 3 and 2 give the found list three fifths of the spare height and the current
    // list two fifths.
    layout->addWidget(m_discovered, 3);
    layout->addWidget(new QLabel(Q(text::kCurrentLabel)));
    layout->addWidget(m_current, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(hiddenOk);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(630, 674);  // 315 x 337 dialog units

    connect(m_begin, &QPushButton::clicked, this, &CNetWorkSearchDlg::Begin);
    connect(close, &QPushButton::clicked, this, &CNetWorkSearchDlg::reject);
    connect(m_start, &CIpAddressEdit::fieldChanged, this, &CNetWorkSearchDlg::StartChanged);
    // The signal's row and column are ignored; CreateFromRow acts on the selected row.
    connect(m_discovered, &QTableWidget::cellDoubleClicked, this, [this] { CreateFromRow(); });

    FillCurrent();
    // Templates are loaded once per opening, and every search and device request of this dialog
    // matches against them.
    m_templates.Load(m_context.templateFolder);
    m_timeOut->setText("1000");
    m_community->setText("public");
    // The fields start with the range remembered from an earlier search.
    ShowRemembered();
    m_begin->setDefault(true);
    m_begin->setAutoDefault(true);
    QApplication::restoreOverrideCursor();
    // Set last, so Open never hands out a dialog that is still being built.
    g_open = this;
}

CNetWorkSearchDlg::~CNetWorkSearchDlg() {
    if (g_open == this)
        g_open = nullptr;
    m_search.reset();  // stops and waits for a search still running
    m_ended.clear();
}

CNetWorkSearchDlg* CNetWorkSearchDlg::Open() {
    return g_open;
}

// Called again by RunSearchNetwork on an open dialog that is not searching, which overwrites what
// the user typed.
void CNetWorkSearchDlg::ShowRemembered() {
    const RememberedRange range = Remembered();
    m_start->SetAddress(range.start);
    m_end->SetAddress(range.end);
}

void CNetWorkSearchDlg::reject() {
    // While the server searches, closing means stopping first; the progress window says when.
    if (m_search) {
        if (m_progress)
            m_progress->reject();
        // The dialog stays open. SearchEnded re-enables Begin and clears m_search, so a later
        // close goes through.
        return;
    }
    QDialog::reject();
}

// The context's tell takes the place of the warning box when it is set.
void CNetWorkSearchDlg::Tell(const std::string& message) {
    if (m_context.tell)
        m_context.tell(message);
    else
        QMessageBox::warning(this, windowTitle(), Q(message));
}

// Only the start control triggers this. When the start has at least one digit, the end is always
// rewritten with RaiseEndToStart's result, and a blank end is passed as 0.0.0.0.
void CNetWorkSearchDlg::StartChanged() {
    const auto start = m_start->Address();
    const auto end = m_end->Address();
    if (!start)
        return;
    m_end->SetAddress(RaiseEndToStart(*start, end.value_or(Ipv4{})));
}

void CNetWorkSearchDlg::Begin() {
    // A click while a search runs does nothing.
    if (m_search)
        return;
    const SearchFields fields{m_start->Address(), m_end->Address(), S(m_timeOut->text()),
                              S(m_community->text())};
    const FieldCheck check = CheckSearchFields(fields);
    // The range is remembered whenever the check says so, even when the outcome below refuses the
    // search.
    if (check.remember)
        Remember({*fields.start, *fields.end});
    if (check.outcome != FieldCheck::Outcome::Ok) {
        Tell(check.message);
        return;
    }
    // Either way RemindOnce decides whether the reminder is shown and stores the "don't remind"
    // choice.
    if (m_context.remind)
        RemindOnce(m_context.remind);
    else
        RemindOnce([this] { return RunReminder(this); });

    // Old rows are cleared and the empty table is drawn before the server check, so a missing
    // server leaves no rows from an earlier search.
    m_context.list.ClearRows();
    FillDiscovered();
    if (!m_context.server) {
        Tell(std::string(text::kNoServer));
        return;
    }
    m_search = std::make_unique<CServerSearch>(ComPtr<IServerInterface>(m_context.server),
                                               m_context.connectProgress);
    // Kept for SearchEnded, which hands it to the list before the found devices are added.
    m_searchCommunity = check.request.community;
    // The end is handed to this thread at once; the timer only brings the progress texts. (The
    // search's thread ends before this dialog does: the destructor waits for it.)
    m_search->Start(check.request, [this] {
        // Queued, so SearchStep runs on the dialog's thread even though the callback is called
        // from the search's thread.
        QMetaObject::invokeMethod(
            this, [this] { SearchStep(); }, Qt::QueuedConnection);
    });
    m_begin->setEnabled(false);

    // Deleted when closed. Stop only asks the search to stop; this window closes in SearchEnded
    // once the search is finished.
    m_progress = new CSearchProgressDialog(this);
    m_progress->setAttribute(Qt::WA_DeleteOnClose);
    m_progress->StopButton()->setEnabled(true);
    connect(m_progress, &CSearchProgressDialog::stopPressed, this, [this] {
        if (m_search)
            m_search->RequestStop();
    });
    m_progress->setWindowModality(Qt::WindowModal);
    m_progress->show();
    m_poll = new QTimer(this);
    connect(m_poll, &QTimer::timeout, this, &CNetWorkSearchDlg::SearchStep);
    m_poll->start(kPollMs);
}

void CNetWorkSearchDlg::SearchStep() {
    // The queued end callback and a timer tick can both arrive after the end; m_poll is null by
    // then, so SearchEnded runs once per search.
    if (!m_search || !m_poll)
        return;
    if (m_search->Finished()) {
        SearchEnded();
        return;
    }
    if (m_progress)
        if (auto view = m_search->Progress())
            m_progress->Show(Q(view->status), Q(view->address));
}

void CNetWorkSearchDlg::SearchEnded() {
    m_poll->stop();
    m_poll->deleteLater();
    m_poll = nullptr;
    // Waited for before Found, Result and Stopped are read below.
    m_search->WaitSearch();
    if (m_progress) {
        m_progress->StopButton()->setEnabled(false);  // closing is no Stop
        m_progress->close();
        m_progress = nullptr;
    }
    // Searches stay owned in m_ended until their progress thread is done; each end drops the ones
    // that are done and keeps the newest.
    std::erase_if(m_ended, [](const auto& ended) { return ended->ProgressThreadDone(); });
    m_ended.push_back(std::move(m_search));
    const CServerSearch* search = m_ended.back().get();
    m_begin->setEnabled(true);
    // The rows that came before a failure stay.
    m_context.list.SetSearchCommunity(m_searchCommunity);
    // Add decides, for each found device in turn, how it is matched to a template and whether it
    // gets a row.
    for (const FoundDevice& found : search->Found())
        m_context.list.Add(found, m_templates);
    FillDiscovered();
    if (!m_context.list.Rows().empty())
        m_discovered->selectRow(0);
    // Failure is checked first, so a search that failed after Stop was pressed reports only the
    // error.
    if (FAILED(search->Result()))
        Tell(std::string(text::kUnexpectedError));
    else if (search->Stopped())
        Tell(std::string(text::kCancelled));
}

void CNetWorkSearchDlg::CreateFromRow() {
    const auto selected = m_discovered->selectionModel()->selectedRows();
    if (selected.isEmpty() || !m_context.createDevice)
        return;
    // The index is checked against the list's rows, because the table and the list are kept in
    // step only by the Fill calls.
    const auto row = static_cast<std::size_t>(selected.front().row());
    if (row >= m_context.list.Rows().size())
        return;
    const auto created = m_context.createDevice(m_context.list.RequestFor(row, m_templates));
    // An empty result, as from a cancelled device dialog, leaves both lists as they were.
    if (!created)
        return;
    // The list records the device with the address and name the creator returned. Both tables are
    // then redrawn and the first remaining row is selected again.
    m_context.list.DeviceCreated(row, created->first, created->second);
    FillDiscovered();
    FillCurrent();
    if (!m_context.list.Rows().empty())
        m_discovered->selectRow(0);
}

void CNetWorkSearchDlg::FillDiscovered() {
    const auto& rows = m_context.list.Rows();
    m_discovered->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const DiscoveredRow& row = rows[r];
        SetRow(m_discovered, r, {row.ipAddress, row.deviceType, row.description, row.versionText});
        // Column 0 also carries the row's devType under Qt::UserRole.
        m_discovered->item(r, 0)->setData(Qt::UserRole, static_cast<int>(row.devType));
    }
}

void CNetWorkSearchDlg::FillCurrent() {
    const auto& created = m_context.list.Created();
    const auto& current = m_context.list.Current();
    m_current->setRowCount(static_cast<int>(created.size() + current.size()));
    int r = 0;
    // Devices made in this dialog come first, so the newest device heads the current list.
    for (const auto& [address, name] : created)
        SetRow(m_current, r++, {address, name});
    for (const auto& [address, name] : current)
        SetRow(m_current, r++, {address, name});
}

void RunSearchNetwork(QWidget* parent, SearchDialogContext context) {
    // When a dialog is already open, the given context is dropped: that dialog is raised, and its
    // range is refreshed only when no search is running, so the fields of a running search stay.
    if (CNetWorkSearchDlg* open = CNetWorkSearchDlg::Open()) {
        if (!open->Searching())
            open->ShowRemembered();
        open->raise();
        open->activateWindow();
        return;
    }
    CNetWorkSearchDlg dialog(parent, std::move(context));
    dialog.exec();
}

}  // namespace orvalis::editor::discovery::ui
