/*
 * Runs a two-page export wizard over tag data. The first page picks the target: a printer, a text
 * file or a Cimplicity file. Its validatePage asks for a save path when needed and stores the
 * target, path and whether the file already existed in the wizard. The second page builds an
 * ExportTree from the devices callback and mirrors it as a tree of check boxes. On finish, it
 * sends the checked records to PrintListing or WriteExportFile. The wizard owns the QPrinter that
 * both pages share. Finish reads what the first page stored, so page 1 must be validated first.
 * WizardHooks, where set, take the place of dialogs, the default printer, the clock and message
 * boxes.
 */
#include "editor/export/ui/print_export_wizard.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "editor/export/export_file.h"
#include "editor/export/listing.h"
#include "editor/export/ui/listing_printer.h"
#include "editor/store_access.h"

namespace orvalis::editor::exporting::ui {
namespace {

// Each tree item stores its node's index in m_model under this role, and ItemChanged and
// ShowChecks read it back.
constexpr int kNodeRole = Qt::UserRole + 1;

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Formatted(std::string_view format, const QString& value) {
    return Q(format).replace("%s", value);
}

// The wizard's header picture (130, a light band the titles stand on, and a small logo) and its
// watermark (133), drawn rather than shipped.
QPixmap WizardPicture(int width, int height, int kind) {
    // The kind numbers follow the enum order: 0 banner, 1 logo, 2 watermark, as the constructor
    // passes them.
    enum { kBanner, kLogo, kWatermark };
    QPixmap picture(width, height);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool tall = kind == kWatermark;
    // The watermark is shaded top to bottom; the banner and logo are shaded left to right.
    QLinearGradient shade(0, 0, tall ? 0 : width, tall ? height : 0);
    if (kind == kBanner) {
        shade.setColorAt(0, Qt::white);
        shade.setColorAt(1, QColor(0xd6, 0xe6, 0xf5));
    } else {
        shade.setColorAt(0, QColor(0x1f, 0x4e, 0x79));
        shade.setColorAt(1, QColor(0x6f, 0xa8, 0xdc));
    }
    painter.fillRect(picture.rect(), shade);
    if (kind == kLogo) {
        // A sheet with lines: the listing.
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawRect(QRectF(width * 0.25, height * 0.15, width * 0.5, height * 0.7));
        painter.setPen(QPen(QColor(0x1f, 0x4e, 0x79), 2));
        // The lines fall at 0.29, 0.43, 0.57 and 0.71 of the height, inside the sheet's 0.15 to
        // 0.85 span.
        for (int i = 1; i <= 4; ++i)
            painter.drawLine(QPointF(width * 0.32, height * (0.15 + 0.14 * i)),
                             QPointF(width * 0.68, height * (0.15 + 0.14 * i)));
    } else if (kind == kWatermark) {
        painter.setPen(Qt::white);
        QFont font = painter.font();
        font.setBold(true);
        font.setPointSize(13);
        painter.setFont(font);
        // The title is inset 4 pixels at the sides and 12 from the top.
        painter.drawText(picture.rect().adjusted(4, 12, -4, -4), Qt::AlignHCenter | Qt::AlignTop,
                         Q(kTreeRoot));
    }
    return picture;
}

QIcon TreeImage(int image) {
    QStyle* style = QApplication::style();
    // Any image other than root or device gets the file icon.
    switch (image) {
        case EXPORT_IMAGE_ROOT:
            return style->standardIcon(QStyle::SP_ComputerIcon);
        case EXPORT_IMAGE_DEVICE:
            return style->standardIcon(QStyle::SP_DriveNetIcon);
        default:
            return style->standardIcon(QStyle::SP_FileIcon);
    }
}

QString DefaultPrinterName() {
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    // An empty name means no printer; initializePage then leaves the wizard without one.
    return printer.isNull() ? QString() : printer.printerName();
}

std::tm LocalNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

// ---- The wizard ---------------------------------------------------------------------------------

CPrintExportWizard::CPrintExportWizard(std::function<std::vector<ExportDevice>()> devices, WizardHooks hooks,
                                       QWidget* parent)
    : QWizard(parent), m_devices(std::move(devices)), m_hooks(std::move(hooks)) {
    setObjectName("CPrintExportWizard");
    setWindowTitle(Q(kWizardCaption));
    setWizardStyle(QWizard::ModernStyle);
    setPixmap(QWizard::BannerPixmap, WizardPicture(640, 64, 0));
    setPixmap(QWizard::LogoPixmap, WizardPicture(48, 48, 1));
    setPixmap(QWizard::WatermarkPixmap, WizardPicture(120, 380, 2));
    setMinimumSize(620, 460);
    setOption(QWizard::NoBackButtonOnStartPage, false);
    auto* target = new CExportTergetPage(this);
    addPage(target);
    addPage(new CSelectTargPg(this));
    // Qt prepares a page only on the way forward; page 1 is set up again on the way back too.
    connect(this, &QWizard::currentIdChanged, this, [this, target](int id) {
        // m_shownOnce skips the first change, on start, when Qt has already set up page 0 itself.
        if (id == 0 && m_shownOnce)
            target->initializePage();
        m_shownOnce = true;
    });
}

CPrintExportWizard::~CPrintExportWizard() = default;

void CPrintExportWizard::SetPrinter(std::unique_ptr<QPrinter> printer) {
    m_printer = std::move(printer);
}

QMessageBox::StandardButton CPrintExportWizard::Ask(QMessageBox::Icon icon, const QString& text,
                                                    QMessageBox::StandardButtons buttons) {
    // When the ask hook is set, it answers in place of a modal box.
    if (m_hooks.ask)
        return m_hooks.ask(icon, text, buttons);
    QMessageBox box(icon, Q(kWizardCaption), text, buttons, this);
    // exec returns the value of the button clicked.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// ---- Page 1: the target -------------------------------------------------------------------------

CExportTergetPage::CExportTergetPage(CPrintExportWizard* wizard) : QWizardPage(wizard), m_wizard(wizard) {
    setTitle(Q(kTargetTitle));
    setSubTitle(Q(kTargetSubtitle));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Q(kSelectTargetText)));
    auto* group = new QGroupBox(Q(kTargetGroup));
    auto* inner = new QVBoxLayout(group);

