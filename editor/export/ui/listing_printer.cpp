/*
 * Prints tag records on a QPrinter, either a system printer or a PDF file. Draw measures the
 * painter's font and the printer's paper, has Paginate split the records into placed lines and
 * footers, and paints them page by page. PrintListing names the job and then takes one of two
 * paths. For a system printer, it first checks that the printer still exists. For a PDF, it draws
 * into a temporary file beside the target and renames that file over the target only after drawing
 * succeeds. On every failure, a message goes into *error.
 */
#include "editor/export/ui/listing_printer.h"

#include <unistd.h>

#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "editor/export/export_file.h"
#include "editor/export/export_texts.h"
#include "editor/export/pagination.h"

namespace orvalis::editor::exporting::ui {
namespace {

// Every "%s" in the UTF-8 format is replaced by value.
QString Formatted(std::string_view format, const QString& value) {
    QString text = QString::fromUtf8(format.data(), static_cast<qsizetype>(format.size()));
    return text.replace("%s", value);
}

bool IsPdf(const QPrinter& printer) {
    return printer.outputFormat() == QPrinter::PdfFormat;
}

// Draws every page; false when the painter could not start.
bool Draw(QPrinter& printer, const std::vector<TagRecord>& records) {
    QPainter painter;
    // begin starts the job; when it fails nothing has been drawn.
    if (!painter.begin(&printer))
        return false;
    const QFontMetrics metrics = painter.fontMetrics();
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    // All sizes are in device pixels, so the coordinates Paginate returns are the ones the painter
    // draws at.
    const PageMetrics page{LineHeightFor(metrics.height()), static_cast<int>(paper.width()),
                           static_cast<int>(paper.height()),
                           static_cast<int>(printer.pageRect(QPrinter::DevicePixel).width())};
    // Widths come from the same font metrics used for painting, so the breaks Paginate chooses fit
    // what is drawn.
    const TextWidth width = [&metrics](std::string_view text) {
        return metrics.horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    };
    // A line's position is the top of its characters; Qt draws text on its base line.
    const int ascent = metrics.ascent();
    const std::vector<PrintedPage> pages = Paginate(records, page, width);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // begin already opened the first page, so N pages take N-1 newPage calls and no blank page
        // trails.
        if (i > 0)
            printer.newPage();
        for (const PlacedText& line : pages[i].lines)
            painter.drawText(line.x, line.y + ascent, QString::fromStdString(line.text));
        const PlacedText& footer = pages[i].footer;
        painter.drawText(footer.x, footer.y + ascent, QString::fromStdString(footer.text));
    }
    // end completes the job; a job that fails to finish counts as failed.
    return painter.end();
}

}  // namespace

QString PrinterLabel(const QPrinter& printer) {
    if (IsPdf(printer))
        return "Print to PDF: " + printer.outputFileName();
    return printer.printerName();
}

bool PrintListing(QPrinter& printer, const QString& shownName, const std::vector<TagRecord>& records,
                  QString* error) {
    // The job name is set before branching, so printer and PDF jobs both carry it.
    printer.setDocName(QString::fromUtf8(kPrintJobName.data(), static_cast<qsizetype>(kPrintJobName.size())));
    if (!IsPdf(printer)) {
        // Qt quietly takes another printer for one that is gone; the listing goes nowhere else
        // than where the user sent it.
        if (QPrinterInfo::availablePrinterNames().contains(printer.printerName()) && Draw(printer, records))
            return true;
        *error = Formatted(kPrintFailed, shownName);
        return false;
    }
    const QString target = printer.outputFileName();
    // Without a file name there is nowhere to write, so the job fails before anything touches the
    // disk.
    if (target.isEmpty()) {
        *error = Formatted(kPrintFailed, shownName);
        return false;
    }
    std::string tempPath;
    // The temporary file sits in the target's directory, so the later rename stays within one
    // directory.
    const int fd = CreateFileBeside(target.toStdString(), &tempPath);
    if (fd < 0) {
        *error = Formatted(kPrintFailed, shownName) + "\n" + QFileInfo(target).absolutePath() + ": " +
                 QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    ::close(fd);
    const QByteArray temp = QByteArray::fromStdString(tempPath);
    const QString tempName = QString::fromStdString(tempPath);
    printer.setOutputFileName(tempName);
    bool ok = Draw(printer, records);
    // The user's file name is restored whether or not drawing worked, so the label and a retry
    // still point at the real target.
    printer.setOutputFileName(target);
    // The rename runs only after a complete drawing; it replaces an existing target in one step.
    if (ok && std::rename(temp.constData(), target.toLocal8Bit().constData()) != 0) {
        ok = false;
        *error = target + ": " + QString::fromLocal8Bit(std::strerror(errno));
    } else if (!ok) {
        *error = Formatted(kPrintFailed, shownName);
    }
    // The temporary file is removed after either a drawing failure or a rename failure.
    if (!ok)
        ::unlink(temp.constData());
    return ok;
}

}  // namespace orvalis::editor::exporting::ui
