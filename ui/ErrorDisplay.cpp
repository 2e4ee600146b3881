#include "ui/ErrorDisplay.h"

#include "platform/RunError.h"
#include "ui/MessageBoxes.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <new>
#include <optional>

namespace velmar {

QString WithFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

QString ApplicationTitle(const QString& executableName)
{
    QString title = QFileInfo(executableName).fileName();
    title.truncate(title.indexOf(u'.') < 0 ? title.size() : title.indexOf(u'.'));
    return title.left(1) + title.mid(1).toLower();
}

QString ApplicationTitle()
{
    return ApplicationTitle(QCoreApplication::applicationName());
}

namespace {
// The message to show, or nothing when the error was shown already.
std::optional<QString> MessageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RunError& runError) {
        if (runError.AlreadyShown())
            return std::nullopt;
        return QString::fromUtf8(runError.what());
    } catch (const std::bad_alloc&) {
        return QStringLiteral("Out of memory");
    } catch (const std::exception& other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
}  // namespace

void ShowError(std::exception_ptr error) noexcept
{
    try {
        if (const std::optional<QString> message = MessageOf(error))
            ShowErrorBox(WithFullStop(*message));
    } catch (...) {
        // Nothing is left to show a failure of the error box itself.
    }
}

void CallHandler(const std::function<void()>& handler) noexcept
{
    try {
        handler();
    } catch (...) {
        ShowError(std::current_exception());
    }
}

}  // namespace velmar
