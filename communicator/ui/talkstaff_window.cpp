/*
 * Shows a main window with a tree of the document's devices and tags on the left and the
 * CTalkstaffForm's fields on the right, and keeps the form and the widgets in step. Read copies
 * widget contents into the form's FormFields, and Show writes the fields and button states back
 * into the widgets. Each user action runs in the order Read, a form call, then Show: a button
 * press calls Get, GetNext or Set, and a tree click calls SelectTag with the document's selection.
 * The m_showing flag stops the signals that Show itself raises from starting another Read and
 * Show.
 */
#include "communicator/ui/talkstaff_window.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDesktopServices>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "communicator/snmp_types.h"
#include "communicator/talkstaff_resources.h"

namespace orvalis::communicator::ui {

namespace {

// Builds the QString from the view's pointer and length, because a string_view's text need not end
// in a null character.
QString T(Ids id) {
    const std::string_view text = Text(id);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Sets the resource number as the widget's object name and returns the same pointer, so a widget
// can be created, named and assigned in one expression.
template <class W>
W* Named(W* widget, int id) {
    widget->setObjectName(QString::number(id));
    return widget;
}

// A tag node has a parent (its device) and a grandparent (the root).
bool IsTagNode(const QTreeWidgetItem* item) {
    // The root has no parent and a device node has no grandparent, so both are rejected, as is a
    // null item.
    return item && item->parent() && item->parent()->parent();
}

}  // namespace

TalkstaffWindow::TalkstaffWindow(CTalkstaffDoc& doc, std::unique_ptr<CTalkstaffForm> form, QWidget* parent)
    : QMainWindow(parent), m_doc(doc), m_form(std::move(form)) {
    setWindowTitle(T(Ids::WindowTitle));
    auto* splitter = new QSplitter(this);
    m_tree = new QTreeWidget(splitter);
    m_tree->setObjectName("tagTree");
    m_tree->setHeaderHidden(true);
    splitter->addWidget(m_tree);
    splitter->addWidget(BuildForm());
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({220, 520});
    setCentralWidget(splitter);
    // Selecting a node loads its tag into the form, whether the user clicks it or SelectTag makes
    // it current.
    connect(m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { OnTreeSelection(item); });
    BuildTree();
    // Help opens the suite's help file (topic "::/Communicator.htm") with the desktop's opener.
    QMenu* help = menuBar()->addMenu("&Help");
    // The path is checked again each time the action is triggered; the action is also disabled at
    // the start when the document has no help file.
    QAction* topics = help->addAction("&Help Topics", this, [this] {
        const std::string file = m_doc.HelpFile();
        if (!file.empty())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file)));
    });
    topics->setShortcut(QKeySequence::HelpContents);
    topics->setEnabled(!m_doc.HelpFile().empty());
    // The view creates the server object once, when it is built; a request tries again if that failed.
    m_form->ConnectServer();
    // Buttons are worked out after the connection attempt and before Show, which copies the fields
    // and button states into the widgets.
    m_form->UpdateButtons();
    Show();
    resize(760, 480);
}

