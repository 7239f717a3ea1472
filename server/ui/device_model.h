#pragma once
// The devices beside the log as a Qt table: name, address, state, since when, items. It follows
// the device states by polling them, so the callback's threads never touch a widget.

#include <QAbstractTableModel>
#include <cstdint>
#include <vector>

#include "server/device_states.h"

namespace orvalis::server::ui {

class DeviceModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column { COL_DEVICE, COL_ADDRESS, COL_STATE, COL_SINCE, COL_ITEMS, COL_COUNT };

    explicit DeviceModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // Takes the states again when they changed; null shows no devices.
    void Refresh(const CDeviceStates* states);
    const std::vector<DeviceStatus>& Devices() const { return m_devices; }

  private:
    std::vector<DeviceStatus> m_devices;
    const CDeviceStates* m_states = nullptr;
    std::uint64_t m_version = 0;
};

}  // namespace orvalis::server::ui
