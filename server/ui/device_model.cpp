/*
 * Shows device states as a Qt table with one row per device. Refresh copies a snapshot from a
 * CDeviceStates whenever its version moves. It resets the model when the source or the row count
 * changes, and otherwise signals that only the state and time cells changed. data answers each
 * column and role from that copy.
 */
#include "server/ui/device_model.h"

#include <QColor>
#include <QDateTime>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace orvalis::server::ui {

namespace {

// Up is green and Down red; NeverAnswered, and any value not listed, falls through to grey.
QColor StateColor(DeviceState state) {
    switch (state) {
        case DeviceState::Up:
            return QColor(0x2e, 0x8b, 0x3e);
        case DeviceState::Down:
            return QColor(0xc6, 0x28, 0x28);
        case DeviceState::NeverAnswered:
            break;
    }
    return QColor(0x80, 0x80, 0x80);
}

// A round lamp in the state's colour.
QIcon StateIcon(DeviceState state) {
    // Draws a 32-pixel transparent square holding a 22-pixel disc inset by 5 pixels, outlined in a
    // darker shade of the same colour.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(StateColor(state).darker(130), 2));
    p.setBrush(StateColor(state));
    p.drawEllipse(QRectF(5, 5, 22, 22));
    return QIcon(pixmap);
}

QString SinceText(const DeviceStatus& device) {
    // A device that never answered has no state change to show, so the cell stays empty.
    if (device.state == DeviceState::NeverAnswered)
        return {};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(device.since.time_since_epoch());
    // The log's own time format, so that a state can be found in the log beside it.
    return QDateTime::fromMSecsSinceEpoch(ms.count()).toString("MM/dd/yy HH:mm:ss");
}

}  // namespace

DeviceModel::DeviceModel(QObject* parent) : QAbstractTableModel(parent) {}

int DeviceModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: only the invisible root has rows and columns.
    return parent.isValid() ? 0 : static_cast<int>(m_devices.size());
}

int DeviceModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : COL_COUNT;
}

QVariant DeviceModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(m_devices.size()))
        return {};
    const DeviceStatus& device = m_devices[static_cast<std::size_t>(index.row())];
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case COL_DEVICE:
                return QString::fromStdString(device.info.name);
            case COL_ADDRESS:
                return QString::fromStdString(device.info.address);
            case COL_STATE:
                return QString::fromLatin1(DeviceStateText(device.state));
            case COL_SINCE:
                return SinceText(device);
            case COL_ITEMS:
                return static_cast<qulonglong>(device.info.items);
            default:
                return {};
        }
    }
    if (role == Qt::DecorationRole && index.column() == COL_STATE) {
        static const QIcon icons[] = {StateIcon(DeviceState::NeverAnswered), StateIcon(DeviceState::Up),
                                      StateIcon(DeviceState::Down)};
        // Indexing by the state's integer value requires NeverAnswered, Up and Down to be 0, 1 and
        // 2, the array's order. The three icons are drawn once, on first use.
        return icons[static_cast<int>(device.state)];
    }
    // Only Down gets coloured text, so failures stand out beside the lamp.
    if (role == Qt::ForegroundRole && index.column() == COL_STATE && device.state == DeviceState::Down)
        return StateColor(device.state);
    if (role == Qt::TextAlignmentRole && index.column() == COL_ITEMS)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole) {
        const QString kind = device.info.ping ? "Ping device" : "SNMP device";
        switch (device.state) {
            case DeviceState::Up:
                return kind + " answering.";
            case DeviceState::Down:
                return kind + " not answering; its items read Bad (communication error).";
            case DeviceState::NeverAnswered:
                return kind +
                       " without an answer since the server started. Devices are polled only "
                       "while a client holds one of their items.";
        }
    }
    return {};
}

QVariant DeviceModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char* const kHeaders[COL_COUNT] = {"Device", "Address", "State", "Since", "Items"};
    // Sections outside the five columns get an empty QVariant.
    return section >= 0 && section < COL_COUNT ? QString::fromLatin1(kHeaders[section]) : QVariant();
}

void DeviceModel::Refresh(const CDeviceStates* states) {
    // There is nothing to do when the source is the same and its version is unchanged, or when
    // both are null.
    if (states == m_states && (!states || states->Version() == m_version))
        return;
    std::vector<DeviceStatus> devices;
    if (states) {
        m_version = states->Version();
        devices = states->Snapshot();
    }
    // Equal counts from the same source are taken as the same devices in the same rows.
    if (states != m_states || devices.size() != m_devices.size()) {
        // A new list: rows come or go.
        beginResetModel();
        m_states = states;
        m_devices = std::move(devices);
        endResetModel();
        return;
    }
    // The same devices: only states changed, and the view keeps its selection and scroll.
    m_devices = std::move(devices);
    if (!m_devices.empty())
        emit dataChanged(index(0, COL_STATE), index(rowCount() - 1, COL_SINCE));
}

}  // namespace orvalis::server::ui