    auto* printerRow = new QHBoxLayout;
    auto* printer = new QRadioButton(Q(kPrinterChoice));
    // Each control's object name is its ID number as text.
    printer->setObjectName(QString::number(IDC_RADIO_PRINTER));
    m_printerName = new QLabel;
    m_printerName->setObjectName(QString::number(IDC_PRINTER_NAME));
    m_printerName->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* select = new QPushButton(Q(kSelectPrinter));
    select->setObjectName(QString::number(IDC_SELECT_PRINTER));
    printerRow->addWidget(printer);
    printerRow->addWidget(m_printerName, 1);
    printerRow->addWidget(select);
    inner->addLayout(printerRow);

    auto* text = new QRadioButton(Q(kTextFileChoice));
    text->setObjectName(QString::number(IDC_RADIO_TEXT_FILE));
    inner->addWidget(text);
    auto* cimplicity = new QRadioButton(Q(kCimplicityChoice));
    cimplicity->setObjectName(QString::number(IDC_RADIO_CIMPLICITY));
    inner->addWidget(cimplicity);
    auto* command = new QLabel(Q(kCimplicityImport));
    command->setContentsMargins(24, 0, 0, 0);
    command->setTextInteractionFlags(Qt::TextSelectableByMouse);
    inner->addWidget(command);
    layout->addWidget(group);
    layout->addStretch(1);

