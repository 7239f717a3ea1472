/*
 * Converts resource texts and standard strings to QString, reading the resource text's bytes as
 * UTF-8 with their explicit length.
 */
#pragma once
// Resource texts as Qt strings.

#include <QString>

#include "editor/dialogs/resources.h"

namespace orvalis::editor::dialogs {

inline QString Text(int id) {
    const std::string_view text = LoadText(id);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace orvalis::editor::dialogs
