/*
 * Shows a warning box only when the store's TakeWriteFailure reports a failed write, naming the
 * store's Location in the message.
 */
#include "settings/settingswarning.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>

#include "settings/settingsstore.h"

namespace qar {

namespace {

// Has to equal the context given to QT_TRANSLATE_NOOP below, or translate finds no entry.
constexpr const char* kContext = "qar::SettingsWarning";
constexpr const char* kUnsavedText = QT_TRANSLATE_NOOP(
    "qar::SettingsWarning", "設定を保存できません。次回の起動では今の設定は使われません:\n%1");

}  // namespace

void WarnIfSettingsUnsaved(QWidget* parent, SettingsStore& store) {
    if (!store.TakeWriteFailure())
        return;
    // Location holds file-system bytes; decodeName turns them into a QString.
    const QString where = QFile::decodeName(QByteArray::fromStdString(store.Location()));
    QMessageBox::warning(parent, QStringLiteral("qar"),
                         QCoreApplication::translate(kContext, kUnsavedText).arg(where));
}

}  // namespace qar