QWidget* TalkstaffWindow::BuildForm() {
    auto* page = Named(new QWidget, IDD_TALKSTAFF_FORM);
    auto* layout = new QVBoxLayout(page);

    auto* required = new QGroupBox(T(Ids::GroupRequired), page);
    auto* requiredForm = new QFormLayout(required);
    m_host = Named(new QLineEdit, IDC_HOST);
    m_host->setMaxLength(kMaxHostLength);
    m_community = Named(new QComboBox, IDC_COMMUNITY);
    m_community->setEditable(true);
    m_community->addItems({"public", "private"});
    m_community->lineEdit()->setMaxLength(kMaxCommunityLength);
    m_dataType = Named(new QComboBox, IDC_DATA_TYPE);
    m_dataType->setEditable(true);
    for (std::string_view name : DataTypeNames())
        m_dataType->addItem(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    // Index -1 leaves the editable data-type box empty instead of showing the first name from
    // DataTypeNames.
    m_dataType->setCurrentIndex(-1);
    m_version = Named(new QComboBox, IDC_VERSION);
    m_version->addItems({T(Ids::VersionV1), T(Ids::VersionV2C), T(Ids::VersionV2)});
    m_objectId = Named(new QLineEdit, IDC_OBJECT_ID);
    m_objectId->setMaxLength(kMaxObjectIdLength);
    m_objectId->setPlaceholderText(".1.3.6.1.2.1.1.1.0");
    m_offset = Named(new QLineEdit, IDC_OFFSET);
    m_offset->setMaxLength(11);
    requiredForm->addRow(T(Ids::LabelHost), m_host);
    requiredForm->addRow(T(Ids::LabelCommunity), m_community);
    requiredForm->addRow(T(Ids::LabelDataType), m_dataType);
    requiredForm->addRow(T(Ids::LabelVersion), m_version);
    requiredForm->addRow(T(Ids::LabelObjectId), m_objectId);
    requiredForm->addRow(T(Ids::LabelOffset), m_offset);
    layout->addWidget(required);

    auto* info = new QGroupBox(T(Ids::GroupOrvalis), page);
    auto* infoForm = new QFormLayout(info);
    m_name = Named(new QLineEdit, IDC_NAME);
    m_name->setReadOnly(true);
    auto* accessRow = new QHBoxLayout;
    m_access = new QButtonGroup(this);
    const std::pair<int, Ids> radios[] = {{IDC_ACCESS_READWRITE, Ids::AccessReadWrite},
                                          {IDC_ACCESS_READONLY, Ids::AccessReadOnly},
                                          {IDC_ACCESS_WRITEONLY, Ids::AccessWriteOnly}};
    // Button ids rise from kAccessReadWrite in the order of radios, so write-only is
    // kAccessReadWrite + 2; checkedId gives one of these, or -1 when none is checked.
    int value = kAccessReadWrite;
    for (const auto& [id, text] : radios) {
        auto* radio = Named(new QRadioButton(T(text)), id);
        m_access->addButton(radio, value++);
        accessRow->addWidget(radio);
    }
    accessRow->addStretch();
    m_description = Named(new QLineEdit, IDC_DESCRIPTION);
    infoForm->addRow(T(Ids::LabelName), m_name);
    infoForm->addRow(QString(), accessRow);
    infoForm->addRow(T(Ids::LabelDescription), m_description);
    layout->addWidget(info);

    auto* valueRow = new QHBoxLayout;
    m_value = Named(new QLineEdit, IDC_VALUE);
    m_lastObjectId = Named(new QLabel, IDC_LAST_OBJECT_ID);
    m_lastObjectId->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lastObjectId->setMinimumWidth(180);
    valueRow->addWidget(new QLabel(T(Ids::LabelValue)));
    valueRow->addWidget(m_value, 1);
    valueRow->addWidget(m_lastObjectId);
    layout->addLayout(valueRow);

    auto* buttons = new QHBoxLayout;
    m_get = Named(new QPushButton(T(Ids::ButtonGet)), IDC_GET);
    m_getNext = Named(new QPushButton(T(Ids::ButtonGetNext)), IDC_GET_NEXT);
    m_set = Named(new QPushButton(T(Ids::ButtonSet)), IDC_SET);
    m_returnedType = Named(new QLabel, IDC_RETURNED_TYPE);
    m_result = Named(new QLabel, IDC_RESULT);
    m_result->setWordWrap(true);
    buttons->addWidget(m_get);
    buttons->addWidget(m_getNext);
    buttons->addWidget(m_set);
    buttons->addStretch();
    buttons->addWidget(m_returnedType);
    layout->addLayout(buttons);
    layout->addWidget(m_result);

    m_hint = Named(new QLabel, IDC_HINT);
    m_hint->setAlignment(Qt::AlignCenter);
    m_hint->setWordWrap(true);
    layout->addStretch();
    layout->addWidget(m_hint);

    connect(m_get, &QPushButton::clicked, this, [this] { Run(&CTalkstaffForm::Get); });
    connect(m_getNext, &QPushButton::clicked, this, [this] { Run(&CTalkstaffForm::GetNext); });
    connect(m_set, &QPushButton::clicked, this, [this] { Run(&CTalkstaffForm::Set); });
    // The buttons follow the required fields as they are typed.
    auto edited = [this] {
        // Show itself sets the host, community and object ID; without this guard the signals that
        // raises, such as currentTextChanged, would run Read and Show again.
        if (m_showing)
            return;
        Read();
        m_form->UpdateButtons();
        Show();
    };
    // textEdited fires only on the user's typing, and editingFinished on Return or leaving the
    // field; data type, version, offset, description and value reach the form only at the next
    // Read.
    connect(m_host, &QLineEdit::editingFinished, this, edited);
    connect(m_objectId, &QLineEdit::editingFinished, this, edited);
    connect(m_host, &QLineEdit::textEdited, this, edited);
    connect(m_objectId, &QLineEdit::textEdited, this, edited);
    connect(m_community, &QComboBox::currentTextChanged, this, edited);
    connect(m_access, &QButtonGroup::idClicked, this, edited);
    return page;
}

void TalkstaffWindow::BuildTree() {
    // Cleared first so a second call rebuilds the tree instead of adding another root.
    m_tree->clear();
    auto* root = new QTreeWidgetItem(m_tree, {T(Ids::TreeRoot)});
    for (const DeviceNode& device : m_doc.Devices()) {
        auto* node = new QTreeWidgetItem(root, {Q(device.name)});
        for (const std::string& tag : device.tags)
            new QTreeWidgetItem(node, {Q(tag)});
    }
    root->setExpanded(true);
}

bool TalkstaffWindow::SelectTag(const QString& device, const QString& tag) {
    // Only the first top-level item is searched; in an empty tree root is null and the loop does
    // not run.
    QTreeWidgetItem* root = m_tree->topLevelItem(0);
    for (int d = 0; root && d < root->childCount(); ++d) {
        QTreeWidgetItem* node = root->child(d);
        // Devices that share a name are all searched, because a miss in one moves on to the next.
        if (node->text(0) != device)
            continue;
        for (int t = 0; t < node->childCount(); ++t) {
            if (node->child(t)->text(0) == tag) {
                // When the item was not already current, this fires currentItemChanged, so
                // OnTreeSelection loads the tag before true is returned.
                m_tree->setCurrentItem(node->child(t));
                return true;
            }
        }
    }
    return false;
}

void TalkstaffWindow::OnTreeSelection(QTreeWidgetItem* item) {
    if (!IsTagNode(item))
        return;
    // The device name comes from the parent node and the tag from the node itself; an empty result
    // from the document leaves the form unchanged.
    const auto selection =
        m_doc.Selection(item->parent()->text(0).toStdString(), item->text(0).toStdString());
    if (!selection)
        return;
    // Read comes first so the form holds what is typed when it takes the new tag, and Show then
    // puts the new fields into the widgets.
    Read();
    m_form->SelectTag(*selection);
    Show();
}

// For example, the Get button calls Run(&CTalkstaffForm::Get): widgets go into the fields, the
// request runs under a wait cursor, and Show then displays the result, the returned type and the
// last object ID.
void TalkstaffWindow::Run(void (CTalkstaffForm::*request)()) {
    Read();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    (m_form.get()->*request)();
    QApplication::restoreOverrideCursor();
    Show();
}

// Copies every editable widget into the form; name, last object ID, returned type, result and hint
// are only displayed and are never read back.
void TalkstaffWindow::Read() {
    FormFields& f = m_form->Fields();
    f.host = m_host->text().toStdString();
    f.community = m_community->currentText().toStdString();
    f.dataType = m_dataType->currentText().toStdString();
    f.versionIndex = m_version->currentIndex();
    f.objectId = m_objectId->text().toStdString();
    f.offset = m_offset->text().toStdString();
    f.access = m_access->checkedId();
    f.description = m_description->text().toStdString();
    f.value = m_value->text().toStdString();
}

void TalkstaffWindow::Show() {
    // m_showing stays true to the end, so the edit handler ignores every signal these setters
    // raise.
    m_showing = true;
    const FormFields& f = m_form->Fields();
    m_host->setText(Q(f.host));
    m_community->setCurrentText(Q(f.community));
    m_dataType->setCurrentText(Q(f.dataType));
    m_version->setCurrentIndex(f.versionIndex);
    // An equal text is left alone, so a Show started by typing in this field does not rewrite the
    // field under the user.
    if (m_objectId->text() != Q(f.objectId))
        m_objectId->setText(Q(f.objectId));
    m_offset->setText(Q(f.offset));
    m_name->setText(Q(f.name));
    // An access value with no button, such as -1, clears the checked radio. An exclusive group
    // will not let its checked button be unchecked, so exclusivity is turned off for that one
    // call.
    if (QAbstractButton* radio = m_access->button(f.access)) {
        radio->setChecked(true);
    } else if (QAbstractButton* checked = m_access->checkedButton()) {
        m_access->setExclusive(false);
        checked->setChecked(false);
        m_access->setExclusive(true);
    }
    m_description->setText(Q(f.description));
    m_value->setText(Q(f.value));
    m_lastObjectId->setText(Q(f.lastObjectId));
    m_returnedType->setText(Q(f.returnedType));
    m_result->setText(Q(f.result));
    m_hint->setText(Q(f.hint));
    // Button states are taken as the form holds them; the constructor and the edit handler call
    // UpdateButtons before Show.
    const ButtonStates& b = m_form->Buttons();
    m_get->setEnabled(b.get);
    m_getNext->setEnabled(b.getNext);
    m_set->setEnabled(b.set);
    m_showing = false;
}

}  // namespace orvalis::communicator::ui