    // The order here must match TARGET_PRINTER, TARGET_TEXT_FILE and TARGET_CIMPLICITY, because
    // those constants index m_choices.
    m_choices = {printer, text, cimplicity};
    connect(select, &QPushButton::clicked, this, &CExportTergetPage::SelectPrinter);
}

void CExportTergetPage::initializePage() {
    // Printer again each time the page is shown, also on the way back from page 2.
    m_choices[TARGET_PRINTER]->setChecked(true);
    // A printer is made only when there is none, so one picked in the dialog survives going back.
    // With no default name, none is set, and Finish later warns with kNoPrinter.
    if (!m_wizard->Printer()) {
        const QString name =
            m_wizard->m_hooks.defaultPrinter ? m_wizard->m_hooks.defaultPrinter() : DefaultPrinterName();
        if (!name.isEmpty()) {
            auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
            printer->setPrinterName(name);
            m_wizard->SetPrinter(std::move(printer));
            m_printerName->setText(name);
        }
    }
}

void CExportTergetPage::SelectPrinter() {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // The dialog starts from the current choice. The new printer replaces the wizard's only on
    // accept, so cancelling keeps the old one.
    if (m_wizard->Printer()) {
        printer->setPrinterName(m_wizard->Printer()->printerName());
        printer->setOutputFileName(m_wizard->Printer()->outputFileName());
    } else if (printer->outputFormat() == QPrinter::PdfFormat) {
        // No system printer: the dialog opens on "Print to File (PDF)" with a file name to start from.
        printer->setOutputFileName(QDir::homePath() + "/Orvalis tags.pdf");
    }
    bool chosen = false;
    if (m_wizard->m_hooks.choosePrinter) {
        chosen = m_wizard->m_hooks.choosePrinter(*printer);
    } else {
        QPrintDialog dialog(printer.get(), this);
        // PrintToFile lets the user pick PDF output in the dialog.
        dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
        chosen = dialog.exec() == QDialog::Accepted;
    }
    if (!chosen)
        return;
    m_wizard->SetPrinter(std::move(printer));
    m_printerName->setText(PrinterLabel(*m_wizard->Printer()));
}

int CExportTergetPage::SelectedTarget() const {
    for (std::size_t i = 0; i < m_choices.size(); ++i)
        if (m_choices[i]->isChecked())
            return static_cast<int>(i);
    // When no choice is checked, the printer target is assumed.
    return TARGET_PRINTER;
}

bool CExportTergetPage::validatePage() {
    const int target = SelectedTarget();
    QString path;
    bool existed = false;
    // For file targets, the save dialog opens each time the user moves on; an empty path keeps the
    // user on the page.
    if (target == TARGET_TEXT_FILE || target == TARGET_CIMPLICITY) {
        QStringList filters;
        for (const std::string& f : NameFilters(kExportFilter))
            filters << QString::fromStdString(f);
        const QString suffix = Q(kDefaultExtension);
        if (m_wizard->m_hooks.chooseSaveFile) {
            path = m_wizard->m_hooks.chooseSaveFile(filters, suffix);
        } else {
            QFileDialog dialog(this);
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setNameFilters(filters);
            dialog.setDefaultSuffix(suffix);
            if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
                path = dialog.selectedFiles().front();
        }
        if (path.isEmpty())
            return false;
        // The stored flag lets Finish ask about replacing only a file that was not there when it
        // was chosen.
        existed = QFileInfo::exists(path);
    } else {
        // For the printer target, the path holds the printer label, which PrintListing uses as the
        // name shown in messages.
        path = m_printerName->text();
    }
    m_wizard->m_targetPath = path;
    m_wizard->m_target = target;
    m_wizard->m_targetExisted = existed;
    return true;
}

// ---- Page 2: the tags ---------------------------------------------------------------------------

CSelectTargPg::CSelectTargPg(CPrintExportWizard* wizard) : QWizardPage(wizard), m_wizard(wizard) {
    setTitle(Q(kSelectTitle));
    setSubTitle(Q(kSelectSubtitle));
    // Marking the page final gives it the Finish button.
    setFinalPage(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(Q(kSelectTagsText)));
    m_tree = new QTreeWidget;
    m_tree->setObjectName(QString::number(IDC_TAG_TREE));
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    layout->addWidget(m_tree, 1);
    connect(m_tree, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int) { ItemChanged(item); });
}

void CSelectTargPg::initializePage() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // m_filling stops ItemChanged from reacting while items are created and checked.
    m_filling = true;
    m_tree->clear();
    try {
        m_model =
            ExportTree::Build(m_wizard->m_devices ? m_wizard->m_devices() : std::vector<ExportDevice>{});
    } catch (const StoreError& e) {
        m_model = ExportTree::Build({});
        QApplication::restoreOverrideCursor();
        m_wizard->Ask(QMessageBox::Critical, QString::fromUtf8(e.what()));
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    // Items are indexed by node index. Each node's parent must come before it in the model,
    // because the parent's item is looked up when the child is added.
    std::vector<QTreeWidgetItem*> items(static_cast<std::size_t>(m_model.Size()));
    for (int i = 0; i < m_model.Size(); ++i) {
        const ExportNode& node = m_model.Node(i);
        auto* item = new QTreeWidgetItem(QStringList(QString::fromStdString(node.text)));
        item->setIcon(0, TreeImage(node.image));
        item->setData(0, kNodeRole, i);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Unchecked);
        if (node.parent < 0)
            m_tree->addTopLevelItem(item);
        else
            items[static_cast<std::size_t>(node.parent)]->addChild(item);
        items[static_cast<std::size_t>(i)] = item;
    }
    if (!items.empty())
        items.front()->setExpanded(true);
    m_filling = false;
    QApplication::restoreOverrideCursor();
}

// A box the user clicked: the node and everything below it take its new state.
void CSelectTargPg::ItemChanged(QTreeWidgetItem* item) {
    if (m_filling)
        return;
    const int index = item->data(0, kNodeRole).toInt();
    // The model applies the new state. ShowChecks then copies the model's states onto this item
    // and everything below it.
    m_model.SetChecked(index, item->checkState(0) == Qt::Checked);
    // setCheckState inside ShowChecks fires itemChanged again; m_filling makes those calls return
    // at once.
    m_filling = true;
    ShowChecks(item);
    m_filling = false;
}

void CSelectTargPg::ShowChecks(QTreeWidgetItem* item) {
    const int index = item->data(0, kNodeRole).toInt();
    item->setCheckState(0, m_model.Node(index).checked ? Qt::Checked : Qt::Unchecked);
    for (int i = 0; i < item->childCount(); ++i)
        ShowChecks(item->child(i));
}

bool CSelectTargPg::validatePage() {
    // Returning false keeps the wizard open on this page.
    return Finish();
}

bool CSelectTargPg::Finish() {
    std::vector<TagRecord> records;
    try {
        // Reading the records can throw StoreError; the user sees the message and stays on the
        // page.
        records = m_model.Records();
    } catch (const StoreError& e) {
        m_wizard->Ask(QMessageBox::Critical, QString::fromUtf8(e.what()));
        return false;
    }
    const int target = m_wizard->Target();
    const QString path = m_wizard->TargetPath();
    if (target == TARGET_PRINTER) {
        QPrinter* printer = m_wizard->Printer();
        if (!printer) {
            m_wizard->Ask(QMessageBox::Warning, Q(kNoPrinter));
            return false;
        }
        QString error;
        // path is the printer label stored by the first page.
        if (!PrintListing(*printer, path, records, &error)) {
            m_wizard->Ask(QMessageBox::Warning, error);
            return false;
        }
        return true;
    }
    // A file that appeared after it was chosen is not replaced unasked.
    if (!m_wizard->m_targetExisted && QFileInfo::exists(path) &&
        m_wizard->Ask(QMessageBox::Question, Formatted(kReplaceQuestion, path),
                      QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return false;
    // The clock hook, where set, supplies the time FileText writes.
    const std::tm now = m_wizard->m_hooks.now ? m_wizard->m_hooks.now() : LocalNow();
    std::string error;
    // FileText formats the records according to the chosen file target.
    if (!WriteExportFile(path.toStdString(), FileText(target, records, now), &error)) {
        m_wizard->Ask(QMessageBox::Critical, Formatted(kWriteFailed, QString::fromStdString(error)));
        return false;
    }
    return true;
}

void RunPrintExportWizard(QWidget* parent, std::function<std::vector<ExportDevice>()> devices,
                          WizardHooks hooks) {
    // The wizard lives on the stack, so it and its printer are destroyed when the modal exec
    // returns.
    CPrintExportWizard wizard(std::move(devices), std::move(hooks), parent);
    wizard.exec();
}

}  // namespace orvalis::editor::exporting::ui
